// What the tests need from their host, in one form for POSIX and Windows:
// module loading, environment variables, this program's location, and child
// processes that talk through their standard input and output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

// The library's and a companion's file name on this host.
std::string LibraryFileName();                   // libptpclass.so, ptpclass.dll
std::string ModuleFileName(const std::string& stem);  // Brelm.so, Brelm.dll
// A library that the system's loader finds by its bare name.
std::string SystemLibraryName();  // libc.so.6, kernel32.dll

// Loads by full path; null on failure, with the reason in *error when given.
void* LoadModule(const std::string& path, std::string* error = nullptr);
// The module already loaded from that path, without loading it; null if none.
// The returned handle adds no reference.
void* LoadedModule(const std::string& path);
void* Resolve(void* module, const char* name);
void UnloadModule(void* module);

void SetEnvironment(const char* name, const char* value);  // null value removes it
int ProcessId();
// The narrow code page: UTF-8 on POSIX hosts, the ANSI code page on Windows.
bool NarrowIsUtf8();
// True when it has the full-width forms (UTF-8 and the East Asian code pages).
bool NarrowHoldsFullWidthForms();
// The directory of the running program, ending in a separator.
std::string ProgramDirectory();
// A symbolic link at link to target (a folder or a file); false where the
// host or the account cannot make one.
bool MakeSymbolicLink(const std::string& target, const std::string& link, bool folder);

// A child process whose standard input and output are pipes to us.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // One byte of the child's output, or -1 when none came within the time.
  int ReadByte(std::chrono::milliseconds within);
  bool WriteByte(char byte);
  void Kill();
  // Waits for the child to end; its exit code (killed: not 0).
  int Wait();

 private:
  struct State;
  State* state_;
};

}  // namespace testhost
