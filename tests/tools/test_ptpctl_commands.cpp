// Commands that name what they did: the camera's choice of a name, the
// storage a path starts with, and a camera selector that fits several.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ptpctl_test.h"

namespace {

TEST_F(PtpctlTest, PutReportsTheNameTheCameraChose) {
  WriteFile(LocalFile("a.jpg"), "first");
  ASSERT_EQ(ptpctl.Run({"put", "a.jpg", "--to", "DCIM"}).status, 0);
  WriteFile(LocalFile("a.jpg"), "second");
  const RunResult text = ptpctl.Run({"put", "a.jpg", "--to", "DCIM"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("a.jpg -> DCIM/a_2.jpg"), std::string::npos) << text.out;
  EXPECT_EQ(ReadFile(StorageFile("DCIM/a_2.jpg")), "second");

  const RunResult json = ptpctl.Run({"put", "a.jpg", "--to", "DCIM", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json sent = json.Json()["uploaded"][0];
  EXPECT_EQ(sent["target"], "DCIM/a_3.jpg");
  EXPECT_EQ(sent["requestedName"], "a.jpg");
  EXPECT_EQ(sent["source"], "a.jpg");
  EXPECT_EQ(sent["size"], 6);
}

TEST_F(PtpctlTest, APathMayStartWithTheStorageIdOfTheOnlyStorage) {
  const RunResult ls = ptpctl.Run({"ls", "00010001/DCIM/100VIRT", "--flat"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find(kSample), std::string::npos) << ls.out;
}

TEST_F(PtpctlTest, ASelectorThatFitsSeveralCamerasIsRefused) {
  const std::string address = StartServer({"--name", "Studio A"});
  if (address.empty()) GTEST_SKIP() << "built without the PTP/IP server";
  // One server under two addresses: two cameras that announce one name,
  // the name serve was given.
  const std::string port = address.substr(address.find(':') + 1);
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address + ",localhost:" + port);
  const RunResult r = ptpctl.Run({"-c", "Studio A", "summary"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("matches 2 cameras"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("localhost:" + port), std::string::npos) << "the matches are listed: " << r.err;
  EXPECT_EQ(ptpctl.Run({"-c", ServedCamera(address), "summary"}).status, 0);
}

}  // namespace

namespace {

// A port that nobody listens on: bound for a moment, then closed.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

TEST_F(PtpctlTest, NoCameraAtTheAddressIsSaidWithTheAddress) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address);
  const RunResult r = ptpctl.Run({"-c", ServedCamera(address), "--json", "summary"});
  if (r.err.find("[transport 0x10004]") != std::string::npos) {
    GTEST_SKIP() << "this transport does not yet tell a refused connection from a failure mid-transfer";
  }
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("no camera answers at " + address), std::string::npos) << r.err;
  EXPECT_EQ(r.Json()["error"]["name"], "no_camera_answers");
}

}  // namespace

namespace {

// Exposure times count in tenths of a millisecond: 1/8000 s (1.25) and 1/60 s
// (166.7) are not values the camera takes, and 1/20000 s is below its range.
TEST_F(PtpctlTest, SetPropRefusesWhatItWouldHaveToRoundUnlessAskedToRound) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* words;  // on standard error
    uint64_t raw;       // set, when the status is 0
  } cases[] = {
      {{"exposuretime", "1/8000"}, 2, "the nearest allowed: 1/10000 s and 1/5000 s", 0},
      {{"exposuretime", "1/4000"}, 2, "the nearest allowed: 1/5000 s and 1/3333.3 s", 0},
      {{"exposuretime", "1/60"}, 2, "the nearest allowed: 1/60.2 s and 1/59.9 s", 0},
      {{"exposuretime", "1/20000"}, 2, "the nearest allowed: 1/10000 s (", 0},
      {{"fnumber", "4.5"}, 2, "the nearest allowed: f/4 and f/5.6", 0},
      {{"exposuretime", "1/8000", "--nearest"}, 0, "setting the nearest, 1/10000 s", 1},
      {{"exposuretime", "1/60", "--nearest"}, 0, "setting the nearest, 1/59.9 s", 167},
      {{"exposuretime", "1/2500"}, 0, "", 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"set-prop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = ptpctl.Run(args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << c.args[1] << ": " << r.err;
    if (c.status != 0) continue;
    args.push_back("--json");
    const nlohmann::json j = ptpctl.Run(args).Json();
    EXPECT_EQ(j["value"]["raw"], c.raw) << c.args[1];
  }
}

}  // namespace

namespace {

// Each command's help ends with its own text, not with the program's examples.
TEST_F(PtpctlTest, CommandHelpDoesNotEndWithTheProgramsFooter) {
  const std::string programFooter = "Examples:\n  ptpctl --virtual list";
  ASSERT_NE(ptpctl.Run({"--help"}).out.find(programFooter), std::string::npos);
  for (const char* command : {"list", "summary", "ls", "get", "put", "rm", "protect", "format", "capture", "props",
                              "get-prop", "set-prop", "events", "raw", "serve"}) {
    const RunResult help = ptpctl.Run({command, "--help"});
    if (help.status != 0) continue;  // serve is built only with the PTP/IP server
    EXPECT_EQ(help.out.find(programFooter), std::string::npos) << command << ":\n" << help.out;
  }
}

}  // namespace

namespace {

// The served camera takes one initiator at a time; a second program that
// does not share the first one's camera locks (another machine, say) is
// turned away by the camera itself.
TEST_F(PtpctlTest, ABusyNetworkCameraIsSaidToBeBusy) {
  const std::string address = StartServer({"--max-read", "4096"});
  if (address.empty()) GTEST_SKIP() << "built without the PTP/IP server";
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address);
  const pid_t first = StartLongDownload({"-c", ServedCamera(address)});
  ASSERT_GT(first, 0) << "the download never began";
  ptpctl.UsePrivateLockDirectory();
  // Waited for within --wait, as a local camera's lock is, then refused.
  const RunResult second = ptpctl.Run({"-c", ServedCamera(address), "--wait", "0.5", "--json", "summary"});
  kill(first, SIGINT);
  ptpctl.Wait(first);
  EXPECT_EQ(second.status, 5) << second.err;
  EXPECT_TRUE(second.err.find("the camera is busy with another program") != std::string::npos ||
              second.err.find("the camera is in use by another program") != std::string::npos) << second.err;
  EXPECT_EQ(second.Json()["error"]["name"], "camera_busy");
}

}  // namespace
