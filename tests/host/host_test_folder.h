// A fresh folder for one test, removed with it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/files.h"

namespace hosttest {

class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "host-test-"));
  }
  ~ScratchFolder() { host::RemoveTree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return host::JoinPath(path_, name); }

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  host::File f = host::OpenFile(path, host::OpenMode::kReplace);
  return f.valid() && f.WriteAll(bytes.data(), bytes.size());
}

inline std::string ReadFile(const std::string& path) {
  host::File f = host::OpenFile(path, host::OpenMode::kRead);
  std::string bytes;
  char buf[4096];
  for (int64_t n; f.valid() && (n = f.Read(buf, sizeof buf)) > 0;) bytes.append(buf, size_t(n));
  return bytes;
}

}  // namespace hosttest
