// ptpctl's flows walked through the host calls they make: each flow runs
// once counting them (PTPCLASS_HOST_FAULT=count), then once with each call
// failing in turn, across the tool, the library, the transport, PTP/IP and
// the virtual camera alike. Every run must end on its own (no hang, no
// crash, no sanitizer report); a failed one says why; a successful one has
// every file whole; no partial file stays behind and the camera lock is free.
// The sanitizer build walks every kStride-th call from the offset that
// PTPCLASS_HOST_FAULT_SEED picks (0 unless given): seeds 0 .. kStride-1
// together cover every call.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_faults.h"
#include "ptpctl_test.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kStride = 4;
#else
constexpr int64_t kStride = 1;
#endif
constexpr int kRunSeconds = 60;

// A run of a flow: what the tool said and which host call failed.
struct Outcome {
  RunResult run;
  std::string failedCall;  // "" when the chosen call was never reached
  int64_t calls = 0;
};

// A flow: what it runs, and the camera file each local file must equal.
struct Flow {
  std::vector<std::string> args;
  std::string output = "out";  // the folder the flow writes to (local)
  bool upload = false;         // writes to the camera instead
};

class HostFaultWalk : public PtpctlTest {
 protected:
  std::string RecordPath() const { return ptpctl.local() + "/../host-fault.record"; }

  void ResetRecord() const {
    std::ofstream(RecordPath(), std::ios::binary | std::ios::trunc)
        << std::string(host::testing::kHostFaultFileSize, '\0');
  }

  host::testing::HostFaultRecord ReadRecord() const {
    host::testing::HostFaultRecord record{};
    std::ifstream(RecordPath(), std::ios::binary).read(reinterpret_cast<char*>(&record), sizeof record);
    record.failedCall[sizeof record.failedCall - 1] = '\0';
    return record;
  }

  // The environment of a run that fails call nth (negative: only counts).
  void ArmFaults(int64_t nth) {
    ResetRecord();
    ptpctl.ClearEnvironment();
    for (const std::string& e : baseEnvironment) ptpctl.AddEnvironment(e);
    ptpctl.AddEnvironment("PTPCLASS_HOST_FAULT=" + (nth < 0 ? std::string("count") : std::to_string(nth)));
    ptpctl.AddEnvironment("PTPCLASS_HOST_FAULT_FILE=" + RecordPath());
  }

  void Disarm() {
    ptpctl.ClearEnvironment();
    for (const std::string& e : baseEnvironment) ptpctl.AddEnvironment(e);
  }

  // The camera's files as the walk found them: each run starts from them, so
  // that every run makes the same calls in the same order.
  std::vector<std::string> CameraFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(ptpctl.storage())) {
      files.push_back(entry.path().string());
    }
    return files;
  }

  void RestoreCamera() const {
    for (const std::string& path : CameraFiles()) {
      if (std::find(cameraFiles.begin(), cameraFiles.end(), path) == cameraFiles.end()) {
        fs::remove_all(path);
      }
    }
  }

  Outcome RunOnce(const Flow& flow, int64_t nth) {
    fs::remove_all(LocalFile(flow.output));
    RestoreCamera();
    ArmFaults(nth);
    Outcome o;
    o.run = ptpctl.Wait(ptpctl.Start(flow.args), kRunSeconds);
    const host::testing::HostFaultRecord record = ReadRecord();
    o.failedCall = record.failed ? record.failedCall : "";
    o.calls = record.calls;
    Disarm();
    return o;
  }

  // The run ended on its own, and said why when it failed.
  static void ExpectCleanEnd(const RunResult& r, const std::string& what) {
    ASSERT_NE(r.status, PtpctlRunner::kTimedOut) << what << ": hung";
    EXPECT_LT(r.status, 128) << what << ": killed by a signal\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err;
    if (r.status != 0) {
      EXPECT_FALSE(r.err.empty()) << what << ": failed without a word";
    }
  }

  // Every file under the flow's output is whole (equal to the camera's file
  // of its name); no partial file is left.
  void ExpectOnlyWholeFiles(const Flow& flow, const std::string& what) {
    if (flow.upload) {
      for (const std::string& name : ListDirectory(StorageFile("DCIM"))) {
        EXPECT_NE(name.rfind(".upload-", 0), 0u) << what << ": " << name << " left on the camera";
      }
      if (FileExists(StorageFile("DCIM/note.txt"))) {
        EXPECT_EQ(ReadFile(StorageFile("DCIM/note.txt")), kNote) << what << ": a partial upload";
      }
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(LocalFile(flow.output), ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      EXPECT_NE(name[0], '.') << what << ": " << it->path() << " left behind";
      if (!it->is_regular_file()) continue;
      const std::string source = CameraFileNamed(name);
      EXPECT_FALSE(source.empty()) << what << ": " << it->path() << " is no camera file";
      if (!source.empty()) {
        EXPECT_TRUE(ReadFile(it->path()) == ReadFile(source)) << what << ": " << it->path() << " is not whole";
      }
    }
    for (const std::string& name : ListDirectory(ptpctl.local())) {
      EXPECT_NE(name[0], '.') << what << ": " << name << " left in the working folder";
    }
  }

  std::string CameraFileNamed(const std::string& name) const {
    for (const auto& entry : fs::recursive_directory_iterator(ptpctl.storage())) {
      if (entry.path().filename() == name && entry.is_regular_file()) return entry.path().string();
    }
    return {};
  }

  void ExpectLockFree(const std::string& what) {
    const RunResult after = ptpctl.Run({"--wait", "0", "summary"});
    EXPECT_EQ(after.status, 0) << what << ": the camera stays locked\n" << after.err;
  }

  // The first call to walk and the distance between two.
  static int64_t FirstPoint() {
    const char* seed = std::getenv("PTPCLASS_HOST_FAULT_SEED");
    return seed ? std::strtoll(seed, nullptr, 10) % kStride : 0;
  }

  // Walks a flow: returns how many runs it made.
  int64_t Walk(const Flow& flow) {
    cameraFiles = CameraFiles();
    const Outcome counted = RunOnce(flow, -1);
    EXPECT_EQ(counted.run.status, 0) << "the flow works when nothing fails\n" << counted.run.err;
    EXPECT_GT(counted.calls, 0) << "no host call counted";
    ExpectOnlyWholeFiles(flow, "counting run");
    int64_t runs = 0;
    for (int64_t n = FirstPoint(); n < counted.calls && !HasFatalFailure(); n += kStride) {
      const Outcome o = RunOnce(flow, n);
      ++runs;
      const std::string what = "host call " + std::to_string(n) + " (" +
                               (o.failedCall.empty() ? "not reached" : o.failedCall) + ") failing";
      ExpectCleanEnd(o.run, what);
      ExpectOnlyWholeFiles(flow, what);
      if (::testing::Test::HasFailure()) {
        ExpectLockFree(what);
        return runs;  // the first fault found is the one to read
      }
    }
    ExpectLockFree("after the walk");
    RecordProperty("host_calls", int(counted.calls));
    RecordProperty("runs", int(runs));
    std::cout << "walked " << runs << " of " << counted.calls << " host calls\n";
    return runs;
  }

  static constexpr const char* kNote = "a note of some length for the camera\n";
  std::vector<std::string> baseEnvironment;
  std::vector<std::string> cameraFiles;
};

TEST_F(HostFaultWalk, Download) {
  Walk({{"get", kSample, "-o", "out"}});
}

TEST_F(HostFaultWalk, DownloadAll) {
  Walk({{"get", "--all", "-o", "out"}});
}

TEST_F(HostFaultWalk, Upload) {
  WriteFile(LocalFile("note.txt"), kNote);
  Walk({{"put", "note.txt", "--to", "DCIM"}, "out", true});
}

TEST_F(HostFaultWalk, CaptureWithItsEvents) {
  Walk({{"capture", "--download", "-o", "out"}});
}

TEST_F(HostFaultWalk, Tether) {
  Walk({{"tether", "--capture", "-o", "out"}});
}

// The same download over PTP/IP, the faults on the initiator's side.
TEST_F(HostFaultWalk, NetworkDownload) {
  const std::string address = StartServer();
  if (address.empty()) GTEST_SKIP() << "built without the PTP/IP server";
  baseEnvironment.push_back("PTPCLASS_PTPIP_CAMERAS=" + address);
  Disarm();
  Walk({{"-c", ServedCamera(address), "get", kSample, "-o", "out"}});
}

// The server's side: `ptpctl serve` with each of its calls failing in turn,
// a client downloading through it without faults.
TEST_F(HostFaultWalk, Serve) {
  const std::regex listening("listening on ([0-9.]+:[0-9]+)");
  const Flow client{{}, "out"};
  // One serve run: its call nth failing (negative: none); the calls counted.
  auto serveOnce = [&](int64_t nth, const std::string& what) -> int64_t {
    fs::remove_all(LocalFile("out"));
    ArmFaults(nth);
    const pid_t pid = ptpctl.Start({"serve", "--port", "0", "--storage", ptpctl.storage()});
    Disarm();
    std::string address;
    for (int i = 0; i < 400 && address.empty(); ++i) {
      std::smatch m;
      const std::string out = ptpctl.OutputSoFar(pid);
      if (std::regex_search(out, m, listening)) address = m[1];
      else if (kill(pid, 0) != 0) break;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server that cannot start says so and ends; one that runs serves.
    if (!address.empty()) {
      ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address);
      const RunResult got = ptpctl.Wait(ptpctl.Start({"-c", ServedCamera(address), "get", kSample, "-o", "out"}),
                                        kRunSeconds);
      Disarm();
      ExpectCleanEnd(got, what + ", the client");
      if (nth < 0) {
        EXPECT_EQ(got.status, 0) << got.err;
      }
      ExpectOnlyWholeFiles(client, what);
    }
    // Asleep in a system call or not: a few interrupts end it.
    for (int i = 0; i < 3 && kill(pid, SIGINT) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (kill(pid, 0) != 0) break;
    }
    const RunResult served = ptpctl.Wait(pid, kRunSeconds);
    EXPECT_NE(served.status, PtpctlRunner::kTimedOut) << what << ": the server hung";
    EXPECT_EQ(served.err.find("Sanitizer"), std::string::npos) << what << "\n" << served.err;
    EXPECT_TRUE(served.status < 128 || served.status == 128 + SIGINT) << what << "\n" << served.err;
    if (address.empty()) {
      EXPECT_FALSE(served.err.empty()) << what << ": ended without a word";
    }
    return ReadRecord().calls;
  };
  const int64_t calls = serveOnce(-1, "counting run");
  ASSERT_GT(calls, 0);
  int64_t runs = 0;
  for (int64_t n = FirstPoint(); n < calls && !HasFailure(); n += kStride, ++runs) {
    serveOnce(n, "host call " + std::to_string(n) + " failing");
    if (HasFailure()) std::cout << "failed call: " << ReadRecord().failedCall << "\n";
  }
  ExpectLockFree("after the walk");
  std::cout << "walked " << runs << " of " << calls << " host calls\n";
}

}  // namespace
