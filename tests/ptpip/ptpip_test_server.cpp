// A PTP/IP camera in a process of its own: serves a host directory on a
// loopback port (a free one unless given), prints the port, and stops
// cleanly on SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STORAGE_DIR [MAX_READ [PORT]]\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  virtualcam::CameraSettings camera;
  if (argc > 2) camera.maxReadSize = uint32_t(std::strtoul(argv[2], nullptr, 0));
  std::vector<virtualcam::StorageConfig> storages;
  storages.push_back({0x00010001, virtualcam::MakeHostDirectoryStorage(argv[1])});
  ptpip::ServerOptions options;
  options.port = argc > 3 ? uint16_t(std::strtoul(argv[3], nullptr, 0)) : 0;
  ptpip::Server server(options, camera, std::move(storages));
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%u\n", unsigned(server.port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
