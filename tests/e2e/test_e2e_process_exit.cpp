// A process that exits with a session still open ends cleanly: on POSIX the
// library's teardown closes it through the transport while the process winds
// down; on Windows the ending process reclaims it, the transport already gone.
#include <cstdlib>

#include "e2e_fixture.h"

namespace e2e {
namespace {

void OpenAndExit(const std::string& store) {
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", store.c_str());
  testenv::LibraryUnderTest lib("real");
  testenv::Recorder cameras;
  auto cb = cameras.callbacks();
  uint32_t count = 0, device = 0;
  if (lib->GetCameraModels(&count, &cb) != 0 || cameras.items.size() != 1) std::_Exit(3);
  ptpclass::CameraModelEntry entry{};
  std::memcpy(&entry, cameras.items[0].bytes.data() + 12, sizeof entry);
  static EventLog* log = new EventLog;  // outlives whatever exit runs
  if (lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(log), &device, 0) !=
      0) {
    std::_Exit(4);
  }
  // A capture queues events for the session's thread as the process ends.
  if (lib->InitiateCapture(device, 0, 0) != 0) std::_Exit(5);
  std::exit(0);
}

TEST(VirtualCameraExit, ASessionLeftOpenEndsCleanlyWithTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");  // no thread runs yet; the child shares root
  // Where death tests start the program afresh (Windows), the child finds
  // the parent's folder in its environment.
  const char* inherited = std::getenv("PTPCLASS_E2E_EXIT_ROOT");
  std::string root = inherited && *inherited
                         ? inherited
                         : host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "ptpclass-e2e-exit-"));
  ASSERT_FALSE(root.empty());
  testhost::SetEnvironment("PTPCLASS_E2E_EXIT_ROOT", root.c_str());
  testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str());
  EXPECT_EXIT(OpenAndExit(root + "/store"), ::testing::ExitedWithCode(0), "");
  // The capture reached the disk before the process ended.
  EXPECT_TRUE(std::filesystem::exists(root + "/store/DCIM/100VIRT/IMG_0004.JPG"));
  host::RemoveTree(root);
  testhost::SetEnvironment("PTPCLASS_E2E_EXIT_ROOT", nullptr);
}

}  // namespace
}  // namespace e2e
