// Where this program's own files are.
#pragma once

#include <string>

namespace host {

// The full path of the running program's file; "" when unknown.
std::string ExecutablePath();
// The full path of the module (executable or shared library) that holds the
// code at address, such as a function of the caller's own; "" when unknown.
std::string ModulePathOf(const void* address);
// Keeps the module that holds address loaded until the process ends, even
// if its loader unloads it (threads of its own still run its code). POSIX
// modules get this from their link (-z nodelete) instead.
void KeepLoaded(const void* address);
// The folder part of a path, with its trailing separator; "" when it has none.
std::string FolderOf(const std::string& path);

}  // namespace host
