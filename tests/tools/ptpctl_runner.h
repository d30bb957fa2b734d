// Runs the built ptpctl as a user would: a separate process with its own
// environment, against the virtual camera on a scratch storage folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  nlohmann::json Json() const;  // stdout parsed; fails the test when it is not JSON
};

class PtpctlRunner {
 public:
  // Fresh, empty scratch folders for the camera's storage and local files.
  PtpctlRunner();
  ~PtpctlRunner();

  const std::string& storage() const { return storage_; }
  const std::string& local() const { return local_; }
  // Extra environment for every run ("NAME=value").
  void AddEnvironment(const std::string& entry) { extraEnvironment_.push_back(entry); }
  // A file-size limit (ulimit -f) in bytes for every run; 0: none.
  void SetFileSizeLimit(uint64_t bytes) { fileSizeLimit_ = bytes; }
  // Drops every entry that AddEnvironment gave.
  void ClearEnvironment() { extraEnvironment_.clear(); }

  // Runs ptpctl --virtual ARGS in the local folder and waits for it.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") const;
  // Starts it without waiting; Wait collects the result. Several may run at
  // once, each with its own output files.
  pid_t Start(const std::vector<std::string>& args) const;
  // With a time limit (seconds), a run still going then is killed and has
  // status kTimedOut.
  RunResult Wait(pid_t pid, int timeoutSeconds = 0) const;
  static constexpr int kTimedOut = -2;
  // What a started run has written to standard output or error so far.
  std::string OutputSoFar(pid_t pid) const;
  std::string ErrorsSoFar(pid_t pid) const;
  // The folder of this runner's own that holds the camera locks, so that a
  // test can hold them.
  const std::string& UsePrivateLockDirectory();

 private:
  std::vector<std::string> Environment() const;
  std::string OutputPath(pid_t pid, const char* stream) const;

  std::string root_, storage_, local_, lockDirectory_;
  std::vector<std::string> extraEnvironment_;
  uint64_t fileSizeLimit_ = 0;
  mutable std::map<pid_t, int> runs_;  // started process -> number of its output files
  mutable int runCount_ = 0;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);
