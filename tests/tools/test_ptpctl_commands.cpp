// Commands that name what they did: the camera's choice of a name, the
// storage a path starts with, and a camera selector that fits several.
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
  const std::string address = StartServer();
  if (address.empty()) GTEST_SKIP() << "built without the PTP/IP server";
  // One server under two names: two cameras whose names hold "PTP/IP".
  const std::string port = address.substr(address.find(':') + 1);
  ptpctl.AddEnvironment("PTPCLASS_PTPIP_CAMERAS=" + address + ",localhost:" + port);
  const RunResult r = ptpctl.Run({"-c", "PTP/IP", "summary"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("matches 2 cameras"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("localhost:" + port), std::string::npos) << "the matches are listed: " << r.err;
  EXPECT_EQ(ptpctl.Run({"-c", ServedCamera(address), "summary"}).status, 0);
}

}  // namespace
