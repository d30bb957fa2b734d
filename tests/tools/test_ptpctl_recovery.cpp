// Nothing lost when the camera misbehaves: events it never sends, busy
// answers, a link that drops or stalls mid-tether, a camera that never comes
// back, and another camera found at the address of the one that left.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "json_lines.h"
#include "ptpctl_runner.h"

namespace {

// Waits (bounded) until text shows up in what a started run printed.
bool WaitForOutput(const PtpctlRunner& runner, pid_t pid, const std::string& text, bool errors = false) {
  for (int i = 0; i < 600; ++i) {
    const std::string so_far = errors ? runner.ErrorsSoFar(pid) : runner.OutputSoFar(pid);
    if (so_far.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A virtual camera served over PTP/IP that a test can kill, freeze and start
// again on the same port and storage, as a camera switched off and on.
class ServedCamera {
 public:
  // Each with a serial number of its own: the runner's virtual camera is listed too.
  explicit ServedCamera(std::string serial = NextSerial()) : serial_(std::move(serial)) { Start(); }
  static std::string NextSerial() {
    static int n = 0;
    return "SERVED-" + std::to_string(++n);
  }
  std::string selector() const { return "serial:" + serial_; }
  ~ServedCamera() { Stop(); }
  void Start(const std::string& serial = "") {
    if (!serial.empty()) serial_ = serial;
    pid_ = runner_.Start({"serve", "--port", std::to_string(port_), "--storage", runner_.storage(), "--serial", serial_});
    for (int i = 0; i < 400; ++i) {
      const std::string out = runner_.OutputSoFar(pid_);
      const size_t at = out.find("listening on ");
      const size_t end = out.find('\n', at);
      if (at != std::string::npos && end != std::string::npos) {
        address_ = out.substr(at + 13, end - at - 13);
        port_ = std::stoi(address_.substr(address_.rfind(':') + 1));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  // Gone at once, as a camera whose battery died.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    runner_.Wait(pid_);
    pid_ = -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    runner_.Wait(pid_);
    pid_ = -1;
  }
  void Freeze() { kill(pid_, SIGSTOP); }
  void Thaw() { kill(pid_, SIGCONT); }
  const std::string& address() const { return address_; }
  const std::string& storage() const { return runner_.storage(); }

 private:
  PtpctlRunner runner_;
  std::string serial_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string address_;
};

// The camera's JPEG files below DCIM, by path.
std::set<std::string> CameraFiles(const std::string& storage) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(storage))
    if (e.is_regular_file() && e.path().extension() == ".JPG") files.insert(e.path().filename().string());
  return files;
}

TEST(Recovery, FilesWhoseEventsNeverCameAreFoundByListing) {
  PtpctlRunner ptpctl;
  ASSERT_EQ(ptpctl.Run({"ls"}).status, 0);
  // Every third capture announces nothing.
  ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY=3");
  const RunResult tether = ptpctl.Run({"--json", "tether", "--interval", "0.2", "--frames", "6", "--poll", "0.2", "-o", "tl"});
  ASSERT_EQ(tether.status, 0) << tether.err;
  const std::vector<nlohmann::json> docs = Documents(tether.out);
  EXPECT_EQ(OfKind(docs, "downloaded").size(), 6u) << tether.out;
  EXPECT_TRUE(OfKind(docs, "frameLost").empty());
  EXPECT_EQ(ListDirectory(ptpctl.local() + "/tl").size(), 6u);

  // capture -d on a camera that announces no capture at all: the list tells.
  PtpctlRunner silent;
  ASSERT_EQ(silent.Run({"ls"}).status, 0);
  silent.AddEnvironment("PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY=1");
  const RunResult capture = silent.Run({"--json", "capture", "-d", "--timeout", "0.3", "-o", "one"});
  ASSERT_EQ(capture.status, 0) << capture.err;
  const nlohmann::json captured = capture.Json()["captured"];
  ASSERT_EQ(captured.size(), 1u) << capture.out;
  EXPECT_TRUE(FileExists(silent.local() + "/" + captured[0]["target"].get<std::string>()));
}

TEST(Recovery, AShotNotDownloadedIsNamedAndFails) {
  PtpctlRunner ptpctl;
  ASSERT_EQ(ptpctl.Run({"ls"}).status, 0);
  WriteFile(ptpctl.local() + "/blocker", "a file, not a folder");
  const RunResult r = ptpctl.Run({"--json", "capture", "-d", "-o", "blocker/sub"});
  EXPECT_EQ(r.status, 3) << r.err;  // the local file's problem
  const nlohmann::json doc = r.Json();
  EXPECT_EQ(doc["notDownloaded"], 1);
  EXPECT_TRUE(doc["captured"][0].contains("error")) << r.out;
  EXPECT_NE(r.err.find("was captured but not downloaded"), std::string::npos) << r.err;
}

TEST(Recovery, BusyCapturesAreAskedAgainWithGrowingWaits) {
  PtpctlRunner ptpctl;
  ASSERT_EQ(ptpctl.Run({"ls"}).status, 0);
  ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_BUSY_CAPTURES=3");
  const RunResult r = ptpctl.Run({"--verbose", "--json", "capture", "-d", "-o", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.Json()["captured"].size(), 1u);
  // Told in verbose output, one line per retry.
  EXPECT_NE(r.err.find("retry 3"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("retry 4"), std::string::npos) << r.err;

  // Fewer retries than busy answers: the refusal is the result.
  PtpctlRunner stubborn;
  ASSERT_EQ(stubborn.Run({"ls"}).status, 0);
  stubborn.AddEnvironment("PTPCLASS_VIRTUAL_BUSY_CAPTURES=5");
  const RunResult refused = stubborn.Run({"--busy-retries", "1", "capture"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("device busy"), std::string::npos) << refused.err;
}

// A tether across a drop (the camera killed and started again) and across a
// stall (the camera frozen past the I/O limit): every new file comes once.
TEST(Recovery, TetherCarriesOnAcrossADropAndAStall) {
  const struct {
    const char* name;
    bool stall;
  } faults[] = {{"dropped", false}, {"stalled", true}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    ServedCamera camera;
    ASSERT_FALSE(camera.address().empty());
    PtpctlRunner ptpctl;
    ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + camera.address());
    ptpctl.AddEnvironment("PTPCLASS_PTPIP_IO_TIMEOUT_MS=700");
    const pid_t run = ptpctl.Start({"--json", "--camera", camera.selector(), "tether", "--interval", "0.3", "--frames", "12",
                                    "--poll", "0.2", "-o", "shots"});
    ASSERT_TRUE(WaitForOutput(ptpctl, run, "\"frame\":3"));
    if (fault.stall) {
      camera.Freeze();
      ASSERT_TRUE(WaitForOutput(ptpctl, run, "\"reconnecting\""));
      camera.Thaw();
    } else {
      camera.Kill();
      ASSERT_TRUE(WaitForOutput(ptpctl, run, "\"reconnecting\""));
      camera.Start();
    }
    const RunResult r = ptpctl.Wait(run);
    const std::vector<nlohmann::json> docs = Documents(r.out);
    ASSERT_FALSE(OfKind(docs, "reconnected").empty()) << r.out << r.err;
    const nlohmann::json summary = OfKind(docs, "finished").at(0)["cameras"][0];
    EXPECT_GE(summary["reconnects"].get<int>(), 1);
    // Every frame is shot, missed with its time, or lost, and told so.
    const size_t missed = OfKind(docs, "frameMissed").size();
    for (const nlohmann::json& m : OfKind(docs, "frameMissed")) EXPECT_FALSE(m["due"].get<std::string>().empty());
    EXPECT_EQ(summary["frames"].get<size_t>() + missed + summary["failedFrames"].get<size_t>(), 12u) << r.out;
    EXPECT_EQ(r.status, missed || summary["failedFrames"].get<int>() ? 1 : 0) << r.err;
    // Each file the camera took during the run is here once: none lost, none twice.
    std::set<std::string> taken = CameraFiles(camera.storage());
    for (const char* sample : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) taken.erase(sample);
    std::set<std::string> local;
    for (const std::string& name : ListDirectory(ptpctl.local() + "/shots")) {
      EXPECT_TRUE(local.insert(name).second) << name;
      EXPECT_EQ(name.find("_2."), std::string::npos) << "written twice: " << name;
    }
    EXPECT_EQ(local, taken) << r.out << r.err;
    EXPECT_EQ(OfKind(docs, "downloaded").size(), taken.size());
  }
}

TEST(Recovery, ACameraThatNeverComesBackEndsWithOneClearMessage) {
  ServedCamera camera;
  ASSERT_FALSE(camera.address().empty());
  PtpctlRunner ptpctl;
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + camera.address());
  const pid_t run = ptpctl.Start({"--camera", camera.selector(), "--reconnect-tries", "2", "tether", "--poll", "0.2", "-o", "x"});
  ASSERT_TRUE(WaitForOutput(ptpctl, run, "waiting for new pictures"));
  camera.Kill();
  const RunResult r = ptpctl.Wait(run);
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("the camera stopped answering; switch it off and on"), std::string::npos) << r.err;

  // Without --reconnect, the drop ends the run at once, as a failure.
  ServedCamera other;
  PtpctlRunner once;
  once.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + other.address());
  const pid_t single = once.Start({"--camera", other.selector(), "--no-reconnect", "tether", "--poll", "0.2", "-o", "x"});
  ASSERT_TRUE(WaitForOutput(once, single, "waiting for new pictures"));
  other.Kill();
  const RunResult ended = once.Wait(single);
  EXPECT_EQ(ended.status, 1) << ended.err;
  EXPECT_EQ(ended.err.find("reconnecting"), std::string::npos) << ended.err;
}

// Two cameras of one model: -c serial: picks the right one, and a reconnect
// never takes another camera found where the first one was.
TEST(Recovery, CamerasAreKnownByTheirSerialNumbers) {
  ServedCamera a("A-100"), b("B-200");
  ASSERT_FALSE(a.address().empty());
  ASSERT_FALSE(b.address().empty());
  PtpctlRunner ptpctl;
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + a.address() + "," + b.address());
  const RunResult chosen = ptpctl.Run({"--json", "-c", "serial:B-200", "summary"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("B-200"), std::string::npos) << chosen.out;
  EXPECT_EQ(chosen.out.find("A-100"), std::string::npos) << chosen.out;
  EXPECT_EQ(ptpctl.Run({"-c", "serial:nope", "summary"}).status, 4);

  const pid_t run = ptpctl.Start({"--json", "-c", "serial:B-200", "--reconnect-tries", "3", "tether", "--poll", "0.2", "-o", "b"});
  ASSERT_TRUE(WaitForOutput(ptpctl, run, "\"started\""));
  b.Kill();
  b.Start("C-300");  // another camera answers at B's address
  const RunResult r = ptpctl.Wait(run);
  EXPECT_EQ(r.status, 6) << r.out << r.err;
  EXPECT_TRUE(OfKind(Documents(r.out), "reconnected").empty()) << r.out;
}

}  // namespace
