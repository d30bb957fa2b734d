#include "scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzzsupport {
namespace {

std::string& Directory() {
  static std::string directory;
  return directory;
}

void RemoveDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(Directory(), ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
  std::string& directory = Directory();
  if (!directory.empty()) return directory;
  const char* base = std::getenv("PTPCLASS_FUZZ_SCRATCH");
  if (!base || !*base) base = std::getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  std::string pattern = std::string(base) + "/fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("fuzz scratch directory");
    std::abort();
  }
  directory = pattern;
  std::atexit(RemoveDirectory);
  return directory;
}

}  // namespace fuzzsupport
