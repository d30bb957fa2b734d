// Events reach the event function when they arrive, with nobody polling: the
// event pump's guarantees, and the in-process camera's timed work run at its
// due time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "event_pump.h"
#include "in_process_link.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"
#include "storage_backend.h"
#include "transport_results.h"

namespace brelm {
namespace {

using namespace std::chrono_literals;

// Shared by the pump's thread, which records, and the test's thread, which waits. The mutex guards
// the flags, so a test that reads them directly takes it first.
struct Seen {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<uint32_t> flags;
  EventPump* stopFromWithin = nullptr;  // the function stops this pump on its first call

  // The count is the total since the start, not the number still to come, and more than that many
  // also satisfies it. Returns false when the limit passes first.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return flags.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return flags.size();
  }
};

int32_t PTPCLASS_STDCALL Record(uint32_t flags, uint32_t, uint32_t, void* context) {
  auto* seen = static_cast<Seen*>(context);
  EventPump* stop = nullptr;
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->flags.push_back(flags);
    seen->arrived.notify_all();
    // Takes the pointer and clears it in one step, so a second call would find nothing to stop.
    std::swap(stop, seen->stopFromWithin);
  }
  // Called with the mutex released, so a waiting test can read the flags however long Stop takes.
  if (stop) stop->Stop();
  return 0;
}

LinkEvent Event(uint16_t code) {
  LinkEvent e;
  e.code = code;
  return e;
}

TEST(EventPump, DeliversInOrderAndNothingOnceStopped) {
  Seen seen;
  EventPump pump(Record, &seen);
  // The sink is kept and called again after Stop, as a link that is still running would do.
  auto sink = pump.Sink();
  sink(Event(0x4002));
  pump.Push(Event(0x4006));
  ASSERT_TRUE(seen.WaitFor(2));
  pump.Stop();
  sink(Event(0x4003));  // a link thread that outlives the pump only drops what it hands over
  pump.Push(Event(0x4003));
  // Gives an event that was wrongly let through the time to show up before the flags are compared.
  std::this_thread::sleep_for(20ms);
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.flags, (std::vector<uint32_t>{kEventFromCamera | 0x4002, kEventFromCamera | 0x4006}));
}

// Stop is called here from inside the event function, while up to four more events may be queued.
// The count must stay at one even so.
TEST(EventPump, StopFromWithinTheFunctionMakesThatCallTheLast) {
  Seen seen;
  auto pump = std::make_unique<EventPump>(Record, &seen);
  // Set before the first Push: from then on the event function may read it on another thread.
  seen.stopFromWithin = pump.get();
  for (int i = 0; i < 5; ++i) pump->Push(Event(0x4002));
  ASSERT_TRUE(seen.WaitFor(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(seen.Count(), 1u);
  pump.reset();  // the pump's thread has let go of everything it shares
}

class InProcessTimedWork : public ::testing::Test {
 protected:
  // Takes the settings as an argument because each test changes one timing first. The handler is
  // in place before any session opens, so no event can be missed.
  void Make(const virtualcam::CameraSettings& camera) {
    std::vector<virtualcam::StorageConfig> storages{
        {0x00010001, std::shared_ptr<virtualcam::StorageBackend>(virtualcam::MakeMemoryStorage(16 << 20))}};
    link = std::make_unique<InProcessLink>(camera, std::move(storages));
    pump = std::make_unique<EventPump>(Record, &seen);
    link->SetEventHandler(pump->Sink());
  }
  // Returns the camera's response code, while the link's own result is checked here. OpenSession
  // goes out as transaction 0 and later operations count up from 1. The buffer offers 1 MiB and is
  // then cut to the bytes stored, so its size tells the caller how much came.
  uint16_t Run(uint16_t code, std::initializer_list<uint32_t> params, std::vector<uint8_t>* in = nullptr) {
    LinkCommand c;
    c.code = code;
    c.sessionId = 1;
    c.transactionId = code == ptpcore::op::kOpenSession ? 0 : ++tid;
    for (uint32_t p : params) c.params[c.paramCount++] = p;
    std::vector<uint8_t> scratch(1 << 20);
    if (!in) in = &scratch;
    in->resize(1 << 20);
    LinkReply reply;
    EXPECT_EQ(link->Transact(c, in->data(), in->size(), &reply), kOk);
    in->resize(reply.stored);
    return reply.code;
  }
  // The link still exists at this point and may raise events; once the pump is stopped they are
  // dropped. The pump is null if a test ended before Make.
  void TearDown() override {
    if (pump) pump->Stop();
  }

  // Declared first and so destroyed last, because the pump holds its address.
  Seen seen;
  uint32_t tid = 0;
  std::unique_ptr<EventPump> pump;
  std::unique_ptr<InProcessLink> link;  // after the pump: goes first
};

TEST_F(InProcessTimedWork, TheCamerasOwnShutterFiresOnTimeWhileNobodyAsks) {
  virtualcam::CameraSettings camera;
  camera.shutterInterval = 30ms;
  Make(camera);
  EXPECT_FALSE(seen.WaitFor(1, 100ms)) << "no session, no shutter";
  // Taken before the session opens, so the measured time can't come out shorter than the camera's
  // own.
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(ptpcore::op::kOpenSession, {1}), ptpcore::rc::kOK);
  // The first shot also adds its folders; every later one adds one object.
  ASSERT_TRUE(seen.WaitFor(5));
  // The first shot gives three events, two folders and the picture, and each later shot gives one.
  // Five events therefore need three shots, due at 30, 60 and 90 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 90ms);
  std::lock_guard<std::mutex> lock(seen.mutex);
  for (uint32_t f : seen.flags) EXPECT_EQ(f, kEventFromCamera | ptpcore::ev::kObjectAdded);
}

TEST_F(InProcessTimedWork, AnIdleChunkedReadIsEndedAtItsDueTime) {
  virtualcam::CameraSettings camera;
  camera.chunkIdleTimeout = 50ms;
  Make(camera);
  ASSERT_EQ(Run(ptpcore::op::kOpenSession, {1}), ptpcore::rc::kOK);
  ASSERT_EQ(Run(ptpcore::op::kInitiateCapture, {0, 0}), ptpcore::rc::kOK);
  ASSERT_TRUE(seen.WaitFor(4));  // its folders, the picture, CaptureComplete
  std::vector<uint8_t> handles;
  ASSERT_EQ(Run(ptpcore::op::kGetObjectHandles, {0xFFFFFFFF, 0, 0}, &handles), ptpcore::rc::kOK);
  // Four bytes of count and at least one handle of four; the pointer below relies on it.
  ASSERT_GE(handles.size(), 8u);
  const uint8_t* last = handles.data() + handles.size() - 4;  // the picture, after its folders
  uint32_t handle = uint32_t(last[0] | last[1] << 8 | last[2] << 16 | last[3] << 24);
  // Read after the capture's four events have arrived, so the next one can only come from the
  // chunked read.
  const size_t before = seen.Count();
  const auto read = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(ptpcore::op::kReadObjectChunk, {handle, 0, 100, 1}), ptpcore::rc::kOK);
  ASSERT_TRUE(seen.WaitFor(before + 1));
  EXPECT_GE(std::chrono::steady_clock::now() - read, 50ms);
  std::lock_guard<std::mutex> lock(seen.mutex);
  // Exactly one more event: the read is ended once, not again at a later due time.
  ASSERT_EQ(seen.flags.size(), before + 1);
  EXPECT_EQ(seen.flags.back(), kEventFromCamera | ptpcore::ev::kCancelTransaction | kEventReleasesChunkedRead);
}

}  // namespace
}  // namespace brelm
