// The words, script names and exit statuses of the transport's connection
// failures, which used to read as a failure mid-transfer.
#include <gtest/gtest.h>

#include "text/result_names.h"
#include "core/tool_error.h"

namespace {

TEST(ResultWords, ConnectionFailuresSayWhatHappened) {
  ptpctl::SetCameraAddress("192.0.2.7:15740");
  struct Case {
    int32_t result;
    const char* words;
    const char* name;
    int status;
  } cases[] = {
      {0x1000B, "the camera is busy with another program", "camera_busy", 5},
      {0x1000C, "the camera refused the connection", "camera_refused", 1},
      {0x1000D, "no camera answers at 192.0.2.7:15740", "no_camera_answers", 4},
      {0x10004, "the connection to the camera could not be made or failed mid-transfer", "transport_link_failure", 1},
      {0x1000E, "USB cameras cannot be reached on this system", "usb_unavailable", 1},
  };
  for (const Case& c : cases) {
    EXPECT_NE(ptpctl::DescribeResult(c.result).find(c.words), std::string::npos) << ptpctl::DescribeResult(c.result);
    try {
      ptpctl::CheckResult(c.result, "opening a session on the camera");
      ADD_FAILURE() << c.name << " was taken for success";
    } catch (const ptpctl::ToolError& e) {
      EXPECT_EQ(ptpctl::ErrorName(e), c.name);
      EXPECT_EQ(ptpctl::ExitStatusOf(e), c.status) << c.name;
      EXPECT_EQ(ptpctl::ErrorJson(e)["result"], c.result);
    }
  }
  ptpctl::SetCameraAddress("");
}

}  // namespace
