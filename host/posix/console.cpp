#include "host/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace host {
namespace {

int Descriptor(Stream stream) {
  switch (stream) {
    case Stream::kInput: return STDIN_FILENO;
    case Stream::kOutput: return STDOUT_FILENO;
    case Stream::kError: break;
  }
  return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(Stream stream) { return isatty(Descriptor(stream)) == 1; }

size_t TerminalColumns(Stream stream) {
  winsize size{};
  if (ioctl(Descriptor(stream), TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

bool EnableTerminalSequences(Stream stream) { return IsTerminal(stream); }

OutputResult WriteStandardOutput(const void* data, size_t size) {
  auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return OutputResult::kClosed;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return OutputResult::kError;
    }
    bytes += n;
    size -= size_t(n);
  }
  return OutputResult::kOk;
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void IgnoreFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace host
