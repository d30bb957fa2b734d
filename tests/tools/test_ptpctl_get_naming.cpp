// get's naming and selection: --filename patterns, numbered clashes, the
// capture time on disk, --new across runs, -o - and several cameras.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "ptpctl_runner.h"

namespace {

// Serves both as the path the camera lists and, through StorageFile, as the path of the same file
// under the storage directory.
constexpr const char* kSample = "DCIM/100VIRT/IMG_0001.JPG";

// GoogleTest builds a new fixture for each test, so each test has its own runner, while the runs
// within one test share that runner's folders and history.
class GetNamingTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(ptpctl.Run({"ls"}).status, 0); }
  std::string StorageFile(const std::string& path) const { return ptpctl.storage() + "/" + path; }
  std::string LocalFile(const std::string& path) const { return ptpctl.local() + "/" + path; }
  // Takes the target paths in the order they were reported, which the tests compare. The run needs
  // --json and a "downloaded" key, as the const document cannot add a missing one.
  std::vector<std::string> Downloaded(const RunResult& r) const {
    std::vector<std::string> paths;
    const nlohmann::json doc = r.Json();
    for (const nlohmann::json& d : doc["downloaded"]) paths.push_back(d["target"]);
    return paths;
  }
  PtpctlRunner ptpctl;
};

TEST_F(GetNamingTest, PatternsNameFilesByCaptureDateAndNumberClashes) {
  const RunResult ls = ptpctl.Run({"--json", "ls"});
  ASSERT_EQ(ls.status, 0);
  std::string captured;
  const nlohmann::json listing = ls.Json();
  for (const nlohmann::json& o : listing["objects"])
    if (o["path"] == kSample) captured = o["captured"];
  // Also stops the test when the sample was not listed: captured would then be empty and substr(5,
  // 2) would throw.
  ASSERT_EQ(captured.size(), 20u) << ls.out;  // 2026-12-24T09:10:48Z
  // Skips the dashes at 4 and 7, so 2026-12-24T09:10:48Z gives 20261224. All three pictures are
  // expected under this one day.
  const std::string day = captured.substr(0, 4) + captured.substr(5, 2) + captured.substr(8, 2);

  // For the first picture %3n gives 001, %f gives IMG_0001 and %C gives JPG.
  const RunResult r = ptpctl.Run({"--json", "get", "--all", "-o", "out", "--filename", "%Y%m%d/%3n-%f.%C"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Downloaded(r), (std::vector<std::string>{"out/" + day + "/001-IMG_0001.JPG", "out/" + day + "/002-IMG_0002.JPG",
                                                    "out/" + day + "/003-IMG_0003.JPG"}));
  // The file carries the capture time, not the download time.
  struct stat st{};
  ASSERT_EQ(stat(LocalFile("out/" + day + "/001-IMG_0001.JPG").c_str(), &st), 0);
  std::tm tm{};
  strptime(captured.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  // timegm reads the fields as UTC, as the trailing Z demands; mktime would shift them by the
  // local time zone.
  EXPECT_EQ(st.st_mtime, timegm(&tm));

  // The same names again: numbered, never replaced, unless forced.
  const RunResult again = ptpctl.Run({"--json", "get", kSample, "-o", "out", "--filename", "%Y%m%d/001-%f.%C"});
  // This pattern spells out 001, so it yields the first run's name whatever the counter says. The
  // number goes before the extension.
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Downloaded(again), (std::vector<std::string>{"out/" + day + "/001-IMG_0001_2.JPG"}));
  const RunResult forced = ptpctl.Run({"--json", "get", kSample, "-o", "out", "--filename", "%Y%m%d/001-%f.%C", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Downloaded(forced), (std::vector<std::string>{"out/" + day + "/001-IMG_0001.JPG"}));

  EXPECT_EQ(ptpctl.Run({"get", kSample, "--filename", "%q"}).status, 2);
}

// The runs build on one history, so their order matters; each writes to another folder, so files
// already on disk cannot explain a skip.
TEST_F(GetNamingTest, NewSkipsWhatWasDownloadedBeforeAcrossRuns) {
  const RunResult first = ptpctl.Run({"--json", "get", "--all", "--new", "-o", "a"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Downloaded(first).size(), 3u);
  // Another folder, another session: still nothing new.
  const RunResult second = ptpctl.Run({"--json", "get", "--all", "--new", "-o", "b"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(Downloaded(second).empty()) << second.out;
  EXPECT_FALSE(FileExists(LocalFile("b")));

  // A picture taken since, and a file replaced under an old name, are new.
  ASSERT_EQ(ptpctl.Run({"capture"}).status, 0);
  WriteFile(StorageFile("DCIM/100VIRT/IMG_0002.JPG"), "a different picture");
  const RunResult third = ptpctl.Run({"--json", "get", "--all", "--new", "-o", "c"});
  ASSERT_EQ(third.status, 0) << third.err;
  // IMG_0004 is the new capture; IMG_0001 and IMG_0003 are unchanged and stay skipped.
  EXPECT_EQ(Downloaded(third), (std::vector<std::string>{"c/DCIM/100VIRT/IMG_0002.JPG", "c/DCIM/100VIRT/IMG_0004.JPG"}));

  // A damaged history stops the command rather than download everything again.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ptpctl.local() + "/../.local/state/ptpctl")) {
    // Overwrites every file found, so the test need not know the history's file name.
    if (entry.is_regular_file()) WriteFile(entry.path().string(), "{not json");
  }
  const RunResult damaged = ptpctl.Run({"get", "--all", "--new", "-o", "d"});
  EXPECT_EQ(damaged.status, 3);
  EXPECT_NE(damaged.err.find("not a download history"), std::string::npos) << damaged.err;
}

TEST_F(GetNamingTest, StdoutCarriesExactlyOneFile) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get", kSample, "-o", "-"},
                                               std::vector<std::string>{"get", kSample, "--stdout"}}) {
    const RunResult r = ptpctl.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares every byte, so a single message mixed into standard output would fail. EXPECT_TRUE
    // keeps the picture's bytes out of the failure text.
    EXPECT_TRUE(r.out == ReadFile(StorageFile(kSample))) << args.back();
  }
  const RunResult folder = ptpctl.Run({"get", "DCIM", "-o", "-"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("one file"), std::string::npos) << folder.err;
  EXPECT_TRUE(folder.out.empty());
}

}  // namespace
