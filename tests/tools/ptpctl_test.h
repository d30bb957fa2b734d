// The fixture every ptpctl end-to-end test shares: a fresh virtual camera
// storage and local folder per test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "ptpctl_runner.h"

inline constexpr const char* kSample = "DCIM/100VIRT/IMG_0001.JPG";

class PtpctlTest : public ::testing::Test {
 protected:
  // The first run fills a fresh storage folder with the camera's samples.
  void SetUp() override { ASSERT_EQ(ptpctl.Run({"ls"}).status, 0); }

  std::string StorageFile(const std::string& path) const { return ptpctl.storage() + "/" + path; }
  std::string LocalFile(const std::string& path) const { return ptpctl.local() + "/" + path; }

  PtpctlRunner ptpctl;
};
