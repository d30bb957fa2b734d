#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/host.h"

extern char** environ;

namespace testhost {

std::string LibraryFileName() { return "libptpclass.so"; }
std::string ModuleFileName(const std::string& stem) { return stem + ".so"; }
std::string SystemLibraryName() { return "libc.so.6"; }

void* LoadModule(const std::string& path, std::string* error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) *error = dlerror();
  return module;
}

void* LoadedModule(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);  // the module stays: it was loaded before
  return module;
}

void* Resolve(void* module, const char* name) { return dlsym(module, name); }
void UnloadModule(void* module) { dlclose(module); }

void SetEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

int ProcessId() { return static_cast<int>(getpid()); }
bool NarrowIsUtf8() { return true; }
bool NarrowHoldsFullWidthForms() { return true; }

bool MakeSymbolicLink(const std::string& target, const std::string& link, bool) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

std::string ProgramDirectory() {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
  std::string path = self;
  return path.erase(path.rfind('/') + 1);
}

struct ChildProcess::State {
  pid_t pid = -1;
  int input = -1;   // the child's stdin, our end
  int output = -1;  // the child's stdout, our end
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(new State) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addclose(&actions, toChild[1]);
  posix_spawn_file_actions_addclose(&actions, fromChild[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&state_->pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    state_->pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  state_->input = toChild[1];
  state_->output = fromChild[0];
}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0) {
    Kill();
    Wait();
  }
  if (state_->input >= 0) close(state_->input);
  if (state_->output >= 0) close(state_->output);
  delete state_;
}

bool ChildProcess::started() const { return state_->pid > 0; }

int ChildProcess::ReadByte(std::chrono::milliseconds within) {
  pollfd p{state_->output, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(within.count())) != 1) return -1;
  unsigned char byte = 0;
  return read(state_->output, &byte, 1) == 1 ? byte : -1;
}

bool ChildProcess::WriteByte(char byte) { return write(state_->input, &byte, 1) == 1; }

void ChildProcess::Kill() {
  if (state_->pid > 0) kill(state_->pid, SIGKILL);
}

int ChildProcess::Wait() {
  if (state_->pid <= 0) return -1;
  int status = 0;
  waitpid(state_->pid, &status, 0);
  state_->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testhost
