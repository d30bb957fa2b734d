// A process that ends while a chunked read has the camera's lock parked: its
// teardown runs as the process ends and must neither hang nor leave the camera
// locked for the next process.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/host.h"
#include "support/library_under_test.h"

namespace {

using namespace std::chrono_literals;

TEST(ProcessExit, AParkedLockDoesNotOutliveItsProcess) {
#if defined(_WIN32)
  const std::string program = testhost::ProgramDirectory() + "parked_exit_child.exe";
#else
  const std::string program = testhost::ProgramDirectory() + "parked_exit_child";
#endif
  testhost::ChildProcess child(program, {});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.ReadByte(20s), 'p');
  auto exited = std::async(std::launch::async, [&child] { return child.Wait(); });
  ASSERT_EQ(exited.wait_for(20s), std::future_status::ready) << "the exit hangs";
  EXPECT_EQ(exited.get(), 0);

  // The same camera, from this process: its lock is to be had.
  testenv::LibraryUnderTest lib("fake");
  lib.transport()->Reset();
  lib.cameraData()->Reset();
  const uint32_t device = testenv::OpenFakeSession(lib);
  ASSERT_NE(device, 0u);
  ptpclass::CPTPClass* api = lib.api();
  auto counted = std::async(std::launch::async, [api, device] {
    uint32_t count = 0;
    return api->GetNumObjects(device, 0, 0, 0, &count);
  });
  ASSERT_EQ(counted.wait_for(20s), std::future_status::ready) << "the camera stayed locked";
  EXPECT_EQ(counted.get(), 0);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

}  // namespace
