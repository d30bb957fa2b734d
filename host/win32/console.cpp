#include "host/console.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace host {
namespace {

HANDLE Handle(Stream stream) {
  switch (stream) {
    case Stream::kInput: return GetStdHandle(STD_INPUT_HANDLE);
    case Stream::kOutput: return GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::kError: break;
  }
  return GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace

// Only a console has a console mode: a file, a pipe or the null device does not.
bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

size_t TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? size_t(columns) : 0;
}

bool EnableTerminalSequences(Stream stream) {
  const HANDLE handle = Handle(stream);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & kVirtualTerminal) || SetConsoleMode(handle, mode | kVirtualTerminal) != 0;
}

OutputResult WriteStandardOutput(const void* data, size_t size) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD n = DWORD(std::min<size_t>(size, 1u << 20));
    if (!WriteFile(out, bytes, n, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
        return OutputResult::kClosed;
      }
      errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
      return OutputResult::kError;
    }
    bytes += written;
    size -= written;
  }
  return OutputResult::kOk;
}

// Windows has neither signal: such writes already fail with an error.
void IgnoreBrokenPipes() {}
void IgnoreFileSizeLimit() {}

}  // namespace host
