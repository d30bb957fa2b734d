// Tethered shooting end to end: the virtual camera shooting on a timer while
// ptpctl tethers, time-lapse, hooks, --no-keep, live view, several cameras
// at once and the transport trace.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "json_lines.h"
#include "ptpctl_runner.h"

namespace {

// Standard output as one JSON document per line.
std::vector<nlohmann::json> Documents(const RunResult& r) { return ::Documents(r.out); }

int64_t ParseIso(const std::string& text) {
  std::tm tm{};
  strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return timegm(&tm);
}

int64_t ModificationTime(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

class TetherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ptpctl.Run({"ls"}).status, 0); }
  std::string StorageFile(const std::string& path) const { return ptpctl.storage() + "/" + path; }
  std::string LocalFile(const std::string& path) const { return ptpctl.local() + "/" + path; }
  PtpctlRunner ptpctl;
};

// Downloads match the camera's files byte for byte and keep its capture time.
void ExpectDownloadsMatchCamera(const PtpctlRunner& runner, const std::vector<nlohmann::json>& downloads) {
  for (const nlohmann::json& d : downloads) {
    const std::string local = runner.local() + "/" + d["target"].get<std::string>();
    EXPECT_TRUE(ReadFile(local) == ReadFile(runner.storage() + "/" + d["source"].get<std::string>())) << local;
    EXPECT_EQ(ModificationTime(local), ParseIso(d["captureTime"])) << local;
  }
}

TEST(Tether, DownloadsWhatTheCameraShootsWithAndWithoutEvents) {
  const struct {
    const char* name;
    bool silent;
  } cameras[] = {{"raising ObjectAdded", false}, {"raising nothing, so polled", true}};
  for (const auto& camera : cameras) {
    SCOPED_TRACE(camera.name);
    PtpctlRunner ptpctl;
    ASSERT_EQ(ptpctl.Run({"ls"}).status, 0);
    ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_SHUTTER_MS=250");
    if (camera.silent) ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_SILENT_SHUTTER=1");
    const RunResult r = ptpctl.Run({"--json", "tether", "--for", "1.2", "--poll", "0.2", "-o", "shots",
                                    "--filename", "%Y%m%d/%3n_%f.%C"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> docs = Documents(r);
    const std::vector<nlohmann::json> downloads = OfKind(docs, "downloaded");
    ASSERT_GE(downloads.size(), 2u) << r.out;
    // The samples that were there before the tether started are not new.
    for (const nlohmann::json& d : downloads) EXPECT_NE(d["source"], "DCIM/100VIRT/IMG_0001.JPG");
    // Named by the pattern from the capture date and the counter.
    const std::time_t taken = std::time_t(ParseIso(downloads[1]["captureTime"]));
    std::tm tm{};
    gmtime_r(&taken, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    const std::string source = downloads[1]["source"];
    EXPECT_EQ(downloads[1]["target"], "shots/" + std::string(day) + "/002_" + source.substr(source.rfind('/') + 1));
    ExpectDownloadsMatchCamera(ptpctl, downloads);
    EXPECT_EQ(OfKind(docs, "finished").at(0)["cameras"][0]["downloaded"], downloads.size());
  }
}

TEST_F(TetherTest, TimeLapseShootsEveryFrameAndNumbersClashes) {
  std::filesystem::create_directories(LocalFile("tl"));
  WriteFile(LocalFile("tl/IMG_0004.JPG"), "mine");
  const RunResult r = ptpctl.Run({"--json", "tether", "--interval", "0.3", "--frames", "3", "-o", "tl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> docs = Documents(r);
  const std::vector<nlohmann::json> frames = OfKind(docs, "frame");
  ASSERT_EQ(frames.size(), 3u) << r.out;
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["frame"], i + 1);
  const std::vector<nlohmann::json> downloads = OfKind(docs, "downloaded");
  ASSERT_EQ(downloads.size(), 3u) << r.out;
  EXPECT_EQ(downloads[0]["target"], "tl/IMG_0004_2.JPG");
  EXPECT_EQ(ReadFile(LocalFile("tl/IMG_0004.JPG")), "mine");
  ExpectDownloadsMatchCamera(ptpctl, downloads);
}

TEST_F(TetherTest, ThumbnailsComeAlongBesideTheirPictures) {
  const RunResult r = ptpctl.Run({"--json", "tether", "--capture", "--thumbnail", "-o", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> docs = Documents(r);
  EXPECT_EQ(OfKind(docs, "downloaded").at(0)["target"], "t/IMG_0004.JPG");
  const nlohmann::json thumb = OfKind(docs, "thumbnail").at(0);
  EXPECT_EQ(thumb["target"], "t/IMG_0004_thumb.jpg");
  const std::string bytes = ReadFile(LocalFile("t/IMG_0004_thumb.jpg"));
  ASSERT_EQ(bytes.size(), thumb["size"].get<uint64_t>());
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
}

TEST_F(TetherTest, HookSeesEachFileInItsEnvironment) {
  // The hook records its environment beside the file it was given.
  const std::string hook = "sh -c 'env | grep ^PTPCTL_ > \"$PTPCTL_FILE.env\"'";
  const RunResult r = ptpctl.Run({"--json", "tether", "--capture", "-o", "hooked", "--hook", hook});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json d = OfKind(Documents(r), "downloaded").at(0);
  const std::string env = ReadFile(LocalFile(d["target"].get<std::string>() + ".env"));
  for (const std::string& expected : std::vector<std::string>
       {std::string("PTPCTL_ACTION=download\n"), "PTPCTL_FILE=./" + d["target"].get<std::string>() + "\n",
        "PTPCTL_CAMERA_PATH=" + d["source"].get<std::string>() + "\n",
        "PTPCTL_SIZE=" + std::to_string(d["size"].get<uint64_t>()) + "\n",
        "PTPCTL_CAPTURE_TIME=" + d["captureTime"].get<std::string>() + "\n", std::string("PTPCTL_CAMERA=Virtual Camera\n")}) {
    EXPECT_NE(env.find(expected), std::string::npos) << expected << " in\n" << env;
  }

  // Without the download the hook still hears of the object, with no file.
  const std::string log = LocalFile("seen.txt");
  const RunResult seen = ptpctl.Run({"tether", "--capture", "--no-download", "-o", "none", "--hook",
                                     "sh -c 'echo \"$PTPCTL_ACTION:$PTPCTL_CAMERA_PATH:$PTPCTL_FILE\" >> " + log + "'"});
  ASSERT_EQ(seen.status, 0) << seen.err;
  EXPECT_EQ(ReadFile(log), "new-object:DCIM/100VIRT/IMG_0005.JPG:\n");
  EXPECT_FALSE(FileExists(LocalFile("none")));

  const RunResult missing = ptpctl.Run({"tether", "--capture", "-o", "m", "--hook", "/nonexistent/hook"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot run /nonexistent/hook"), std::string::npos) << missing.err;
}

TEST_F(TetherTest, NoKeepDeletesOnlyWhatIsSafelyOnDisk) {
  const RunResult ok = ptpctl.Run({"--json", "tether", "--capture", "--no-keep", "-o", "kept"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  const std::vector<nlohmann::json> docs = Documents(ok);
  const nlohmann::json d = OfKind(docs, "downloaded").at(0);
  EXPECT_EQ(OfKind(docs, "deleted").at(0)["source"], d["source"]);
  EXPECT_FALSE(FileExists(StorageFile(d["source"])));
  EXPECT_EQ(ReadFile(LocalFile(d["target"])).size(), d["size"].get<uint64_t>());

  // The local file cannot be written: the camera keeps its picture.
  WriteFile(LocalFile("blocker"), "a file, not a folder");
  const RunResult failed = ptpctl.Run({"--json", "tether", "--capture", "--no-keep", "-o", "blocker/sub"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(OfKind(Documents(failed), "deleted").empty()) << failed.out;
  EXPECT_TRUE(FileExists(StorageFile("DCIM/100VIRT/IMG_0004.JPG")));
}

// A camera whose ObjectInfo says 100 bytes of a whole picture: the copy would
// be cut, so it is a failure and the picture stays on the camera.
TEST_F(TetherTest, NoKeepKeepsWhatCameShorterThanTheCameraHolds) {
  ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_CLAIMED_SIZE=100");
  const RunResult r = ptpctl.Run({"--json", "tether", "--capture", "--no-keep", "-o", "lied"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<nlohmann::json> docs = Documents(r);
  EXPECT_TRUE(OfKind(docs, "deleted").empty()) << r.out;
  EXPECT_TRUE(OfKind(docs, "downloaded").empty()) << r.out;
  ASSERT_FALSE(OfKind(docs, "failed").empty()) << r.out;
  EXPECT_TRUE(FileExists(StorageFile("DCIM/100VIRT/IMG_0004.JPG")));
  EXPECT_FALSE(FileExists(LocalFile("lied/IMG_0004.JPG")));
}

TEST(Tether, BusyCameraIsAskedAgainAndItsRefusalNamed) {
  PtpctlRunner ptpctl;
  ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_BUSY_CAPTURES=2");
  const RunResult r = ptpctl.Run({"--json", "tether", "--capture", "-o", "shots"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> docs = Documents(r);
  EXPECT_EQ(OfKind(docs, "frame").at(0)["busyRetries"], 2);
  EXPECT_EQ(OfKind(docs, "downloaded").size(), 1u);

  // Given no time to wait, the frame fails in words and the run says so.
  const RunResult refused = ptpctl.Run({"--json", "tether", "--capture", "--busy-wait", "0", "-o", "shots"});
  EXPECT_EQ(refused.status, 1);
  const nlohmann::json failed = OfKind(Documents(refused), "captureFailed").at(0);
  EXPECT_EQ(failed["error"]["name"], "ptp_0x2019");
  EXPECT_NE(refused.err.find("device busy"), std::string::npos) << refused.err;
}

// Decodes a JPEG to RGB; empty when it is not one.
std::vector<uint8_t> DecodeJpeg(const std::string& bytes, unsigned* width, unsigned* height) {
  struct Trap {
    jpeg_error_mgr base;
    jmp_buf jump;
  } trap;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&trap.base);
  trap.base.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Trap*>(c->err)->jump, 1); };
  std::vector<uint8_t> pixels;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = info.output_width;
  *height = info.output_height;
  pixels.resize(size_t(*width) * *height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + size_t(info.output_scanline) * *width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

TEST_F(TetherTest, LiveviewWritesJpegFramesThatMove) {
  const RunResult r = ptpctl.Run({"--json", "liveview", "--frames", "4", "-o", "view.mjpeg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.Json()["frames"], 4);
  const std::string stream = ReadFile(LocalFile("view.mjpeg"));
  std::vector<std::string> frames;
  for (size_t at = 0; at < stream.size();) {
    const size_t end = stream.find("\xFF\xD9\xFF\xD8", at);
    const size_t stop = end == std::string::npos ? stream.size() : end + 2;
    frames.push_back(stream.substr(at, stop - at));
    at = stop;
  }
  ASSERT_EQ(frames.size(), 4u);
  std::vector<std::vector<uint8_t>> images;
  for (const std::string& f : frames) {
    unsigned w = 0, h = 0;
    images.push_back(DecodeJpeg(f, &w, &h));
    ASSERT_FALSE(images.back().empty());
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
  }
  for (size_t i = 1; i < images.size(); ++i) EXPECT_NE(images[i], images[i - 1]) << "frame " << i;

  // Standard output carries the same stream; a terminal is refused.
  const RunResult piped = ptpctl.Run({"liveview", "-n", "2"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(piped.out.substr(piped.out.size() - 2), "\xFF\xD9");
  EXPECT_EQ(ptpctl.Run({"liveview", "-n", "1", "-o", "view.mjpeg"}).status, 3);  // exists
}

// A virtual camera served over PTP/IP by another ptpctl on a free port.
struct ServedCamera {
  PtpctlRunner runner;
  pid_t pid = -1;
  std::string address;
  ServedCamera() {
    pid = runner.Start({"serve", "--port", "0", "--storage", runner.storage()});
    for (int i = 0; i < 200 && address.empty(); ++i) {
      const std::string out = runner.OutputSoFar(pid);
      const size_t at = out.find("listening on ");
      const size_t end = out.find('\n', at);
      if (at != std::string::npos && end != std::string::npos) address = out.substr(at + 13, end - at - 13);
      else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~ServedCamera() {
    if (pid > 0) kill(pid, SIGINT);
    runner.Wait(pid);
  }
};

// The folder a camera's files go to: its name made safe.
std::string Folder(const std::string& camera) {
  std::string out = camera;
  for (char& c : out)
    if (c == '/') c = '_';
  return out;
}

TEST_F(TetherTest, SeveralCamerasCaptureAtOnceIntoAFolderEach) {
  ServedCamera a, b;
  ASSERT_FALSE(a.address.empty());
  ASSERT_FALSE(b.address.empty());
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + a.address + "," + b.address);
  const RunResult r = ptpctl.Run({"--json", "--camera", "all", "capture", "-d", "-o", "rig"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json cameras = r.Json()["cameras"];
  ASSERT_EQ(cameras.size(), 3u) << r.out;
  std::set<std::string> folders;
  for (const nlohmann::json& c : cameras) {
    ASSERT_EQ(c["captured"].size(), 1u) << c;
    const std::string local = c["captured"][0]["target"];
    EXPECT_TRUE(FileExists(LocalFile(local))) << local;
    folders.insert(local.substr(0, local.find_last_of('/')));
  }
  EXPECT_EQ(folders.size(), 3u);

  // Every camera's files, each below its own folder.
  const RunResult all = ptpctl.Run({"--json", "-c", "all", "get", "--all", "-o", "everything"});
  ASSERT_EQ(all.status, 0) << all.err;
  const nlohmann::json gets = all.Json()["cameras"];
  ASSERT_EQ(gets.size(), 3u) << all.out;
  for (const nlohmann::json& c : gets) {
    ASSERT_FALSE(c["downloaded"].empty()) << c;
    const std::string first = c["downloaded"][0]["target"];
    EXPECT_EQ(first.rfind("everything/" + Folder(c["camera"]) + "/", 0), 0u) << first;
  }

  // Selected by index, the same cameras tether together.
  const RunResult t = ptpctl.Run({"--json", "-c", "1", "-c", "2", "tether", "--capture", "-o", "pair"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(OfKind(Documents(t), "downloaded").size(), 2u) << t.out;
  EXPECT_EQ(ptpctl.Run({"-c", "all", "summary"}).status, 2);  // one camera only
}

TEST_F(TetherTest, TraceNamesEveryContainer) {
  const RunResult r = ptpctl.Run({"--trace", "trace.txt", "capture"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string trace = ReadFile(LocalFile("trace.txt"));
  for (const char* expected :
       {"-> link 1 (Virtual Camera) command OpenSession (0x1002) tid 0", "command GetDeviceInfo (0x1001)",
        "<- link 1 (Virtual Camera) data GetDeviceInfo (0x1001) tid ", "command InitiateCapture (0x100E)",
        "response OK (0x2001) for InitiateCapture (0x100E)", "event ObjectAdded (0x4002)",
        "event CaptureComplete (0x400D)", "command CloseSession (0x1003)"}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(r.err, "");  // the library and the transport say nothing themselves

  // Any application: the transport reads the setting itself.
  ptpctl.AddEnvironment("PTPCLASS_TRACE=" + LocalFile("env-trace.txt"));
  ASSERT_EQ(ptpctl.Run({"ls"}).status, 0);
  EXPECT_NE(ReadFile(LocalFile("env-trace.txt")).find("GetObjectHandles (0x1007)"), std::string::npos);
}

}  // namespace
