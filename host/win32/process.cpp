#include "host/process.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/text.h"
#include "wide.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace host {
namespace {

// One argument as the C runtime's parser reads it back: quoted when it has
// a space, a tab or a quote (or is empty), backslashes doubled only where a
// quote follows them.
void AppendArgument(std::string* line, const std::string& argument) {
  if (!line->empty()) *line += ' ';
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += argument;
    return;
  }
  *line += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

// PATH alone, as a POSIX shell looks a program up: not the current folder
// first, where another file of that name could stand.
std::wstring FindProgram(const std::string& name) {
  const std::wstring wide = win32::Widen(name);
  if (name.find_first_of("\\/:") != std::string::npos) return wide;
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return {};
  std::wstring path(needed, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"PATH", path.data(), needed);
  if (n == 0 || n >= needed) return {};
  wchar_t found[MAX_PATH + 1];
  wchar_t* part = nullptr;
  const DWORD length = SearchPathW(path.c_str(), wide.c_str(), L".exe", MAX_PATH + 1, found, &part);
  return length > 0 && length <= MAX_PATH ? std::wstring(found, length) : std::wstring();
}

HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide && count == argc) {
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  } else {
    // The runtime parsed it otherwise: its own words, from the ANSI code page.
    for (int i = 0; i < argc; ++i) arguments.push_back(NarrowToUtf8(argv[i]));
  }
  if (wide) LocalFree(wide);
  return arguments;
}

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* e = block; *e; e += std::char_traits<wchar_t>::length(e) + 1) {
    if (*e != L'=') entries.push_back(win32::Utf8(e));  // "=C:=C:\..." are the shell's drive folders
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

bool SetEnvironment(const std::string& name, const std::string& value) {
  // Both the process's block, which children inherit, and the C runtime's copy that getenv reads.
  const std::wstring n = win32::Widen(name), v = win32::Widen(value);
  return SetEnvironmentVariableW(n.c_str(), v.c_str()) && _wputenv_s(n.c_str(), v.c_str()) == 0;
}

unsigned ProcessId() { return unsigned(GetCurrentProcessId()); }

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int* error) {
  if (argv.empty() || argv[0].empty()) {
    *error = EINVAL;
    return -1;
  }
  const std::wstring program = FindProgram(argv[0]);
  if (program.empty()) {
    *error = ENOENT;
    return -1;
  }
  std::string line;
  for (const std::string& a : argv) AppendArgument(&line, a);
  std::wstring block;
  for (const std::string& e : environment) {
    if (e.find('=', 1) == std::string::npos || e.find('\0') != std::string::npos) continue;
    block += win32::Widen(e);
    block += L'\0';
  }
  block += L'\0';
  block += L'\0';
  std::wstring commandLine = win32::Widen(line);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                   OPEN_EXISTING, 0, nullptr);
  const HANDLE output = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input == INVALID_HANDLE_VALUE ? nullptr : input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  // Only these go to the program: not a camera's socket or an open download
  // that happens to be inheritable.
  HANDLE inherited[2];
  DWORD count = 0;
  if (startup.StartupInfo.hStdInput) inherited[count++] = startup.StartupInfo.hStdInput;
  if (output) inherited[count++] = output;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  const bool listed = count > 0 && size > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  const bool restricted = listed && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                              count * sizeof(HANDLE), nullptr, nullptr);
  if (restricted) startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      program.c_str(), commandLine.data(), nullptr, nullptr, count > 0,
      CREATE_UNICODE_ENVIRONMENT | (restricted ? EXTENDED_STARTUPINFO_PRESENT : 0), block.data(), nullptr,
      &startup.StartupInfo, &process);
  const DWORD startError = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (output) CloseHandle(output);
  if (!started) {
    *error = startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND ? ENOENT
             : startError == ERROR_ACCESS_DENIED                                      ? EACCES
                                                                                      : ENOEXEC;
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (!known) {
    *error = ECHILD;
    return -1;
  }
  // An NTSTATUS such as 0xC0000005 (a crash) has no non-negative int form.
  return status > 0x7FFFFFFF ? 255 : int(status);
}

}  // namespace host
