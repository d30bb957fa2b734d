// Threads and processes on two cameras at once, as applications reach them:
// the virtual camera in-process (one per process, all on one camera lock) and
// a camera served over PTP/IP. A neighbour that parks a chunked read is killed
// mid-way. Every result is checked; no time is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/files.h"
#include "responder.h"
#include "server.h"
#include "storage_backend.h"
#include "stress_workload.h"
#include "support/host.h"
#include "support/library_under_test.h"

namespace {

constexpr stress::Volume kInProcess{4, 8};   // on the virtual camera
constexpr stress::Volume kNetwork{1, 8};     // on the served camera, which takes one initiator
constexpr stress::Volume kPerWorker{2, 6};
constexpr int kWorkers = 3;
constexpr uint32_t kStorage = 0x00010001;

std::string WorkerProgram() { return testhost::ProgramDirectory() + "stress_worker"; }

std::unique_ptr<ptpip::Server> Serve(const std::string& store) {
  virtualcam::CameraSettings camera;
  camera.maxReadSize = 8192;
  camera.chunkIdleTimeout = std::chrono::milliseconds(60000);
  std::vector<virtualcam::StorageConfig> storages;
  storages.push_back({kStorage, virtualcam::MakeHostDirectoryStorage(store)});
  ptpip::ServerOptions options;
  options.port = 0;
  options.friendlyName = u"Stress Camera";
  auto server = std::make_unique<ptpip::Server>(options, camera, std::move(storages));
  std::string error;
  EXPECT_TRUE(server->Start(&error)) << error;
  return server;
}

TEST(Stress, ThreadsAndProcessesShareTwoCamerasAndANeighbourDiesMidWay) {
  const std::string root = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "ptpclass-stress-"));
  ASSERT_FALSE(root.empty());
  auto store = [&](const std::string& name) {
    const std::string path = root + "/" + name;
    EXPECT_TRUE(virtualcam::PrepareStorageDirectory(path)) << path;
    return path;
  };
  const std::string local = store("local"), network = store("network");
  testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str());
  stress::ConfigureVirtualCamera(local);
  std::unique_ptr<ptpip::Server> server = Serve(network);
  ASSERT_NE(server->port(), 0);
  const std::string endpoint = "127.0.0.1:" + std::to_string(server->port());
  testhost::SetEnvironment("PTPCLASS_PTPIP_CAMERAS", endpoint.c_str());
  testenv::LibraryUnderTest lib("real");

  std::vector<std::unique_ptr<testhost::ChildProcess>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<testhost::ChildProcess>(
        WorkerProgram(), std::vector<std::string>{"work", store("worker" + std::to_string(i)),
                                                  std::to_string(kPerWorker.threads),
                                                  std::to_string(kPerWorker.rounds)}));
    ASSERT_TRUE(workers.back()->started());
  }
  stress::Tally local_tally, network_tally;
  std::thread onLocal([&] { stress::Run(lib.api(), "Virtual", local, kInProcess, true, &local_tally); });
  std::thread onNetwork(
      [&] { stress::Run(lib.api(), "Stress Camera", network, kNetwork, true, &network_tally); });

  // The neighbour parks the lock everyone shares and dies holding it.
  {
    testhost::ChildProcess neighbour(WorkerProgram(), {"park", store("neighbour")});
    ASSERT_TRUE(neighbour.started());
    EXPECT_EQ(neighbour.ReadByte(std::chrono::seconds(60)), 'p') << "the neighbour did not park its read";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    neighbour.Kill();
    EXPECT_NE(neighbour.Wait(), 0);
  }

  onLocal.join();
  onNetwork.join();
  for (auto& worker : workers) {
    EXPECT_EQ(worker->ReadByte(std::chrono::seconds(120)), 'd');
    EXPECT_EQ(worker->Wait(), 0) << "a worker process found a fault (its output says which)";
  }
  std::string why;
  EXPECT_TRUE(stress::CameraAnswers(lib.api(), "Virtual", 30, &why)) << why;
  EXPECT_TRUE(stress::CameraAnswers(lib.api(), "Stress Camera", 30, &why)) << why;

  std::printf("stress volume: in-process %d threads x %d sessions on the virtual camera, %d x %d on the "
              "served camera; %d worker processes x %d threads x %d sessions; 1 neighbour killed\n",
              kInProcess.threads, kInProcess.rounds, kNetwork.threads, kNetwork.rounds, kWorkers,
              kPerWorker.threads, kPerWorker.rounds);
  std::printf("virtual camera, this process: %s\n", local_tally.Summary().c_str());
  std::printf("served camera: %s\n", network_tally.Summary().c_str());
  for (const auto* tally : {&local_tally, &network_tally}) {
    for (const std::string& failure : tally->failures) ADD_FAILURE() << failure;
    EXPECT_EQ(tally->opens.load(), tally->closes.load()) << "every open is closed";
  }
  EXPECT_EQ(local_tally.opens.load(), kInProcess.threads * kInProcess.rounds);
  EXPECT_GT(network_tally.opens.load(), 0);
  EXPECT_EQ(network_tally.opens + network_tally.busy, kNetwork.threads * kNetwork.rounds);

  server->Stop();
  testhost::SetEnvironment("PTPCLASS_PTPIP_CAMERAS", nullptr);
  host::RemoveTree(root);
}

}  // namespace
