// The prelude table: the slots whose orders differ say so in the error that
// wins, and every lock a prelude takes is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/library_state.h"
#include "platform/fault_injection.h"
#include "session/operation_scope.h"
#include "session/session_record.h"

namespace ptpclass {
namespace {

int32_t PTPCLASS_STDCALL NeverSent(uint32_t, PtpCommandBlock*, uint32_t, PtpResponseBlock*,
                                   uint32_t, uint32_t*) {
  return 0;
}

int32_t PTPCLASS_STDCALL ObjectList(uint32_t, uintptr_t) { return 0; }
int32_t PTPCLASS_STDCALL FunctionMapCount(uint32_t, uint32_t*) { return 0; }
int32_t PTPCLASS_STDCALL WriteSetting(uint32_t, uint32_t, const void*) { return 0; }
constexpr uint32_t kDevice = 0x100;
constexpr uint32_t kUnknown = 0x555;

class PreludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name per test: under Wine the tests' processes share named objects.
    lockName = std::string("Global\\HALDORIM_UnitPrelude") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    SessionRecord record{};
    record.deviceHandle = kDevice;
    record.maxWriteSize = 100;
    std::strcpy(record.lockName, lockName.c_str());
    record.lockHandle = lock = platform::OpenNamedLock(lockName.c_str());
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(table.Append(record));
  }
  void TearDown() override {
    table.RemoveHandle(kDevice);
    table.EndLease(lock);  // the use Append counted
  }
  int32_t Status(Slot slot, const PreludeCall& call) {
    return OperationScope(state, slot, call).status();
  }

  std::string lockName;
  SessionTable table;
  platform::NamedLock* lock = nullptr;
  LibraryState state;
};

TEST_F(PreludeTest, EachSlotKeepsItsOwnOrder) {
  struct Case {
    const char* what;
    Slot slot;
    PreludeCall call;
    bool table;
    bool loaded;  // the functions the slot needs
    int32_t expected;
  };
  const Case cases[] = {
      {"the usual: arguments first", Slot::kGetDeviceInfo,
       {.device = kDevice, .argumentsValid = false}, true, false, kBadArgument},
      {"the usual: function before session", Slot::kGetDeviceInfo, {.device = kUnknown}, true,
       false, kNotLoaded},
      {"storage IDs: session before function", Slot::kGetStorageIDs, {.device = kUnknown}, true,
       false, kBadArgument},
      {"storage IDs: no table", Slot::kGetStorageIDs, {.device = kDevice}, false, false,
       kNoMemory},
      {"the usual: no table", Slot::kGetDeviceInfo, {.device = kDevice}, false, true, kNoMemory},
      {"locked transaction: no table", Slot::kVendorOp9003, {.device = kDevice}, false, true,
       kBadArgument},
      {"object list: no table", Slot::kGetObjectListStatus, {.device = kDevice}, false, true,
       kBadArgument},
      {"camera data: function before arguments", Slot::kEnumCamModelName,
       {.argumentsValid = false}, false, false, kNotLoaded},
      {"model data required and missing", Slot::kGetDevicePropDesc,
       {.device = kDevice, .requireModelData = true}, true, true, kNotLoaded},
      {"model data not required", Slot::kGetDevicePropDesc, {.device = kUnknown}, true, true,
       kBadArgument},
      {"forward without lock: no lookup", Slot::kGetFunctionMapNum,
       {.device = kUnknown, .takeLock = false}, true, true, kOk},
      {"forward with lock: unknown session", Slot::kGetFunctionMapNum, {.device = kUnknown},
       true, true, kBadArgument},
      {"forward: function first", Slot::kReadSetting, {.device = kUnknown}, true, false,
       kNotLoaded},
      {"forward that always locks: no table", Slot::kWriteSetting,
       {.device = kDevice, .takeLock = false}, false, true, kNoMemory},
      {"value read without lock: still looked up", Slot::kReadDevicePropValue,
       {.device = kUnknown, .takeLock = false}, true, true, kBadArgument},
      {"nothing to check", Slot::kGetDataTypeSizes, {}, false, false, kOk},
  };
  for (const Case& c : cases) {
    state.sessions = c.table ? &table : nullptr;
    Companions& f = state.companions;
    f.fnSendCommand = c.loaded ? NeverSent : nullptr;
    f.fnGetObjectListStatus = c.loaded ? ObjectList : nullptr;
    f.fnGetFunctionMapNum = c.loaded ? FunctionMapCount : nullptr;
    f.fnWriteSetting = c.loaded ? WriteSetting : nullptr;
    EXPECT_EQ(Status(c.slot, c.call), c.expected) << c.what;
    EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName.c_str())) << c.what;
  }
  state.sessions = nullptr;
}

TEST_F(PreludeTest, TheRecordCheckRunsBeforeTheLock) {
  state.sessions = &table;
  state.companions.fnSendCommand = NeverSent;
  const uint32_t sizes[] = {100, 101};
  auto fits = [](const SessionRecord& record, const void* size) {
    return *static_cast<const uint32_t*>(size) <= record.maxWriteSize;
  };
  {
    OperationScope scope(state, Slot::kSendObject,
                         {.device = kDevice, .recordCheck = fits, .recordContext = &sizes[0]});
    EXPECT_EQ(scope.status(), kOk);
    EXPECT_FALSE(platform::testing::NamedLockIsFree(lockName.c_str()));  // held for the body
  }
  EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName.c_str()));  // and given back at the end
  EXPECT_EQ(Status(Slot::kSendObject,
                   {.device = kDevice, .recordCheck = fits, .recordContext = &sizes[1]}),
            kBadArgument);
  EXPECT_TRUE(platform::testing::NamedLockIsFree(lockName.c_str()));
  state.sessions = nullptr;
}

}  // namespace
}  // namespace ptpclass
