// The host layer's failure points: a chosen call fails once, as the system
// would have failed it, and every call is counted.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/files.h"
#include "host/host_faults.h"
#include "host/sockets.h"
#include "host_test_folder.h"

namespace {

using hosttest::ScratchFolder;

// Checks the host layer by making one numbered call fail and watching how the operation around it
// copes. SaveFile supplies a four-call operation that is first counted, then rerun with each call
// failing in turn. The socket test does the same for connect, send and recv over a loopback pair.
// The armed fault outlives a test body, so this guard clears it on scope exit, including when an
// ASSERT returns early.
struct ClearedFaults {
  ~ClearedFaults() { host::testing::ClearHostFaults(); }
};

// Saves a file the way the tools do: a unique name, written, synced, renamed.
bool SaveFile(const ScratchFolder& scratch) {
  std::string temp;
  host::File f = host::CreateUniqueFile(scratch / ".save-", &temp);
  if (!f.valid()) return false;
  // The chain stops at the first failure, so a call's number tells which step failed. The cleanup
  // below is one more counted call.
  const bool written = f.WriteAll("abc", 3) && f.Sync() && host::Rename(temp, scratch / "saved");
  if (!written) host::RemoveFile(temp);
  return written;
}

TEST(HostFaults, EachCallOfAnOperationFailsInTurnWithItsOwnError) {
  ClearedFaults cleared;
  ScratchFolder scratch;
  // With -1 no call fails, but the calls are still counted.
  host::testing::FailHostCall(-1);
  ASSERT_TRUE(SaveFile(scratch));
  const int64_t calls = host::testing::HostCallsCounted();
  ASSERT_EQ(calls, 4) << "create, write, sync, rename";
  EXPECT_EQ(host::testing::FailedHostCall(), "");
#ifndef _WIN32
  // Indexed by call number, so the order must match the steps of SaveFile.
  const struct {
    const char* call;
    int error;
  } expected[] = {{"create", ENOSPC}, {"write", ENOSPC}, {"sync", EIO}, {"rename", EIO}};
  for (int64_t n = 0; n < calls; ++n) {
    // Must come before the fault is armed, or this removal would itself be call 0. Without it, the
    // file from the first save would show up in the entry count.
    host::RemoveFile(scratch / "saved");
    host::testing::FailHostCall(n);
    errno = 0;
    EXPECT_FALSE(SaveFile(scratch)) << n;
    // Kept at once, since later calls may overwrite errno.
    const int error = errno;
    EXPECT_EQ(host::testing::FailedHostCall(), expected[n].call);
    // The cleanup after the failure is not failed again: the fault is once.
    EXPECT_EQ(host::testing::HostCallsCounted(), n + (n == 0 ? 1 : 2)) << n;
    if (n < 2) {
      EXPECT_EQ(error, expected[n].error) << n;
    }
    host::testing::ClearHostFaults();
    size_t entries = 0;
    host::Folder::Open(scratch.path()).List([&](const std::string&, const host::EntryInfo&) { ++entries; });
    EXPECT_EQ(entries, 0u) << "nothing half made with call " << n << " failing";
  }
#endif
  host::testing::ClearHostFaults();
  EXPECT_TRUE(SaveFile(scratch));
}

#ifndef _WIN32
TEST(HostFaults, SocketCallsFailAsThePeerOrTheSystemWould) {
  ClearedFaults cleared;
  std::string error;
  const host::SocketId listener = host::ListenTcp("127.0.0.1", 0, &error);
  ASSERT_NE(listener, host::kNoSocket) << error;
  const uint16_t port = host::LocalPort(listener);

  // Armed after the listener is up, so connect is call 0 and the refusal comes from the fault, not
  // from a missing peer.
  host::testing::FailHostCall(0);
  EXPECT_EQ(host::ConnectTcp("127.0.0.1", port, 1000, &error), host::kNoSocket);
  EXPECT_EQ(host::testing::FailedHostCall(), "connect");
  EXPECT_NE(error.find("refused"), std::string::npos) << error;

  host::testing::ClearHostFaults();
  const host::SocketId client = host::ConnectTcp("127.0.0.1", port, 1000, &error);
  ASSERT_NE(client, host::kNoSocket) << error;
  ASSERT_EQ(host::WaitSocket(listener, false, 1000), host::WaitResult::kReady);
  std::string peer;
  const host::SocketId server = host::Accept(listener, &peer);
  ASSERT_NE(server, host::kNoSocket);

  char byte = 'x';
  size_t moved = 0;
  const host::IoSlice slice{&byte, 1};
  host::testing::FailHostCall(0);
  EXPECT_EQ(host::SendSome(client, &slice, 1, false, &moved), host::NetResult::kClosed);
  EXPECT_EQ(errno, ECONNRESET);
  // This byte does go out, and is the one received at the end.
  EXPECT_EQ(host::SendSome(client, &slice, 1, false, &moved), host::NetResult::kOk) << "once";
  host::testing::FailHostCall(0);
  EXPECT_EQ(host::RecvSome(server, &byte, 1, &moved), host::NetResult::kClosed);
  EXPECT_EQ(host::testing::FailedHostCall(), "recv");
  // The failed recv took nothing from the socket, so the byte is still there to read.
  host::testing::ClearHostFaults();
  ASSERT_EQ(host::WaitSocket(server, false, 1000), host::WaitResult::kReady);
  EXPECT_EQ(host::RecvSome(server, &byte, 1, &moved), host::NetResult::kOk);
  for (host::SocketId s : {client, server, listener}) host::CloseSocket(s);
}
#endif

}  // namespace
