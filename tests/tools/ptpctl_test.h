// The fixture every ptpctl end-to-end test shares: a fresh virtual camera
// storage and local folder per test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptpctl_runner.h"

inline constexpr const char* kSample = "DCIM/100VIRT/IMG_0001.JPG";

class PtpctlTest : public ::testing::Test {
 protected:
  // The first run fills a fresh storage folder with the camera's samples.
  void SetUp() override { ASSERT_EQ(ptpctl.Run({"ls"}).status, 0); }

  std::string StorageFile(const std::string& path) const { return ptpctl.storage() + "/" + path; }
  std::string LocalFile(const std::string& path) const { return ptpctl.local() + "/" + path; }
  // Starts `get big.bin` on a 256 MiB object read in small chunks and
  // returns once its data are landing in the partial file; 0 when they never do.
  pid_t StartLongDownload(const std::vector<std::string>& extraArgs = {});
  // Serves the virtual camera's storage over PTP/IP on a free port with
  // `ptpctl serve ARGS`: returns the address ("127.0.0.1:PORT"), or "" when
  // this build has no serve command. Runs see it once PTPCLASS_PTPIP_CAMERAS
  // names it.
  std::string StartServer(const std::vector<std::string>& args = {});
  // The PTP/IP camera's selector for --camera.
  static std::string ServedCamera(const std::string& address) { return "ptpip\\" + address; }
  void TearDown() override;

  pid_t server = 0;

  PtpctlRunner ptpctl;
};
