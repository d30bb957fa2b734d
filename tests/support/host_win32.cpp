#include <windows.h>

#include <cstdlib>
#include <thread>

#include "support/host.h"

namespace testhost {

std::string LibraryFileName() { return "ptpclass.dll"; }
std::string ModuleFileName(const std::string& stem) { return stem + ".dll"; }
std::string SystemLibraryName() { return "kernel32.dll"; }

void* LoadModule(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr && error != nullptr) {
    *error = "LoadLibrary failed (" + std::to_string(GetLastError()) + "): " + path;
  }
  return module;
}

void* LoadedModule(const std::string& path) { return GetModuleHandleA(path.c_str()); }

void* Resolve(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

void SetEnvironment(const char* name, const char* value) {
  _putenv_s(name, value != nullptr ? value : "");
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
bool NarrowIsUtf8() { return GetACP() == CP_UTF8; }
bool NarrowHoldsFullWidthForms() {
  switch (GetACP()) {
    case 932: case 936: case 949: case 950: case CP_UTF8: return true;
    default: return false;
  }
}

// Unprivileged creation needs developer mode on Windows; Wine allows it.
bool MakeSymbolicLink(const std::string& target, const std::string& link, bool folder) {
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // ALLOW_UNPRIVILEGED_CREATE
  return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != 0;
}

std::string ProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, length);
  const size_t separator = directory.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : directory.substr(0, separator + 1);
}

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  HANDLE input = nullptr;   // the child's stdin, our end
  HANDLE output = nullptr;  // the child's stdout, our end
};

namespace {

std::string Quoted(const std::string& argument) { return "\"" + argument + "\""; }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(new State) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childIn = nullptr, childOut = nullptr;
  if (!CreatePipe(&childIn, &state_->input, &inherit, 0)) return;
  if (!CreatePipe(&state_->output, &childOut, &inherit, 0)) {
    CloseHandle(childIn);
    return;
  }
  SetHandleInformation(state_->input, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(state_->output, HANDLE_FLAG_INHERIT, 0);
  std::string commandLine = Quoted(program);
  for (const std::string& a : arguments) commandLine += " " + Quoted(a);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &state_->process)) {
    state_->process = {};
  }
  CloseHandle(childIn);
  CloseHandle(childOut);
}

ChildProcess::~ChildProcess() {
  if (state_->process.hProcess != nullptr) {
    Kill();
    Wait();
  }
  if (state_->input != nullptr) CloseHandle(state_->input);
  if (state_->output != nullptr) CloseHandle(state_->output);
  delete state_;
}

bool ChildProcess::started() const { return state_->process.hProcess != nullptr; }

int ChildProcess::ReadByte(std::chrono::milliseconds within) {
  // Anonymous pipes cannot be waited on: look until a byte is there.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(state_->output, nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available > 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  unsigned char byte = 0;
  DWORD read = 0;
  return ReadFile(state_->output, &byte, 1, &read, nullptr) && read == 1 ? byte : -1;
}

bool ChildProcess::WriteByte(char byte) {
  DWORD written = 0;
  return WriteFile(state_->input, &byte, 1, &written, nullptr) && written == 1;
}

void ChildProcess::Kill() {
  if (state_->process.hProcess != nullptr) TerminateProcess(state_->process.hProcess, 137);
}

int ChildProcess::Wait() {
  if (state_->process.hProcess == nullptr) return -1;
  WaitForSingleObject(state_->process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(state_->process.hProcess, &code);
  CloseHandle(state_->process.hProcess);
  CloseHandle(state_->process.hThread);
  state_->process = {};
  return static_cast<int>(code);
}

}  // namespace testhost
