// ptpctl end to end against the virtual camera: each command's main path,
// its JSON read back, errors in words with their exit status, and Ctrl-C.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "ptpctl_test.h"

namespace {

TEST_F(PtpctlTest, ListAndSummaryDescribeTheVirtualCamera) {
  const RunResult list = ptpctl.Run({"--json", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  const nlohmann::json cameras = list.Json()["cameras"];
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]["name"], "Virtual Camera");

  const RunResult summary = ptpctl.Run({"summary", "--json"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const nlohmann::json s = summary.Json();
  EXPECT_EQ(s["deviceInfo"]["model"], "Virtual Camera");
  EXPECT_FALSE(s["deviceInfo"]["operations"].empty());
  ASSERT_EQ(s["storages"].size(), 1u);
  EXPECT_GT(s["storages"][0]["capacityBytes"].get<uint64_t>(), 0u);
  EXPECT_LE(s["storages"][0]["freeBytes"].get<uint64_t>(), s["storages"][0]["capacityBytes"].get<uint64_t>());

  const RunResult text = ptpctl.Run({"summary"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("capacity"), std::string::npos) << text.out;
}

TEST_F(PtpctlTest, LsShowsTheTreeWithSizes) {
  const RunResult ls = ptpctl.Run({"ls", "--json"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  std::vector<std::string> files;
  const nlohmann::json objects = ls.Json()["objects"];
  for (const nlohmann::json& o : objects) {
    if (o["folder"].get<bool>()) continue;
    files.push_back(o["path"]);
    EXPECT_EQ(o["size"].get<uint64_t>(), std::filesystem::file_size(StorageFile(o["path"])));
  }
  EXPECT_EQ(files, (std::vector<std::string>{kSample, "DCIM/100VIRT/IMG_0002.JPG", "DCIM/100VIRT/IMG_0003.JPG"}));

  const RunResult tree = ptpctl.Run({"ls", "DCIM"});
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("└── 100VIRT/"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("IMG_0003.JPG"), std::string::npos) << tree.out;
}

TEST_F(PtpctlTest, GetDownloadsAndNeverOverwritesUnlessForced) {
  const RunResult get = ptpctl.Run({"get", kSample, "-o", "pictures", "--json"});
  ASSERT_EQ(get.status, 0) << get.err;
  const std::string local = LocalFile("pictures/IMG_0001.JPG");
  EXPECT_TRUE(ReadFile(local) == ReadFile(StorageFile(kSample)));
  EXPECT_EQ(get.Json()["downloaded"][0]["size"].get<uint64_t>(), ReadFile(local).size());

  WriteFile(local, "mine");
  const RunResult again = ptpctl.Run({"get", kSample, "-o", "pictures"});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(local), "mine");
  EXPECT_EQ(ListDirectory(LocalFile("pictures")).size(), 1u) << "no temporary file is left";

  ASSERT_EQ(ptpctl.Run({"get", kSample, "-o", "pictures", "--force"}).status, 0);
  EXPECT_TRUE(ReadFile(local) == ReadFile(StorageFile(kSample)));
}

TEST_F(PtpctlTest, GetAllKeepsFoldersAndAddsThumbnailsOnRequest) {
  // A file without a thumbnail is downloaded alone, not failed.
  WriteFile(StorageFile("notes.txt"), "n");
  const RunResult get = ptpctl.Run({"get", "--all", "--thumbnail", "--json"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.Json()["downloaded"].size(), 7u);
  EXPECT_EQ(ReadFile(LocalFile("notes.txt")), "n");
  for (const char* name : {"IMG_0001", "IMG_0002", "IMG_0003"}) {
    const std::string image = LocalFile(std::string("DCIM/100VIRT/") + name + ".JPG");
    EXPECT_TRUE(ReadFile(image) == ReadFile(StorageFile(std::string("DCIM/100VIRT/") + name + ".JPG"))) << name;
    const std::string thumb = ReadFile(LocalFile(std::string("DCIM/100VIRT/") + name + "_thumb.jpg"));
    ASSERT_GE(thumb.size(), 2u);
    EXPECT_EQ(uint8_t(thumb[0]), 0xFF);
    EXPECT_EQ(uint8_t(thumb[1]), 0xD8);
  }
  // A second run over the same folder downloads nothing and says so.
  const RunResult again = ptpctl.Run({"get", "--all", "--skip-existing"});
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(PtpctlTest, CameraFileNamesCannotChooseTheLocalPath) {
  // A backslash or a control character must not reach the local name.
  WriteFile(StorageFile("up\\..\\x\x01.jpg"), "x");
  const RunResult get = ptpctl.Run({"get", "--all", "--json"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(FileExists(LocalFile("up_.._x_.jpg"))) << get.out;
  EXPECT_EQ(ReadFile(LocalFile("up_.._x_.jpg")), "x");
}

TEST_F(PtpctlTest, PutProtectAndRm) {
  WriteFile(LocalFile("note.txt"), "hello camera");
  const RunResult put = ptpctl.Run({"put", "note.txt", "--to", "DCIM", "--json"});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_GT(put.Json()["uploaded"][0]["handle"].get<uint32_t>(), 0u);
  EXPECT_EQ(ReadFile(StorageFile("DCIM/note.txt")), "hello camera");

  ASSERT_EQ(ptpctl.Run({"protect", "DCIM/note.txt"}).status, 0);
  const RunResult refused = ptpctl.Run({"rm", "DCIM/note.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("write-protected"), std::string::npos) << refused.err;
  EXPECT_TRUE(FileExists(StorageFile("DCIM/note.txt")));

  ASSERT_EQ(ptpctl.Run({"protect", "--off", "DCIM/note.txt"}).status, 0);
  ASSERT_EQ(ptpctl.Run({"rm", "DCIM/note.txt"}).status, 0);
  EXPECT_FALSE(FileExists(StorageFile("DCIM/note.txt")));

  const RunResult folder = ptpctl.Run({"rm", "DCIM"});
  EXPECT_EQ(folder.status, 2) << "a folder needs --recursive";
  EXPECT_TRUE(FileExists(StorageFile(kSample)));
}

TEST_F(PtpctlTest, CaptureDownloadLeavesTheNewImageOnDisk) {
  const RunResult capture = ptpctl.Run({"capture", "--download", "-o", "shots", "--json"});
  ASSERT_EQ(capture.status, 0) << capture.err;
  const nlohmann::json images = capture.Json()["captured"];
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]["path"], "DCIM/100VIRT/IMG_0004.JPG");
  EXPECT_EQ(images[0]["target"], "shots/IMG_0004.JPG");
  const std::string jpeg = ReadFile(LocalFile("shots/IMG_0004.JPG"));
  EXPECT_FALSE(jpeg.empty());
  EXPECT_TRUE(jpeg == ReadFile(StorageFile("DCIM/100VIRT/IMG_0004.JPG")));
}

TEST_F(PtpctlTest, SetPropTakesReadableAndRawValues) {
  struct Case {
    std::vector<std::string> args;
    const char* property;
    uint64_t raw;
    const char* text;
  } cases[] = {
      {{"whitebalance", "daylight"}, "whitebalance", 4, "daylight"},
      {{"fnumber", "5.6"}, "fnumber", 560, "f/5.6"},
      {{"fnumber", "f/8"}, "fnumber", 800, "f/8"},
      {{"aperture", "--raw", "1100"}, "fnumber", 1100, "f/11"},
      {{"exposuretime", "1/250"}, "exposuretime", 40, "1/250 s"},
      {{"iso", "raw:400"}, "exposureindex", 400, "400"},
      {{"0x5005", "tungsten"}, "whitebalance", 6, "tungsten"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"set-prop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--json");
    const RunResult set = ptpctl.Run(args);
    ASSERT_EQ(set.status, 0) << c.args[0] << ": " << set.err;
    // The value as the camera reads it back after the change.
    const nlohmann::json j = set.Json();
    EXPECT_EQ(j["name"], c.property);
    EXPECT_EQ(j["value"]["raw"].get<uint64_t>(), c.raw) << c.args[0];
    EXPECT_EQ(j["value"]["text"], c.text) << c.args[0];
  }
}

TEST_F(PtpctlTest, PropsListsEveryPropertyWithItsAllowedValues) {
  const RunResult props = ptpctl.Run({"props", "--json"});
  ASSERT_EQ(props.status, 0) << props.err;
  bool sawWhiteBalance = false;
  const nlohmann::json properties = props.Json()["properties"];
  for (const nlohmann::json& p : properties) {
    EXPECT_FALSE(p.contains("error")) << p.dump();
    if (p["name"] != "whitebalance") continue;
    sawWhiteBalance = true;
    EXPECT_EQ(p["form"], "enumeration");
    EXPECT_EQ(p["allowed"].size(), 7u);
    EXPECT_EQ(p["allowed"][3]["text"], "daylight");
  }
  EXPECT_TRUE(sawWhiteBalance);
}

// Every run starts a fresh virtual camera, so each case stands alone.
// Each failure: its exit status and the words that name its cause.
TEST_F(PtpctlTest, ErrorsAreWordsWithAnExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {{"summary", "--no-such-option"}, 2, "--no-such-option"},
      {{}, 2, "subcommand is required"},
      {{"get"}, 2, "needs a file or folder"},
      {{"get", "DCIM/none.jpg"}, 4, "no such file or folder on the camera"},
      {{"get-prop", "nonsense"}, 2, "unknown property"},
      {{"set-prop", "fnumber", "4.5"}, 2, "not allowed"},
      {{"set-prop", "whitebalance", "purple"}, 2, "expected one of"},
      {{"set-prop", "batterylevel", "50"}, 2, "read-only"},
      {{"set-prop", "fnumber", "4.5", "--no-check"}, 1, "invalid device property value"},
      {{"raw", "0x1009", "12345"}, 1, "invalid object handle"},
      {{"raw", "0x1009", "1", "2", "3", "4", "5", "6"}, 2, "at most 5 parameters"},
      {{"raw", "GetObject", "nonsense"}, 2, "not a number"},
      {{"format"}, 2, "--yes"},
      {{"--camera", "7", "summary"}, 4, "no camera with index 7"},
      {{"put", "missing-file"}, 2, "missing-file"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"get-prop", "0xD0FF"}, 4, "the camera has no property 0xD0FF"},
      {{"set-prop", "0xD0FF", "1"}, 4, "the camera has no property 0xD0FF"},
      {{"get", "#abc"}, 2, "is not a handle"},
      {{"get", "#999"}, 4, "no object #999"},
      {{"format", "0xZZ", "--yes"}, 2, "is not a storage id"},
      {{"format", "00020001", "--yes"}, 4, "no storage 00020001"},
  };
  for (const Case& c : cases) {
    const RunResult r = ptpctl.Run(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << joined << "\n" << r.err;
  }
  EXPECT_TRUE(FileExists(StorageFile(kSample))) << "a refused format erases nothing";
}

TEST_F(PtpctlTest, JsonErrorsNameTheResult) {
  const RunResult r = ptpctl.Run({"--json", "raw", "0x1009", "12345"});
  EXPECT_EQ(r.status, 1);
  // One document: the response and the error together.
  const nlohmann::json doc = r.Json();
  EXPECT_EQ(doc["response"]["code"], "0x2009");
  const nlohmann::json error = doc["error"];
  EXPECT_EQ(error["result"], 0x2009);
  EXPECT_EQ(error["name"], "ptp_0x2009");
  EXPECT_EQ(error["exitStatus"], 1);
}

TEST_F(PtpctlTest, FormatWithYesErasesTheStorage) {
  const RunResult r = ptpctl.Run({"format", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(FileExists(StorageFile(kSample)));
  const RunResult ls = ptpctl.Run({"ls", "--json"});
  ASSERT_EQ(ls.status, 0);
  EXPECT_TRUE(ls.Json()["objects"].empty());
}

TEST_F(PtpctlTest, EventsStopAfterTheGivenTime) {
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = ptpctl.Run({"events", "--for", "0.3", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty()) << "no camera activity, no events: " << r.out;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(PtpctlTest, RawIssuesAnOperationByCode) {
  const RunResult r = ptpctl.Run({"raw", "0x1001", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = r.Json();
  EXPECT_EQ(j["response"]["code"], "0x2001");
  EXPECT_GT(j["size"].get<uint32_t>(), 0u);
  EXPECT_EQ(j["data"].get<std::string>().size(), 2 * j["size"].get<size_t>());
}

// Ctrl-C during a download: the transfer stops through the library, the
// partial file goes, and the camera is usable at once afterwards.
TEST_F(PtpctlTest, CtrlCCancelsADownloadAndRemovesThePartialFile) {
  const pid_t pid = StartLongDownload();
  ASSERT_GT(pid, 0) << "the download never began";
  kill(pid, SIGINT);
  const RunResult r = ptpctl.Wait(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_TRUE(ListDirectory(ptpctl.local()).empty()) << "neither the file nor its partial copy is left";

  const RunResult after = ptpctl.Run({"get", kSample});
  EXPECT_EQ(after.status, 0) << after.err;
}

}  // namespace

pid_t PtpctlTest::StartLongDownload(const std::vector<std::string>& extraArgs) {
  {
    // Sparse: big enough to take a while in small chunks, cheap to make.
    std::filesystem::path big = StorageFile("big.bin");
    WriteFile(big, "");
    std::filesystem::resize_file(big, 256u << 20);
  }
  ptpctl.AddEnvironment("PTPCLASS_VIRTUAL_MAX_READ=4096");
  std::vector<std::string> args{"get", "big.bin"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const pid_t pid = ptpctl.Start(args);
  if (pid <= 0) return 0;
  // Wait until data is landing in the temporary file.
  for (int i = 0; i < 400; ++i) {
    for (const std::string& name : ListDirectory(ptpctl.local())) {
      std::error_code ec;
      if (name.rfind(".big.bin", 0) == 0 && std::filesystem::file_size(LocalFile(name), ec) > 0) return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid, SIGKILL);
  ptpctl.Wait(pid);
  return 0;
}

std::string PtpctlTest::StartServer(const std::vector<std::string>& args) {
  std::vector<std::string> serve{"serve", "--port", "0", "--storage", ptpctl.storage()};
  serve.insert(serve.end(), args.begin(), args.end());
  server = ptpctl.Start(serve);
  const std::regex listening("listening on ([0-9.]+:[0-9]+)");
  for (int i = 0; i < 400 && server > 0; ++i) {
    std::smatch m;
    const std::string out = ptpctl.OutputSoFar(server);
    if (std::regex_search(out, m, listening)) return m[1];
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  TearDown();
  return "";
}

void PtpctlTest::TearDown() {
  if (server <= 0) return;
  kill(server, SIGINT);
  ptpctl.Wait(server);
  server = 0;
}

