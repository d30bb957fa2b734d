// Opening and closing sessions: what open reads and keeps, how a failed open
// is undone, closing with shared and parked locks, and event routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "integration/props_fixture.h"
#include "ptpclass/results.h"

namespace {

using propstest::GetSessionPropValue;
using propstest::PrivateLockDirectory;

constexpr uint32_t kReleasesParkedLock = ptpclass::kEventReleasesParkedLock;

// What the caller's event function saw, and what it answers.
struct Events {
  struct Event {
    uint32_t flags, value1, value2;
    bool lockHeld;
  };
  std::vector<Event> seen;
  int32_t answer = 0;
  const PrivateLockDirectory* locks = nullptr;
  std::function<void()> during;  // run inside the event function
};

int32_t RecordEvent(uint32_t flags, uint32_t value1, uint32_t value2, uintptr_t userData) {
  auto* events = reinterpret_cast<Events*>(userData);
  events->seen.push_back({flags, value1, value2, events->locks->AnyHeld()});
  if (events->during) events->during();
  return events->answer;
}

// The camera's descriptor of a u32 property without a form.
fake::Reply U32Descriptor(uint16_t code, uint32_t value) {
  fake::Reply reply;
  fake::PutU16(reply.data, code);
  fake::PutU16(reply.data, 0x0006);
  fake::PutU8(reply.data, 0);
  fake::PutU32(reply.data, value);
  fake::PutU32(reply.data, value);
  fake::PutU8(reply.data, 0);
  return reply;
}

// Waits until the thread is asleep, which for a thread that has nothing but
// a lock left to take means it waits on that lock.
void WaitUntilAsleep(const std::atomic<pid_t>& thread) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (const pid_t tid = thread.load(); tid != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // State is the field after the parenthesised command name.
      const size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the thread never waited";
}

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    transport()->Reset();
    cameraData()->Reset();
    events.locks = &locks;
    // Chunk reads answer with as many bytes as asked for.
    transport()->handlers[0x901B] = [](const fake::Command& c) {
      fake::Reply reply;
      reply.data.assign(c.header.params[2], 0xAB);
      reply.params[0] = c.header.params[2];
      return reply;
    };
  }
  void TearDown() override {
    transport()->closeResult = 0;
    for (uint32_t device : open) lib->CloseSession(device);
    EXPECT_FALSE(locks.AnyHeld());
  }

  // Opens a session on entry; 0 and the result when it fails.
  uint32_t Open(const ptpclass::CameraModelEntry& entry, int32_t* result = nullptr) {
    uint32_t device = 0xDEAD;
    const int32_t r =
        lib->OpenSession(&entry, RecordEvent, reinterpret_cast<uintptr_t>(&events), &device, 0);
    if (result != nullptr) *result = r;
    if (r != 0) return device;
    open.push_back(device);
    return device;
  }
  uint32_t Open(uint32_t modelType = 0, int32_t* result = nullptr) {
    return Open(fake::MakeEntry("FakeCam", "usb\\0001", modelType), result);
  }
  void Close(uint32_t device) {
    ASSERT_EQ(lib->CloseSession(device), 0);
    open.erase(std::remove(open.begin(), open.end(), device), open.end());
  }
  std::string ModelName(uint32_t device) {
    char name[64] = {};
    EXPECT_EQ(GetSessionPropValue(lib.api(), device, 0xD032, name), 0);
    return name;
  }
  uint32_t SessionU32(uint32_t device, uint32_t code) {
    uint32_t value = 0;
    EXPECT_EQ(GetSessionPropValue(lib.api(), device, code, &value), 0);
    return value;
  }
  size_t Calls(const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        transport()->calls.begin(), transport()->calls.end(),
        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  // A range read of three chunks whose caller cancels at the first: the
  // number of chunk requests sent tells whether the session stops at once.
  size_t ChunkRequestsOfACancelledRead(uint32_t device) {
    transport()->commands.clear();
    testenv::Recorder r;
    r.itemError = 77;
    r.itemErrorAt = 0;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->ReadObjectRange(device, 5, 0, 48, &cb), 77);
    return transport()->Opcodes().size();
  }
  fake::Transport* transport() { return lib.transport(); }
  fake::CameraData* cameraData() { return lib.cameraData(); }

  PrivateLockDirectory locks;
  testenv::LibraryUnderTest lib{"fake"};
  Events events;
  std::vector<uint32_t> open;
};

TEST_F(Sessions, OpenReadsTheLimitsAndTheModelNameUnderProvisionalLimits) {
  transport()->SetU32Property(0xD02E, 0x2000);
  transport()->SetU32Property(0xD02F, 0x1000);
  transport()->SetModelString("Model X");
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);

  ASSERT_EQ(transport()->commands.size(), 4u);
  const uint32_t codes[] = {0xD02E, 0xD02F, 0xD032, 0xD030};
  for (size_t i = 0; i < 4; ++i) {
    const fake::Command& c = transport()->commands[i];
    EXPECT_EQ(c.header.opcode, 0x1014);
    EXPECT_EQ(c.header.params[0], codes[i]);
    EXPECT_EQ(c.responseCapacity, 3072u + 30);
  }
  EXPECT_EQ(SessionU32(device, 0xD02E), 0x2000u);
  EXPECT_EQ(SessionU32(device, 0xD02F), 0x1000u);
  EXPECT_EQ(ModelName(device), "Model X");
  uint32_t other = 0;
  EXPECT_EQ(GetSessionPropValue(lib.api(), device, 0xD030, &other), 96);
  EXPECT_EQ(GetSessionPropValue(lib.api(), device + 1000, 0xD02E, &other), 96);
  EXPECT_FALSE(locks.AnyHeld());

  // Later reads use the camera's limit; the model name keys the library.
  transport()->commands.clear();
  cameraData()->calls.clear();
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0xD02E, &value, &size, 0), 0);
  EXPECT_EQ(transport()->commands.at(0).responseCapacity, 0x2000u + 30);
  ASSERT_FALSE(cameraData()->calls.empty());
  EXPECT_EQ(cameraData()->calls[0], "QXGetDevicePropValue Model X 0xd02e size");
}

// Limits that would let no data move, or make every transfer allocate and
// zero 4 GiB, are held to usable ones; reads still work under them.
TEST_F(Sessions, UnusableTransferLimitsAreHeldToUsableOnes) {
  struct Case {
    uint32_t camera, used;
  } cases[] = {{0, 3072}, {0xFFFFFFFF, 64u << 20}, {64u << 20, 64u << 20}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    transport()->SetU32Property(0xD02E, c.camera);
    transport()->SetU32Property(0xD02F, c.camera);
    const uint32_t device = Open();
    ASSERT_NE(device, 0u);
    EXPECT_EQ(SessionU32(device, 0xD02E), c.used);
    EXPECT_EQ(SessionU32(device, 0xD02F), c.used);
    transport()->commands.clear();
    uint32_t value = 0, size = 4;
    EXPECT_EQ(lib->GetDevicePropValue(device, 0xD030, &value, &size, 0), c.used >= 4 ? 0 : 2);
    EXPECT_EQ(transport()->commands.at(0).responseCapacity, c.used + 30);
    Close(device);
  }
}

TEST_F(Sessions, ModelTypeOneSkipsTheCapabilityWord) {
  transport()->properties.erase(0xD030);  // would fail an open that asked
  const uint32_t device = Open(1);
  ASSERT_NE(device, 0u);
  for (const fake::Command& c : transport()->commands) EXPECT_NE(c.header.params[0], 0xD030u);
  EXPECT_EQ(transport()->commands.size(), 3u);
  // Capability word 0: the small settings block, without a function-map count.
  uint32_t size = 0;
  EXPECT_EQ(lib->GetSettingsBlock(device, nullptr, &size), 0);
  EXPECT_EQ(size, 816u);
  EXPECT_EQ(Calls("KTGetFunctionMapNum"), 0u);
  EXPECT_EQ(Calls("KTReadSetting"), 0u);
}

// stopAtOnce comes from the model type, the capability word's bit 20, or bit
// 30 of function-map entry 0; the settings block is read at open only for
// the last.
TEST_F(Sessions, StopAtOnceDecidesWhetherACancelledReadGoesOn) {
  struct Case {
    const char* name;
    uint32_t modelType;
    uint32_t capability;
    uint32_t entry0;
    size_t settingsReads;
    size_t requests;  // 2: first chunk and the closing request; 3: every chunk
  } cases[] = {
      {"model type 1", 1, 0, 0, 0, 2},
      {"capability bit 20", 0, 0x00100000, 0, 0, 2},
      {"entry 0 bit 30", 0, 0x000005FF, 0xC0000000, 1, 2},
      {"entry 0 without bit 30", 0, 0x000005FF, 0x80000000, 1, 3},
      {"entry 0 absent", 0, 0x000005FF, 0x40000000, 1, 3},
  };
  for (const Case& c : cases) {
    transport()->Reset();
    SetUp();
    transport()->SetU32Property(0xD02E, 16);
    transport()->SetU32Property(0xD030, c.capability);
    std::memcpy(transport()->settingsBlock.data() + 654, &c.entry0, 4);
    const uint32_t device = Open(c.modelType);
    ASSERT_NE(device, 0u) << c.name;
    EXPECT_EQ(Calls("KTReadSetting"), c.settingsReads) << c.name;
    EXPECT_EQ(ChunkRequestsOfACancelledRead(device), c.requests) << c.name;
    Close(device);
  }
}

TEST_F(Sessions, ModelNameFromTheCameraOrTheListedName) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;  // the 0xD032 value on the wire
    std::string expected;
  } cases[] = {
      {"empty", {0}, "FakeCam"},
      {"terminator only", {1, 0, 0}, "FakeCam"},
      {"plain", {}, "Model X"},
      {"longer than 31 bytes", {}, std::string(31, 'L')},
      // 30 ASCII bytes and a two-byte character: the character is dropped whole.
      {"cut inside a character", {}, std::string(30, 'a')},
  };
  fake::PutString(cases[2].wire, "Model X");
  fake::PutString(cases[3].wire, std::string(40, 'L'));
  {
    std::vector<uint8_t>& w = cases[4].wire;
    w.push_back(33);  // 30 + 2 units and the terminator
    for (int i = 0; i < 30; ++i) fake::PutU16(w, 'a');
    fake::PutU16(w, 0x00E9);
    fake::PutU16(w, 'b');
    fake::PutU16(w, 0);
  }
  for (const Case& c : cases) {
    fake::Property model;
    model.dataType = 0xFFFF;
    model.value = c.wire;
    transport()->properties[0xD032] = model;
    const uint32_t device = Open();
    ASSERT_NE(device, 0u) << c.name;
    EXPECT_EQ(ModelName(device), c.expected) << c.name;
    Close(device);
  }

  // The camera-data library's answer for the listed model wins.
  const char native[] = "\x0aLib Model";
  cameraData()->values[{"FakeCam", 0xD032}] = std::vector<uint8_t>(native, native + 11);
  transport()->commands.clear();
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  EXPECT_EQ(ModelName(device), "Lib Model");
  for (const fake::Command& c : transport()->commands) EXPECT_NE(c.header.params[0], 0xD032u);
}

TEST_F(Sessions, ArgumentsAndATransportRefusalOpenNothing) {
  auto entry = fake::MakeEntry("FakeCam", "usb\\0001");
  uint32_t device = 0;
  EXPECT_EQ(lib->OpenSession(nullptr, RecordEvent, 0, &device, 0), 96);
  EXPECT_EQ(lib->OpenSession(&entry, nullptr, 0, &device, 0), 96);
  EXPECT_EQ(lib->OpenSession(&entry, RecordEvent, 0, nullptr, 0), 96);
  EXPECT_TRUE(transport()->calls.empty());

  transport()->openResult = 0x2001F;
  int32_t result = 0;
  Open(0, &result);
  EXPECT_EQ(result, 0x2001F);
  EXPECT_EQ(Calls("BRCloseSession"), 0u);
  EXPECT_FALSE(locks.AnyHeld());
  transport()->openResult = 0;
  EXPECT_NE(Open(), 0u);
}

// Every failure after the transport opened undoes the whole open.
TEST_F(Sessions, FailedOpenUndoesEverything) {
  struct Case {
    const char* name;
    void (*arrange)(fake::Transport&);
    int32_t result;
  } cases[] = {
      {"0xD02E", [](fake::Transport& t) { t.properties.erase(0xD02E); }, 0x200A},
      {"0xD02F", [](fake::Transport& t) { t.properties.erase(0xD02F); }, 0x200A},
      {"0xD032 short reply",
       [](fake::Transport& t) {
         t.queue.push_back(U32Descriptor(0xD02E, 0x100000));
         t.queue.push_back(U32Descriptor(0xD02F, 0x100000));
         t.queue.push_back(fake::Reply{});  // header only
       },
       2},
      {"0xD032", [](fake::Transport& t) { t.properties.erase(0xD032); }, 0x200A},
      {"0xD030", [](fake::Transport& t) { t.properties.erase(0xD030); }, 0x200A},
      {"settings block read",
       [](fake::Transport& t) {
         t.SetU32Property(0xD030, 0x5FF);
         t.extendedResults["KTReadSetting"] = 0x2019;
       },
       0x2019},
      {"function-map count",
       [](fake::Transport& t) {
         t.SetU32Property(0xD030, 0x600);
         t.extendedResults["KTGetFunctionMapNum"] = 0x2005;
       },
       0x2005},
  };
  for (const Case& c : cases) {
    transport()->Reset();
    SetUp();
    c.arrange(*transport());
    events.seen.clear();
    int32_t result = 0;
    const uint32_t device = Open(0, &result);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(device, 0u) << c.name;  // *out cleared
    EXPECT_EQ(Calls("BRCloseSession 0x"), 1u) << c.name;
    EXPECT_FALSE(locks.AnyHeld()) << c.name;
    uint32_t value = 0;
    const uint32_t handle = transport()->nextHandle - 1;
    EXPECT_EQ(GetSessionPropValue(lib.api(), handle, 0xD02E, &value), 96) << c.name;
    EXPECT_EQ(lib->CloseSession(handle), 96) << c.name;
  }
  transport()->Reset();
  SetUp();
  EXPECT_NE(Open(), 0u);
}

TEST_F(Sessions, SessionIdsCountOnPastAFailedOpen) {
  const uint32_t first = Open();
  ASSERT_NE(first, 0u);
  const uint32_t firstId = transport()->commands.back().header.sessionId;
  transport()->properties.erase(0xD02F);
  int32_t result = 0;
  Open(0, &result);
  ASSERT_EQ(result, 0x200A);
  transport()->SetU32Property(0xD02F, 0x100000);
  transport()->commands.clear();
  const uint32_t second = Open();
  ASSERT_NE(second, 0u);
  EXPECT_EQ(transport()->commands.front().header.sessionId, firstId + 2);
  EXPECT_EQ(transport()->commands.front().header.transactionId, 0u);
}

TEST_F(Sessions, CloseChecksAndAFailedTransportCloseKeepsTheSession) {
  EXPECT_EQ(lib->CloseSession(0), 96);
  EXPECT_EQ(lib->CloseSession(0x7777), 96);
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  transport()->closeResult = 0x2003;
  EXPECT_EQ(lib->CloseSession(device), 0x2003);
  EXPECT_FALSE(locks.AnyHeld());
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0xD02E, &value, &size, 0), 0);
  transport()->closeResult = 0;
  Close(device);
  EXPECT_EQ(lib->CloseSession(device), 96);
}

TEST_F(Sessions, TwoSessionsOnOneCameraShareTheLockName) {
  const uint32_t first = Open();
  const uint32_t second = Open();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(locks.FileCount(), 1u);  // one name, one lock

  // While the first holds the lock, the second's lock is the same one.
  bool heldInside = false;
  transport()->onExtended = [&](const char*, const uintptr_t*, int) {
    heldInside = locks.AnyHeld();
  };
  uint32_t count = 0;
  EXPECT_EQ(lib->GetFunctionMapNum(first, &count, 1), 0);
  EXPECT_TRUE(heldInside);
  transport()->onExtended = nullptr;

  Close(first);
  uint32_t value = 0, size = 4;
  EXPECT_EQ(lib->GetDevicePropValue(second, 0xD02E, &value, &size, 0), 0);
  EXPECT_EQ(lib->GetFunctionMapNum(second, &count, 1), 0);
  EXPECT_FALSE(locks.AnyHeld());
  Close(second);
}

TEST_F(Sessions, EventsReachTheCallerAndReleaseAParkedLockOnce) {
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  events.answer = 41;
  EXPECT_EQ(transport()->RaiseEvent(device, 0x12, 3, 4), 41);
  ASSERT_EQ(events.seen.size(), 1u);
  EXPECT_EQ(events.seen[0].flags, 0x12u);
  EXPECT_EQ(events.seen[0].value1, 3u);
  EXPECT_EQ(events.seen[0].value2, 4u);

  // A first chunk parks the lock; the releasing event frees it, after the
  // caller's function has run.
  uint8_t chunk[8];
  uint32_t count = 0;
  ASSERT_EQ(lib->ReadObjectChunk(device, 5, 0, 8, 1, &count, chunk), 0);
  EXPECT_TRUE(locks.AnyHeld());
  EXPECT_EQ(transport()->RaiseEvent(device, kReleasesParkedLock | 0x1, 0, 0), 41);
  EXPECT_TRUE(events.seen.back().lockHeld);
  EXPECT_FALSE(locks.AnyHeld());

  // A second releasing event, arriving while an operation holds the lock,
  // finds nothing parked and leaves that operation's lock alone.
  bool heldAfterEvent = false;
  transport()->onExtended = [&](const char*, const uintptr_t*, int) {
    transport()->RaiseEvent(device, kReleasesParkedLock, 0, 0);
    heldAfterEvent = locks.AnyHeld();
  };
  EXPECT_EQ(lib->GetFunctionMapNum(device, &count, 1), 0);
  EXPECT_TRUE(heldAfterEvent);
  transport()->onExtended = nullptr;
  EXPECT_FALSE(locks.AnyHeld());
}

TEST_F(Sessions, CloseEndsAParkedChunkedRead) {
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  uint8_t chunk[8];
  uint32_t count = 0;
  // A camera that sends every byte asked for.
  transport()->handlers[0x901B] = [](const fake::Command& c) {
    fake::Reply reply;
    reply.params[0] = c.header.params[2];
    reply.data.assign(c.header.params[2], 0xAB);
    return reply;
  };
  ASSERT_EQ(lib->ReadObjectChunk(device, 5, 0, 8, 1, &count, chunk), 0);
  ASSERT_EQ(count, 8u);
  uint32_t middle = 0;
  ASSERT_EQ(lib->ReadObjectChunk(device, 5, count, 8, 2, &middle, chunk), 0);
  ASSERT_TRUE(locks.AnyHeld());
  transport()->calls.clear();
  const size_t sentBefore = transport()->commands.size();
  Close(device);  // returns instead of waiting on its own parked lock
  EXPECT_EQ(Calls("BRCloseSession"), 1u);
  EXPECT_FALSE(locks.AnyHeld());
  // The camera's sequence was ended with its closing request, before the close.
  ASSERT_EQ(transport()->commands.size(), sentBefore + 1);
  const fake::CommandHeader& closing = transport()->commands.back().header;
  EXPECT_EQ(closing.opcode, 0x901B);
  EXPECT_EQ(closing.params[0], 5u);
  EXPECT_EQ(closing.params[1], 16u);
  EXPECT_EQ(closing.params[3], 3u);
  EXPECT_EQ(transport()->RaiseEvent(device, kReleasesParkedLock, 0, 0), -1);  // closed
}

// An application may close the session from within its own event function;
// the event's context outlives that call.
TEST_F(Sessions, CloseFromWithinTheEventFunction) {
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  uint8_t chunk[8];
  uint32_t count = 0;
  ASSERT_EQ(lib->ReadObjectChunk(device, 5, 0, 8, 1, &count, chunk), 0);
  events.answer = 5;
  events.during = [&] { EXPECT_EQ(lib->CloseSession(device), 0); };
  EXPECT_EQ(transport()->RaiseEvent(device, kReleasesParkedLock, 0, 0), 5);
  events.during = nullptr;
  open.clear();
  EXPECT_FALSE(locks.AnyHeld());
  EXPECT_EQ(lib->CloseSession(device), 96);

  // Events of other sessions go on as before.
  const uint32_t other = Open();
  ASSERT_NE(other, 0u);
  EXPECT_EQ(transport()->RaiseEvent(other, kReleasesParkedLock, 1, 2), 5);
  EXPECT_EQ(events.seen.back().value2, 2u);
}

// A download parks the camera's lock; another thread's operation waits on it
// while the session is closed, directly or from the event function. The
// waiter wakes on a handle that is still open, gives the lock back and finds
// the session gone, without a word to the camera.
TEST_F(Sessions, AnOperationWaitingOnTheLockWhileItsSessionClosesFindsItGone) {
  struct Waiter {
    const char* name;
    int32_t (*call)(ptpclass::CPTPClass* api, uint32_t device);
  } waiters[] = {
      {"locked operation",
       [](ptpclass::CPTPClass* api, uint32_t device) {
         uint32_t count = 0;
         return api->GetFunctionMapNum(device, &count, 1);
       }},
      {"whole chunk",
       [](ptpclass::CPTPClass* api, uint32_t device) {
         uint8_t data[8];
         uint32_t count = 0;
         return api->ReadObjectChunk(device, 6, 0, 8, 0, &count, data);
       }},
      {"first chunk",
       [](ptpclass::CPTPClass* api, uint32_t device) {
         uint8_t data[8];
         uint32_t count = 0;
         return api->ReadObjectChunk(device, 6, 0, 8, 1, &count, data);
       }},
  };
  for (const Waiter& w : waiters) {
    for (const bool fromEvent : {false, true}) {
      SCOPED_TRACE(::testing::Message() << w.name << (fromEvent ? ", closed by the event" : ""));
      const uint32_t device = Open();
      ASSERT_NE(device, 0u);
      uint8_t chunk[8];
      uint32_t count = 0;
      ASSERT_EQ(lib->ReadObjectChunk(device, 5, 0, 8, 1, &count, chunk), 0);
      transport()->calls.clear();
      transport()->commands.clear();

      std::atomic<pid_t> waiterThread{0};
      std::atomic<int32_t> result{-1};
      std::thread waiter([&] {
        waiterThread = gettid();
        result = w.call(lib.api(), device);
      });
      WaitUntilAsleep(waiterThread);
      if (fromEvent) {
        events.during = [&] { EXPECT_EQ(lib->CloseSession(device), 0); };
        transport()->RaiseEvent(device, kReleasesParkedLock, 0, 0);
        events.during = nullptr;
        open.erase(std::remove(open.begin(), open.end(), device), open.end());
      } else {
        Close(device);
      }
      waiter.join();

      EXPECT_EQ(result.load(), 96);
      EXPECT_FALSE(locks.AnyHeld());
      // Only the close spoke to the camera: the parked read's closing request.
      EXPECT_EQ(Calls("KTGetFunctionMapNum"), 0u);
      ASSERT_EQ(transport()->commands.size(), 1u);
      EXPECT_EQ(transport()->commands[0].header.params[0], 5u);
      EXPECT_EQ(lib->CloseSession(device), 96);
    }
  }
  // The camera's lock works for the next session.
  const uint32_t device = Open();
  ASSERT_NE(device, 0u);
  uint32_t count = 0;
  EXPECT_EQ(lib->GetFunctionMapNum(device, &count, 1), 0);
  EXPECT_FALSE(locks.AnyHeld());
}

// The record is findable while the open still reads the camera under the
// lock; an operation or a close that waits there when the open fails wakes
// on a live handle and finds no session.
TEST_F(Sessions, AWaiterOnAFailingOpenFindsNoSession) {
  struct Waiter {
    const char* name;
    int32_t (*call)(ptpclass::CPTPClass* api, uint32_t device);
  } waiters[] = {
      {"locked operation",
       [](ptpclass::CPTPClass* api, uint32_t device) {
         uint32_t count = 0;
         return api->GetFunctionMapNum(device, &count, 1);
       }},
      {"close", [](ptpclass::CPTPClass* api, uint32_t device) { return api->CloseSession(device); }},
  };
  for (const Waiter& w : waiters) {
    SCOPED_TRACE(w.name);
    transport()->Reset();
    SetUp();
    transport()->SetU32Property(0xD030, 0x5FF);  // the open reads the settings block
    transport()->extendedResults["KTReadSetting"] = 0x2019;
    const uint32_t device = transport()->nextHandle;
    std::atomic<pid_t> waiterThread{0};
    std::atomic<int32_t> result{-1};
    std::thread waiter;
    transport()->onExtended = [&](const char* name, const uintptr_t*, int) {
      if (std::string(name) != "KTReadSetting") return;
      waiter = std::thread([&] {
        waiterThread = gettid();
        result = w.call(lib.api(), device);
      });
      WaitUntilAsleep(waiterThread);
    };
    int32_t opened = 0;
    EXPECT_EQ(Open(0, &opened), 0u);
    EXPECT_EQ(opened, 0x2019);
    ASSERT_TRUE(waiter.joinable());
    waiter.join();
    transport()->onExtended = nullptr;

    EXPECT_EQ(result.load(), 96);
    EXPECT_FALSE(locks.AnyHeld());
    EXPECT_EQ(Calls("KTGetFunctionMapNum"), 0u);
    EXPECT_EQ(Calls("BRCloseSession"), 1u);  // the open's own undo
  }
}

}  // namespace
