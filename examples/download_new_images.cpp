// Downloads every image of the first camera that the destination folder does
// not hold yet, with a progress line; with --watch SECONDS it then stays and
// downloads each new image the camera reports, until the time is up.
//   download_new_images DEST [--watch SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ptpclass/camera.hpp"

namespace sdk = ptpclass::sdk;

namespace {

// Downloads the object unless the folder has a file of its name already.
bool DownloadIfNew(sdk::Session& camera, const sdk::ObjectInfo& object, const std::filesystem::path& dest) {
  if (object.isFolder()) return true;
  const std::filesystem::path target = dest / sdk::SafeFileName(object.filename());
  if (std::filesystem::exists(target)) return true;
  sdk::TransferOptions options;
  options.progress = [&](uint32_t percent) {
    std::printf("\r%s %3u%%", target.filename().c_str(), percent);
    std::fflush(stdout);
    return true;
  };
  auto done = camera.Download(object, target, options);
  if (!done) {
    std::fprintf(stderr, "\n%s: %s\n", object.filename().c_str(), done.message().c_str());
    return false;
  }
  std::printf("\r%s %u bytes\n", target.filename().c_str(), object.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--watch") == 0)) {
    std::fprintf(stderr, "usage: %s DEST [--watch SECONDS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dest = argv[1];
  const int watchSeconds = argc == 4 ? std::atoi(argv[3]) : 0;
  std::filesystem::create_directories(dest);

  auto library = sdk::Library::Load();
  if (!library) {
    std::fprintf(stderr, "%s\n", library.message().c_str());
    return 1;
  }
  auto cameras = library->Cameras();
  if (!cameras || cameras->empty()) {
    std::fprintf(stderr, "no camera: %s\n", cameras ? "none attached" : cameras.message().c_str());
    return 1;
  }
  sdk::EventQueue events;
  auto camera = library->Open(cameras->front(), events.handler());
  if (!camera) {
    std::fprintf(stderr, "%s\n", camera.message().c_str());
    return 1;
  }

  bool ok = true;
  auto objects = camera->Objects();
  if (!objects) {
    std::fprintf(stderr, "%s\n", objects.message().c_str());
    return 1;
  }
  for (const auto& object : *objects) {
    if (object) ok = DownloadIfNew(*camera, *object, dest) && ok;
  }

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(watchSeconds);
  while (std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const auto added = events.WaitFor(sdk::event::kObjectAdded, left);
    if (!added) break;
    if (auto object = camera->GetObjectInfo(added->value1)) ok = DownloadIfNew(*camera, *object, dest) && ok;
  }
  return ok ? 0 : 1;
}
