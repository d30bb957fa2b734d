// usb-emulator: runs a program with an emulated USB still-image camera on a
// bus of its own. The program sees the camera through the kernel's
// interfaces (sysfs, udev, usbfs), so libusb's real backend drives it.
//
//   usb-emulator --storage DIR [--serial TEXT] [--log FILE] [--mass-storage] -- PROGRAM ARGS...
//
// --mass-storage presents the camera as one set to mass storage (interface
// class 08 in place of the still-image interface).
//
// While the program runs, lines written to the FIFO named in $USBEMU_CONTROL
// change the bus: "unplug", "plug", "unplug-after BYTES",
// "silent-after BYTES", "halt-bulk-in".
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulated_bus.h"

extern char** environ;

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
volatile sig_atomic_t child = 0;

void Forward(int signal) {
  if (child > 0) kill(child, signal);
}

int Usage() {
  std::cerr << "usage: usb-emulator --storage DIR [--serial TEXT] [--log FILE] [--mass-storage] -- PROGRAM "
               "[ARGS...]\n";
  return 2;
}

void Obey(usbemu::EmulatedBus* bus, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  unsigned long long bytes = 0;
  in >> command;
  bool counted = bool(in >> bytes);
  std::string error;
  if (command == "unplug") {
    bus->Unplug();
  } else if (command == "plug") {
    if (!bus->Plug(&error)) std::cerr << "usb-emulator: " << error << "\n";
  } else if (command == "unplug-after" && counted) {
    bus->UnplugAfter(bytes);
  } else if (command == "silent-after" && counted) {
    bus->FallSilentAfter(bytes);
  } else if (command == "halt-bulk-in") {
    bus->HaltBulkIn();
  } else if (!command.empty() && command != "quit") {
    std::cerr << "usb-emulator: unknown control '" << line << "'\n";
  }
  bus->Log("control: " + line);
}

}  // namespace

int main(int argc, char** argv) {
  usbemu::BusOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--mass-storage") {
      options.massStorage = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (a == "--storage") {
      options.storage = argv[++i];
    } else if (a == "--serial") {
      options.serial = argv[++i];
    } else if (a == "--log") {
      options.logPath = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc || options.storage.empty()) return Usage();
  if (getenv("LD_PRELOAD") && strstr(getenv("LD_PRELOAD"), "umockdev")) {
    std::cerr << "usb-emulator: already inside a umockdev test bed\n";
    return 2;
  }

  std::string error;
  std::unique_ptr<usbemu::EmulatedBus> bus = usbemu::EmulatedBus::Create(options, &error);
  if (!bus || !bus->Plug(&error)) {
    std::cerr << "usb-emulator: " << error << "\n";
    return 2;
  }
  const std::string control = bus->root() + "/control";
  if (mkfifo(control.c_str(), 0600) != 0) {
    std::cerr << "usb-emulator: cannot make " << control << "\n";
    return 2;
  }
  // Read and write, so the FIFO never reads as ended between two writers.
  int fifo = open(control.c_str(), O_RDWR | O_CLOEXEC);
  if (fifo < 0) return 2;

  std::string preload = kPreload;
  if (const char* old = getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("USBEMU_CONTROL", control.c_str(), 1);
  // UMOCKDEV_DIR, set by the test bed, tells the program where the bus is.
  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGINT, &forward, nullptr);
  sigaction(SIGHUP, &forward, nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[i], nullptr, nullptr, argv + i, environ) != 0) {
    std::cerr << "usb-emulator: cannot run " << argv[i] << "\n";
    return 127;
  }
  child = pid;
  unsetenv("LD_PRELOAD");

  std::thread reader([&] {
    std::string pending;
    char chunk[256];
    while (true) {
      ssize_t n = read(fifo, chunk, sizeof chunk);
      if (n <= 0) return;
      pending.append(chunk, size_t(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "quit") return;
        Obey(bus.get(), line);
      }
    }
  });
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child = 0;
  const char quit[] = "quit\n";
  if (write(fifo, quit, sizeof quit - 1) < 0) std::cerr << "usb-emulator: control stuck\n";
  reader.join();
  close(fifo);
  bus.reset();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
