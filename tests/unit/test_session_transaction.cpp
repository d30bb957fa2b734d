// The transaction engine and the session table, against a transport stub.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fakes/fake_transport.h"
#include "frame/library_state.h"
#include "platform/fault_injection.h"
#include "session/no_data_operation.h"
#include "session/session_record.h"
#include "session/transaction.h"

namespace ptpclass {
namespace {

struct Sent {
  uint32_t device;
  fake::CommandHeader header;
  uint32_t commandSize;
  uint32_t capacity;
};
std::vector<Sent> sent;
int32_t nextResult = 0;
uint32_t lieReceived = 0;

int32_t PTPCLASS_STDCALL StubSend(uint32_t device, PtpCommandBlock* command, uint32_t commandSize,
                 PtpResponseBlock* response, uint32_t capacity, uint32_t* received) {
  PtpCommandBlock wire;
  std::memcpy(&wire, command, sizeof wire);
  Sent s{device, fake::CommandHeader::From(wire), commandSize, capacity};
  sent.push_back(s);
  response->params[0] = 0x1234;
  *received = lieReceived != 0 ? lieReceived : kResponseHeaderSize;
  return nextResult;
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sent.clear();
    nextResult = 0;
    lieReceived = 0;
    state.sessions = new SessionTable;
    state.companions.fnSendCommand = StubSend;
    SessionRecord record{};
    record.sessionId = 9;
    record.deviceHandle = 0x100;
    std::strcpy(record.lockName, "Global\\HALDORIM_UnitTransaction");
    record.maxReadSize = record.maxWriteSize = 3072;
    record.lockHandle = lock = platform::OpenNamedLock(record.lockName);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(state.sessions->Append(record));
  }
  void TearDown() override {
    SessionRecord record{};
    while (uint32_t h = state.sessions->FirstHandle()) {
      state.sessions->Find(h, &record);
      state.sessions->RemoveHandle(h);
    }
    platform::testing::FailLockCalls(0, 0);
    platform::CloseNamedLock(lock);
    delete state.sessions;
  }
  // Any slot whose prelude is the plain locked transaction.
  static constexpr Slot kAnyLockedSlot = Slot::kVendorOp9003;
  LibraryState state;
  platform::NamedLock* lock = nullptr;
};

TEST_F(TransactionTest, StampsIdsAndPassesHeaderSizes) {
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 99;
  command.opcode = 0x1001;
  ASSERT_EQ(RunTransaction(state, 0x100, &command, 0, &response, 0, &received), 0);
  ASSERT_EQ(RunTransaction(state, 0x100, &command, 12, &response, 4096, &received), 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header.sessionId, 9u);
  EXPECT_EQ(sent[0].header.transactionId, 0u);
  EXPECT_EQ(sent[0].commandSize, 38u);
  EXPECT_EQ(sent[0].capacity, 30u);
  EXPECT_EQ(sent[1].header.transactionId, 1u);
  EXPECT_EQ(sent[1].commandSize, 50u);
  EXPECT_EQ(sent[1].capacity, 4126u);
}

TEST_F(TransactionTest, FailedTransactionStillUsesUpItsId) {
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 0;
  nextResult = 0x2002;
  EXPECT_EQ(RunTransaction(state, 0x100, &command, 0, &response, 0, &received), 0x2002);
  nextResult = 0;
  EXPECT_EQ(RunTransaction(state, 0x100, &command, 0, &response, 0, &received), 0);
  EXPECT_EQ(sent[1].header.transactionId, 1u);
}

TEST_F(TransactionTest, IdWrapsFromMaxToOne) {
  state.sessions->With(0x100, [](SessionRecord& r) { r.transactionId = 0xFFFFFFFF; });
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 0;
  RunTransaction(state, 0x100, &command, 0, &response, 0, &received);
  RunTransaction(state, 0x100, &command, 0, &response, 0, &received);
  EXPECT_EQ(sent[0].header.transactionId, 0xFFFFFFFFu);
  EXPECT_EQ(sent[1].header.transactionId, 1u);
}

TEST_F(TransactionTest, ReceivedCountNeverBelievedPastCapacity) {
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 0;
  lieReceived = 1u << 30;
  RunTransaction(state, 0x100, &command, 0, &response, 16, &received);
  EXPECT_EQ(received, 46u);
}

TEST_F(TransactionTest, UnknownHandleTouchesNothing) {
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 0;
  EXPECT_EQ(RunTransaction(state, 0x555, &command, 0, &response, 0, &received), 96);
  EXPECT_EQ(
      RunLockedTransaction(state, kAnyLockedSlot, 0x555, &command, 0, &response, 0, &received), 96);
  EXPECT_EQ(RunLockedTransaction(state, kAnyLockedSlot, 0, &command, 0, &response, 0, &received),
            96);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TransactionTest, LockedFormChecksInOrder) {
  PtpCommandBlock command{};
  PtpResponseBlock response{};
  uint32_t received = 0;
  state.companions.fnSendCommand = nullptr;
  EXPECT_EQ(RunLockedTransaction(state, kAnyLockedSlot, 0, &command, 0, &response, 0, &received),
            96);
  EXPECT_EQ(
      RunLockedTransaction(state, kAnyLockedSlot, 0x100, &command, 0, &response, 0, &received), 7);
}

TEST_F(TransactionTest, LockFailuresAndReleaseRule) {
  uint32_t params[5] = {};
  // Acquire fails: 2 and no traffic.
  platform::testing::FailLockCalls(1, 0);
  EXPECT_EQ(RunNoDataOperation(state, kAnyLockedSlot, 0x100, 0x1002, {1}, params), 2);
  EXPECT_TRUE(sent.empty());
  // Release fails after success: 2; after a transport error: the error.
  // A failed release leaves the lock held; the test frees it by hand.
  platform::testing::FailLockCalls(0, 1);
  EXPECT_EQ(RunNoDataOperation(state, kAnyLockedSlot, 0x100, 0x1003, {}, params), 2);
  EXPECT_EQ(platform::ReleaseNamedLock(lock), 0);
  platform::testing::FailLockCalls(0, 1);
  nextResult = 0x2019;
  EXPECT_EQ(RunNoDataOperation(state, kAnyLockedSlot, 0x100, 0x1003, {}, params), 0x2019);
  EXPECT_EQ(platform::ReleaseNamedLock(lock), 0);
  platform::testing::FailLockCalls(0, 0);
  nextResult = 0;
  EXPECT_EQ(RunNoDataOperation(state, kAnyLockedSlot, 0x100, 0x1003, {}, params), 0);
}

#if !defined(_WIN32)  // signals that end a wait are the POSIX hosts'
void IgnoreSignal(int) {}

// Another user holds the camera: a signal whose handler does not restart
// system calls (a Ctrl-C handler, say) ends the wait with "lock not
// obtained", and the camera is not touched.
TEST_F(TransactionTest, InterruptedLockWaitReturnsLockNotObtained) {
  platform::NamedLock* other = platform::OpenNamedLock("Global\\HALDORIM_UnitTransaction");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(platform::AcquireNamedLock(other), 0);
  struct sigaction action {}, previous {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);

  std::atomic<int32_t> result{-1};
  std::atomic<bool> done{false};
  std::thread caller([&] {
    PtpCommandBlock command{};
    PtpResponseBlock response{};
    uint32_t received = 0;
    result =
        RunLockedTransaction(state, kAnyLockedSlot, 0x100, &command, 0, &response, 0, &received);
    done = true;
  });
  // Repeated, since one signal could come before the wait has begun.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < end) {
    pthread_kill(caller.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(done.load()) << "the wait was not interrupted";
  platform::ReleaseNamedLock(other);
  caller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  platform::CloseNamedLock(other);
  EXPECT_EQ(result.load(), 2);
  EXPECT_TRUE(sent.empty());
}
#endif

TEST_F(TransactionTest, NoDataOperationFillsBlocks) {
  uint32_t params[5] = {};
  EXPECT_EQ(RunNoDataOperation(state, kAnyLockedSlot, 0x100, 0x101B, {1, 2, 3, 4, 5}, params), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header.opcode, 0x101B);
  EXPECT_EQ(sent[0].header.paramCount, 5u);
  EXPECT_EQ(sent[0].header.params[4], 5u);
  EXPECT_EQ(sent[0].header.nextPhase, 5u);
  EXPECT_EQ(sent[0].commandSize, 38u);
  EXPECT_EQ(sent[0].capacity, 30u);
  EXPECT_EQ(params[0], 0x1234u);
}

TEST(SessionTable, FindReturnsFirstMatchAndHandlesMissingRecords) {
  SessionTable table;
  SessionRecord a{}, b{}, copy{};
  a.deviceHandle = b.deviceHandle = 5;
  a.sessionId = 1;
  b.sessionId = 2;
  EXPECT_EQ(table.Find(5, &copy), -1);
  ASSERT_TRUE(table.Append(a));
  ASSERT_TRUE(table.Append(b));
  EXPECT_EQ(table.Find(5, &copy), 0);
  EXPECT_EQ(copy.sessionId, 1u);
  EXPECT_EQ(table.AdvanceTransactionId(2), -1);
  EXPECT_EQ(table.AdvanceTransactionId(-1), -1);
}

}  // namespace
}  // namespace ptpclass
