#include "ptpctl_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

std::string MakeScratch() {
  std::filesystem::create_directories(PTPCTL_TEST_SCRATCH);
  std::string pattern = std::string(PTPCTL_TEST_SCRATCH) + "/run-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

nlohmann::json RunResult::Json() const {
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "not JSON: " << out << "\nstderr: " << err;
  return j;
}

PtpctlRunner::PtpctlRunner() : root_(MakeScratch()) {
  storage_ = root_ + "/storage";
  local_ = root_ + "/local";
  std::filesystem::create_directories(local_);
  // Tests run side by side on one virtual camera name: with one lock folder
  // for all, one test's run would make another's wait and say so.
  lockDirectory_ = root_ + "/locks";
  std::filesystem::create_directories(lockDirectory_);
}

PtpctlRunner::~PtpctlRunner() {
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> PtpctlRunner::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The test decides every setting the tool and its transport read.
    if (entry.rfind("PTPCLASS_", 0) == 0 || entry.rfind("PTPCTL_", 0) == 0 ||
        entry.rfind("XDG_", 0) == 0 || entry.rfind("HOME=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + root_);
  env.push_back("PTPCLASS_LOCK_DIR=" + lockDirectory_);
  env.push_back("PTPCLASS_VIRTUAL_STORAGE=" + storage_);
  env.push_back("PTPCLASS_USB=0");  // attached cameras stay out of the tests
  env.push_back("PTPCLASS_TRANSPORT_CONFIG=" + root_ + "/no-transport-config.json");
  env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  return env;
}

pid_t PtpctlRunner::Start(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{PTPCTL_BINARY, "--virtual"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = Environment();
  const int run = ++runCount_;
  const std::string out = root_ + "/stdout." + std::to_string(run);
  const std::string err = root_ + "/stderr." + std::to_string(run);
  const std::string in = root_ + "/stdin";
  // Built before the fork: the child only opens, duplicates and executes.
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int i = open(in.c_str(), O_RDONLY | O_CREAT, 0600);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int r = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || r < 0 || chdir(local_.c_str()) != 0) _exit(126);
    if (fileSizeLimit_) {
      const rlimit limit{fileSizeLimit_, fileSizeLimit_};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    dup2(i, 0);
    dup2(o, 1);
    dup2(r, 2);
    // A process group of its own, as a shell gives each job: a run that a
    // test stops (SIGSTOP) in the test's own group would be sent SIGHUP and
    // SIGCONT by the system if that group became orphaned meanwhile (when
    // its last link to a parent outside, say the shell that started ctest,
    // ends), and the run would end as hung up (129). This group's link is
    // the test process, which outlives every run.
    setpgid(0, 0);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  if (pid > 0) runs_[pid] = run;
  return pid;
}

std::string PtpctlRunner::OutputPath(pid_t pid, const char* stream) const {
  auto it = runs_.find(pid);
  return it == runs_.end() ? root_ + "/none" : root_ + "/" + stream + "." + std::to_string(it->second);
}

std::string PtpctlRunner::OutputSoFar(pid_t pid) const { return ReadFile(OutputPath(pid, "stdout")); }

std::string PtpctlRunner::ErrorsSoFar(pid_t pid) const { return ReadFile(OutputPath(pid, "stderr")); }

const std::string& PtpctlRunner::UsePrivateLockDirectory() { return lockDirectory_; }

RunResult PtpctlRunner::Wait(pid_t pid, int timeoutSeconds) const {
  RunResult result;
  int status = 0;
  bool timedOut = false;
  if (pid > 0 && timeoutSeconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!timedOut) timeoutSeconds = -1;  // reaped
  }
  if (timeoutSeconds < 0) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.status = timedOut ? kTimedOut : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = ReadFile(OutputPath(pid, "stdout"));
  result.err = ReadFile(OutputPath(pid, "stderr"));
  runs_.erase(pid);
  return result;
}

RunResult PtpctlRunner::Run(const std::vector<std::string>& args, const std::string& input) const {
  WriteFile(root_ + "/stdin", input);
  return Wait(Start(args));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}
