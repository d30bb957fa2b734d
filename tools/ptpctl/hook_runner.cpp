#include "hook_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tool_error.h"

extern char** environ;

namespace ptpctl {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) word += line[++i];
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) throw ToolError(kExitUsage, "--hook: a quote is not closed in \"" + line + "\"");
  if (inWord) words.push_back(word);
  if (words.empty()) throw ToolError(kExitUsage, "--hook needs a program to run");
  return words;
}

std::vector<std::string> HookEnvironment(const HookEvent& e) {
  std::string when;
  if (e.captureTime > 0) {
    const std::time_t t = std::time_t(e.captureTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    when = text;
  }
  return {"PTPCTL_ACTION=" + e.action,
          "PTPCTL_FILE=" + e.localPath,
          "PTPCTL_CAMERA_PATH=" + e.cameraPath,
          "PTPCTL_CAMERA=" + e.camera,
          "PTPCTL_SIZE=" + std::to_string(e.size),
          "PTPCTL_CAPTURE_TIME=" + when,
          "PTPCTL_CAPTURE_EPOCH=" + (e.captureTime > 0 ? std::to_string(e.captureTime) : std::string()),
          "PTPCTL_HANDLE=" + std::to_string(e.handle)};
}

int Hook::Run(const HookEvent& event, int* error) const {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // Ours replace any that the caller's environment already had.
    if (std::strncmp(*e, "PTPCTL_", 7) != 0) env.push_back(*e);
  }
  for (std::string& v : HookEnvironment(event)) env.push_back(std::move(v));
  std::vector<char*> envp, argv;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv_;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    *error = r;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace ptpctl
