// Downloads that end early: signals, stale partial files from a killed run,
// a full disk (a file-size limit stands in for it) and a camera that ends an
// idle transfer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "ptpctl_test.h"

namespace {

TEST_F(PtpctlTest, TermAndHangupCancelLikeCtrlC) {
  struct Case {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    const pid_t pid = StartLongDownload();
    ASSERT_GT(pid, 0) << "the download never began";
    kill(pid, c.signal);
    const RunResult r = ptpctl.Wait(pid);
    EXPECT_EQ(r.status, c.status) << strsignal(c.signal) << ": " << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_TRUE(ListDirectory(ptpctl.local()).empty()) << strsignal(c.signal) << ": no partial file is left";
  }
}

TEST_F(PtpctlTest, StalePartialFilesOfItsOwnGoAtTheNextDownload) {
  // Written an hour ago, as by a run that was killed then.
  auto leftAnHourAgo = [&](const std::string& name, const std::string& bytes) {
    WriteFile(LocalFile(name), bytes);
    std::filesystem::last_write_time(LocalFile(name),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  leftAnHourAgo(".IMG_0009.JPG.ptpctl-a1B2c3", "left by a killed run");
  leftAnHourAgo(".notes.txt.ptpctl-tmp", "not of ptpctl's naming");
  leftAnHourAgo("IMG_0009.JPG.ptpctl-a1B2c3", "not hidden: a user's file");
  // One that a running ptpctl is still writing holds its lock; one made a
  // moment ago may not have taken it yet.
  leftAnHourAgo(".IMG_0002.JPG.ptpctl-Zz9Yy8", "in progress, stalled");
  WriteFile(LocalFile(".IMG_0003.JPG.ptpctl-Qq1Ww2"), "just made");
  const int fd = open(LocalFile(".IMG_0002.JPG.ptpctl-Zz9Yy8").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);

  const RunResult get = ptpctl.Run({"get", kSample});
  close(fd);
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_FALSE(FileExists(LocalFile(".IMG_0009.JPG.ptpctl-a1B2c3")));
  for (const char* kept : {".notes.txt.ptpctl-tmp", "IMG_0009.JPG.ptpctl-a1B2c3", ".IMG_0002.JPG.ptpctl-Zz9Yy8",
                           ".IMG_0003.JPG.ptpctl-Qq1Ww2", "IMG_0001.JPG"}) {
    EXPECT_TRUE(FileExists(LocalFile(kept))) << kept;
  }
}

// 16 KiB stops IMG_0002 (18 KiB) but not IMG_0001 and IMG_0003 after it.
TEST_F(PtpctlTest, AFullDiskFailsOnlyTheFilesThatDoNotFit) {
  ptpctl.SetFileSizeLimit(16 * 1024);
  const RunResult text = ptpctl.Run({"get", "DCIM"});
  EXPECT_EQ(text.status, 3) << text.err;
  EXPECT_NE(text.err.find("File too large"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("not downloaded"), std::string::npos) << text.err;
  EXPECT_TRUE(FileExists(LocalFile("DCIM/100VIRT/IMG_0001.JPG")));
  EXPECT_TRUE(FileExists(LocalFile("DCIM/100VIRT/IMG_0003.JPG")));
  EXPECT_EQ(ListDirectory(LocalFile("DCIM/100VIRT")).size(), 2u) << "no partial file of IMG_0002 is left";

  const RunResult json = ptpctl.Run({"get", "DCIM", "-o", "again", "--json"});
  EXPECT_EQ(json.status, 3);
  const nlohmann::json doc = json.Json();
  EXPECT_EQ(doc["downloaded"].size(), 2u);
  ASSERT_EQ(doc["failed"].size(), 1u) << json.out;
  EXPECT_EQ(doc["failed"][0]["source"], "DCIM/100VIRT/IMG_0002.JPG");
  EXPECT_EQ(doc["failed"][0]["error"]["name"], "local_write_failed");
  EXPECT_FALSE(doc["failed"][0]["error"].contains("result")) << "ptpctl's own codes stay inside";
  EXPECT_EQ(doc["error"]["exitStatus"], 3);
}

// The process is stopped (Ctrl-Z) longer than the camera keeps a chunked
// read open; when it resumes the camera refuses the next chunk. The camera
// is served over PTP/IP so that its clock runs while ptpctl is stopped.
TEST_F(PtpctlTest, AReadTheCameraEndedWhileIdleIsNamed) {
  const std::string address = StartServer({"--max-read", "4096", "--chunk-idle-timeout", "0.2"});
  if (address.empty()) GTEST_SKIP() << "built without the PTP/IP server";
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address);
  const pid_t pid = StartLongDownload({"-c", ServedCamera(address)});
  ASSERT_GT(pid, 0) << "the download never began";
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  kill(pid, SIGCONT);
  const RunResult r = ptpctl.Wait(pid);
  EXPECT_EQ(r.status, 1) << r.err;
  std::smatch idle;
  ASSERT_TRUE(std::regex_search(r.err, idle, std::regex("the camera ended the transfer after ([0-9.]+) s idle")))
      << r.err;
  EXPECT_GE(std::stod(idle[1]), 1.0) << "the pause, not the moments after it";
  EXPECT_EQ(r.err.find("0x201D"), std::string::npos) << r.err;
}

TEST_F(PtpctlTest, AThumbnailThatIsNotThereIsSaid) {
  WriteFile(StorageFile("notes.txt"), "n");
  const RunResult one = ptpctl.Run({"get", "notes.txt", "--thumbnail-only"});
  EXPECT_EQ(one.status, 4) << one.err;
  EXPECT_NE(one.err.find("notes.txt has no thumbnail"), std::string::npos) << one.err;

  const RunResult all = ptpctl.Run({"get", "--all", "--thumbnail-only", "--json"});
  EXPECT_EQ(all.status, 0) << all.err;
  const nlohmann::json doc = all.Json();
  EXPECT_EQ(doc["downloaded"].size(), 3u);
  ASSERT_EQ(doc["skipped"].size(), 1u) << all.out;
  EXPECT_EQ(doc["skipped"][0]["source"], "notes.txt");
  EXPECT_EQ(doc["skipped"][0]["reason"], "no thumbnail");
}

}  // namespace
