#include <gtest/gtest.h>

#include <string>

#include "ptpcore/code_names.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace {

// A code's constant and its readable name say the same thing.
TEST(CodeNames, ConstantsAndNamesAgree) {
  struct Case {
    const char* (*lookup)(uint16_t);
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {ptpcore::OperationName, ptpcore::op::kGetDeviceInfo, "GetDeviceInfo"},
      {ptpcore::OperationName, ptpcore::op::kReadObjectChunk, "ReadObjectChunk"},
      {ptpcore::OperationName, ptpcore::op::kWriteObjectChunk, "WriteObjectChunk"},
      {ptpcore::OperationName, ptpcore::op::kGetViewfinderFrame, "GetViewfinderFrame"},
      {ptpcore::ResponseName, ptpcore::rc::kOK, "OK"},
      {ptpcore::ResponseName, ptpcore::rc::kTransactionCancelled, "TransactionCancelled"},
      {ptpcore::EventName, ptpcore::ev::kCaptureComplete, "CaptureComplete"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.lookup(c.code), nullptr) << c.name;
    EXPECT_STREQ(c.lookup(c.code), c.name);
  }
}

TEST(CodeNames, UnknownCodesHaveNoNameAndNamesFindCodesInAnyCase) {
  EXPECT_EQ(ptpcore::OperationName(0x9001), nullptr);
  EXPECT_EQ(ptpcore::ResponseName(0x2FFF), nullptr);
  EXPECT_EQ(ptpcore::EventName(0x1001), nullptr);
  EXPECT_EQ(ptpcore::FormatName(0x1234), nullptr);
  EXPECT_STREQ(ptpcore::FormatName(0x3001), "folder");
  EXPECT_EQ(ptpcore::OperationCode("getdeviceinfo"), ptpcore::op::kGetDeviceInfo);
  EXPECT_EQ(ptpcore::OperationCode("READOBJECTCHUNK"), ptpcore::op::kReadObjectChunk);
  EXPECT_EQ(ptpcore::OperationCode("GetDeviceInf"), 0);
  EXPECT_EQ(ptpcore::OperationCode(""), 0);
}

}  // namespace
