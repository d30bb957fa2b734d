// Captures an image every N seconds, COUNT times, and downloads each one as
// soon as the camera reports it.
//   capture_every SECONDS COUNT DEST
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ptpclass/camera.hpp"

namespace sdk = ptpclass::sdk;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SECONDS COUNT DEST\n", argv[0]);
    return 2;
  }
  const auto interval = std::chrono::seconds(std::atoi(argv[1]));
  const int count = std::atoi(argv[2]);
  const std::filesystem::path dest = argv[3];
  std::filesystem::create_directories(dest);

  auto library = sdk::Library::Load();
  if (!library) {
    std::fprintf(stderr, "%s\n", library.message().c_str());
    return 1;
  }
  auto cameras = library->Cameras();
  if (!cameras || cameras->empty()) {
    std::fprintf(stderr, "no camera\n");
    return 1;
  }
  sdk::EventQueue events;
  auto camera = library->Open(cameras->front(), events.handler());
  if (!camera) {
    std::fprintf(stderr, "%s\n", camera.message().c_str());
    return 1;
  }

  auto next = std::chrono::steady_clock::now();
  for (int shot = 1; shot <= count; ++shot) {
    std::this_thread::sleep_until(next);
    next += interval;
    if (auto r = camera->Capture(); !r) {
      std::fprintf(stderr, "capture %d: %s\n", shot, r.message().c_str());
      return 1;
    }
    // The camera announces the new image, and any folder it made for it, as ObjectAdded.
    for (;;) {
      const auto added = events.WaitFor(sdk::event::kObjectAdded, std::chrono::seconds(10));
      if (!added) {
        std::fprintf(stderr, "capture %d: the camera reported no new image\n", shot);
        return 1;
      }
      auto object = camera->GetObjectInfo(added->value1);
      if (!object || object->isFolder()) continue;
      auto file = camera->Download(*object, dest);
      if (!file) {
        std::fprintf(stderr, "capture %d: %s\n", shot, file.message().c_str());
        return 1;
      }
      std::printf("%d %s\n", shot, file->c_str());
      break;
    }
  }
  return 0;
}
