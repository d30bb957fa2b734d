// Object data in vendor chunks: whole ranges, single chunks whose lock stays
// parked between calls, and single written pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ptp_session_fixture.h"

namespace {

using ptptest::Background;
using ptptest::LockProbe;
using ptptest::Pattern;
using ptptest::Request;
using ptptest::SessionTest;

constexpr uint32_t kObject = 0x42;

// Answers 0x901B from the object's bytes, at most limit bytes a reply.
fake::Handler ServeAtMost(std::vector<uint8_t> object, size_t limit) {
  return [object, limit](const fake::Command& c) {
    fake::Reply reply;
    const size_t offset = c.header.params[1];
    if (offset < object.size()) {
      const size_t n = std::min({size_t{c.header.params[2]}, object.size() - offset, limit});
      reply.data.assign(object.begin() + offset, object.begin() + offset + n);
    }
    reply.params[0] = static_cast<uint32_t>(reply.data.size());
    return reply;
  };
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n);
}

class ObjectRange : public SessionTest {
 protected:
  int32_t Read(uint32_t offset, uint32_t count, uint16_t progressMode = 0) {
    auto cb = recorder.callbacks(progressMode);
    return lib->ReadObjectRange(device, kObject, offset, count, &cb);
  }
  static Request Piece(uint32_t offset, uint32_t length, uint32_t sequence) {
    return {0x901B, {kObject, offset, length, sequence}};
  }
};

TEST_F(ObjectRange, ChunkPlans) {
  struct Case {
    const char* what;
    uint32_t count;
    size_t cameraLimit;  // the most the camera sends in one reply
    std::vector<Request> requests;
  };
  // Capacity 100, ranges starting at byte 1000.
  const Case cases[] = {
      {"less than one chunk", 60, 1000, {Piece(1000, 60, 0)}},
      {"exactly one chunk", 100, 1000, {Piece(1000, 100, 0)}},
      {"one byte more", 101, 1000, {Piece(1000, 100, 1), Piece(1100, 1, 3)}},
      {"three chunks", 300, 1000,
       {Piece(1000, 100, 1), Piece(1100, 100, 2), Piece(1200, 100, 3)}},
      {"short replies move the offset by what came", 250, 60,
       {Piece(1000, 100, 1), Piece(1060, 100, 2), Piece(1120, 100, 2), Piece(1180, 70, 3),
        Piece(1240, 10, 3)}},
  };
  Open(100, 100);
  const std::vector<uint8_t> object = Pattern(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    recorder = {};
    transport().handlers[0x901B] = ServeAtMost(object, c.cameraLimit);
    ASSERT_EQ(Read(1000, c.count), 0);
    EXPECT_EQ(Requests(), c.requests);
    for (const fake::Command& sent : commands()) {
      EXPECT_EQ(sent.header.nextPhase, 3u);
      EXPECT_EQ(sent.responseCapacity, 130u);
    }
    // One onItem per reply, the range whole and in order.
    EXPECT_EQ(recorder.items.size(), c.requests.size());
    EXPECT_EQ(recorder.Joined(), Slice(object, 1000, c.count));
    EXPECT_EQ(recorder.begins, std::vector<uint32_t>{3});
    EXPECT_EQ(recorder.ends, 1);
  }
}

TEST_F(ObjectRange, RepliesAreNeverBelievedPastWhatWasAsked) {
  Open(100, 100);
  const std::vector<uint8_t> object = Pattern(2000);
  // A camera that always sends a whole chunk and claims far more.
  transport().handlers[0x901B] = [object](const fake::Command& c) {
    fake::Reply reply;
    reply.data = Slice(object, c.header.params[1], 100);
    reply.received = 0xFFFFFFF0;
    return reply;
  };
  ASSERT_EQ(Read(0, 150), 0);
  EXPECT_EQ(Requests(), (std::vector<Request>{Piece(0, 100, 1), Piece(100, 50, 3)}));
  ASSERT_EQ(recorder.items.size(), 2u);
  EXPECT_EQ(recorder.items[1].size, 50u);
  EXPECT_EQ(recorder.Joined(), Slice(object, 0, 150));
}

TEST_F(ObjectRange, ProgressFiguresByMode) {
  struct Case {
    uint16_t progressMode;
    std::vector<uint32_t> progress;
  };
  const Case cases[] = {{3, {0, 30, 60, 90, 100}}, {2, {100}}, {1, {}}, {0, {}}};
  Open(300, 300);
  ServeObject(Pattern(1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progressMode);
    recorder = {};
    ASSERT_EQ(Read(0, 1000, c.progressMode), 0);
    EXPECT_EQ(recorder.progress, c.progress);
  }
}

TEST_F(ObjectRange, CancelFromOnItemOrOnProgress) {
  struct Case {
    const char* what;
    bool stopAtOnce;
    int itemErrorAt, progressErrorAt;
    std::vector<Request> requests;
    size_t items;
    std::vector<uint32_t> progress;
    int32_t result;
  };
  const std::vector<Request> all = {Piece(0, 100, 1), Piece(100, 100, 2), Piece(200, 100, 3)};
  const std::vector<Request> closed = {Piece(0, 100, 1), Piece(100, 1, 3)};
  const Case cases[] = {
      // The rest is read and dropped so that the camera's sequence completes.
      {"onItem, first chunk, reading on", false, 0, -1, all, 1, {}, 7},
      {"onItem, first chunk, stopping at once", true, 0, -1, closed, 1, {}, 7},
      {"onProgress, first chunk, reading on", false, -1, 0, all, 1, {0}, 9},
      {"onProgress, first chunk, stopping at once", true, -1, 0, closed, 1, {0}, 9},
      {"onItem, last chunk: nothing left to close", true, 2, -1, all, 3, {0, 33}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen(100, 100, c.stopAtOnce);
    ServeObject(Pattern(300));
    recorder = {};
    recorder.itemErrorAt = c.itemErrorAt;
    recorder.itemError = 7;
    recorder.progressErrorAt = c.progressErrorAt;
    recorder.progressError = 9;
    EXPECT_EQ(Read(0, 300, 3), c.result);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(recorder.items.size(), c.items);
    // No final 100 after a cancel; onEnd all the same.
    EXPECT_EQ(recorder.progress, c.progress);
    EXPECT_EQ(recorder.ends, 1);
  }
}

TEST_F(ObjectRange, FailuresMidwayCloseTheSequence) {
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t failingOffset;
    bool emptyReply;  // else the transport fails
    int32_t result;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"transport fails on a middle chunk", 300, 100, false, 0x2002,
       {Piece(0, 100, 1), Piece(100, 100, 2), Piece(100, 1, 3)}},
      {"reply without data on a middle chunk", 300, 100, true, 2,
       {Piece(0, 100, 1), Piece(100, 100, 2), Piece(100, 1, 3)}},
      {"transport fails on the first of two", 200, 0, false, 0x2002,
       {Piece(0, 100, 1), Piece(0, 1, 3)}},
      {"transport fails on the last chunk", 300, 200, false, 0x2002,
       {Piece(0, 100, 1), Piece(100, 100, 2), Piece(200, 100, 3)}},
      {"reply without data on the only chunk", 50, 0, true, 2, {Piece(0, 50, 0)}},
  };
  Open(100, 100);
  const std::vector<uint8_t> object = Pattern(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    recorder = {};
    transport().handlers[0x901B] = [object, c](const fake::Command& command) {
      fake::Reply reply;
      const uint32_t offset = command.header.params[1];
      const bool closing = command.header.params[2] == 1 && command.header.params[3] == 3;
      if (offset == c.failingOffset && !closing) {
        if (!c.emptyReply) reply.result = 0x2002;
        return reply;
      }
      reply.data = Slice(object, offset, std::min<size_t>(command.header.params[2], 300 - offset));
      return reply;
    };
    EXPECT_EQ(Read(0, c.count, 2), c.result);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_TRUE(recorder.progress.empty());
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(ObjectRange, BadArgumentsAndARefusingOnBegin) {
  Open(100, 100);
  ServeObject(Pattern(300));
  auto cb = recorder.callbacks();
  auto noItem = cb;
  noItem.onItem = nullptr;
  auto noBegin = cb;
  noBegin.onBegin = nullptr;
  EXPECT_EQ(lib->ReadObjectRange(device, kObject, 0, 0, &cb), 96);
  EXPECT_EQ(lib->ReadObjectRange(0, kObject, 0, 10, &cb), 96);
  EXPECT_EQ(lib->ReadObjectRange(device, kObject, 0, 10, nullptr), 96);
  EXPECT_EQ(lib->ReadObjectRange(device, kObject, 0, 10, &noItem), 96);
  EXPECT_EQ(lib->ReadObjectRange(device, kObject, 0, 10, &noBegin), 96);
  EXPECT_EQ(lib->ReadObjectRange(device + 1000, kObject, 0, 10, &cb), 96);
  EXPECT_TRUE(recorder.begins.empty());
  recorder.beginError = 5;
  EXPECT_EQ(Read(0, 300), 5);
  EXPECT_EQ(recorder.ends, 0);
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(LockFree());
}

// Sizes and offsets are 32-bit. A camera reports an object of 4 GiB or more
// as 0xFFFFFFFF bytes, and a range past the last offset would wrap to the
// object's start: either would hand over a silently truncated or wrong file.
TEST_F(ObjectRange, SizesBeyondThe32BitRangeAreRefusedBeforeTheCamera) {
  struct Case {
    const char* what;
    bool wholeObject;  // GetObject in chunked mode, else ReadObjectRange
    uint32_t offset, count;
    int32_t result;
  };
  const Case cases[] = {
      {"object reported as 4 GiB or more", true, 0, 0xFFFFFFFF, 96},
      {"range one byte past the last offset", false, 0xFFFFFF00, 0x101, 96},
  };
  Open(100, 100);
  ServeObject(Pattern(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    recorder = {};
    auto cb = recorder.callbacks();
    const int32_t result = c.wholeObject ? lib->GetObject(device, kObject, c.count, &cb, 0)
                                         : lib->ReadObjectRange(device, kObject, c.offset,
                                                                c.count, &cb);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(recorder.begins.empty());
  }
  // A range that ends on the last offset is fine.
  transport().handlers[0x901B] = [](const fake::Command& c) {
    fake::Reply reply;
    reply.data = Pattern(c.header.params[2]);
    return reply;
  };
  commands().clear();
  recorder = {};
  EXPECT_EQ(Read(0xFFFFFF00, 0x100), 0);
  EXPECT_EQ(Requests(), std::vector<Request>({Piece(0xFFFFFF00, 100, 1), Piece(0xFFFFFF64, 100, 2),
                                              Piece(0xFFFFFFC8, 56, 3)}));
  EXPECT_TRUE(LockFree());
}

class ObjectChunk : public SessionTest {
 protected:
  struct Outcome {
    int32_t result = -1;
    uint32_t count = 0xEEEEEEEE;
    std::vector<uint8_t> destination;
  };
  // ReadObjectChunk on a thread of its own, into a destination of
  // destinationSize bytes of 0xEE: a call that waits on a lock shows as
  // result -1 instead of a hang.
  Outcome Chunk(uint32_t offset, uint32_t size, uint32_t sequence, size_t destinationSize = 0) {
    auto outcome = std::make_shared<Outcome>();
    outcome->destination.assign(destinationSize != 0 ? destinationSize : size, 0xEE);
    ptpclass::CPTPClass* api = lib.api();
    const uint32_t handle = device;
    Background call([=] {
      return api->ReadObjectChunk(handle, kObject, offset, size, sequence, &outcome->count,
                                  outcome->destination.data());
    });
    const int32_t result = call.Result();
    if (result == -1) return {};
    outcome->result = result;
    return *outcome;
  }
};

TEST_F(ObjectChunk, WholeChunkCopiesTheDataUnderItsOwnLock) {
  Open(100, 100);
  const std::vector<uint8_t> object = Pattern(1000);
  ServeObject(object);
  // The chunk size is the caller's, not the session's read size.
  const Outcome read = Chunk(100, 400, 0);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.count, 400u);
  EXPECT_EQ(read.destination, Slice(object, 100, 400));
  EXPECT_EQ(Requests(), (std::vector<Request>{{0x901B, {kObject, 100, 400, 0}}}));
  EXPECT_EQ(commands()[0].responseCapacity, 430u);
  EXPECT_TRUE(LockFree());
}

TEST_F(ObjectChunk, LockStaysParkedFromTheFirstChunkToTheLast) {
  Open();
  const std::vector<uint8_t> object = Pattern(300);
  ServeObject(object);
  ASSERT_EQ(Chunk(0, 100, 1).result, 0);
  {
    LockProbe probe(lib.api(), device);
    EXPECT_TRUE(probe.Blocked());
    // A middle chunk runs under the parked lock.
    const Outcome middle = Chunk(100, 100, 2);
    EXPECT_EQ(middle.result, 0);
    EXPECT_EQ(middle.destination, Slice(object, 100, 100));
    EXPECT_TRUE(probe.Blocked());
    const Outcome last = Chunk(200, 100, 3);
    EXPECT_EQ(last.result, 0);
    EXPECT_EQ(last.destination, Slice(object, 200, 100));
    EXPECT_EQ(probe.Result(), 0);
  }
  EXPECT_TRUE(LockFree());
}

TEST_F(ObjectChunk, ReleasingEventFreesAParkedLock) {
  Open();
  ServeObject(Pattern(300));
  ASSERT_EQ(Chunk(0, 100, 1).result, 0);
  {
    LockProbe probe(lib.api(), device);
    EXPECT_TRUE(probe.Blocked());
    // Only the flag bit 0x40000 gives the lock back.
    transport().RaiseEvent(device, 0x00004002, 1, 0);
    EXPECT_TRUE(probe.Blocked());
    transport().RaiseEvent(device, 0x00040000 | 0x4002, 1, 0);
    EXPECT_EQ(probe.Result(), 0);
  }
  // A last chunk after the event finds nothing parked and locks for itself.
  EXPECT_EQ(Chunk(100, 100, 3).result, 0);
  EXPECT_TRUE(LockFree());
}

TEST_F(ObjectChunk, ChunksWithoutAParkedLockLockForThemselves) {
  Open();
  ServeObject(Pattern(300));
  for (const uint32_t sequence : {2u, 3u, 7u}) {
    SCOPED_TRACE(sequence);
    EXPECT_EQ(Chunk(0, 100, sequence).result, 0);
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(ObjectChunk, RepliesThatDisagreeWithTheirCountAreRefused) {
  struct Case {
    const char* what;
    uint32_t sequence;
    size_t dataBytes;
    uint32_t claimedCount;               // response parameter 1
    std::optional<uint32_t> received;   // what the transport claims
    int32_t result;
  };
  const Case cases[] = {
      {"count above the data", 0, 100, 150, {}, 2},
      {"count below the data", 0, 100, 50, {}, 2},
      {"count and received both past the capacity", 0, 100, 200, 30 + 200, 2},
      {"first chunk that disagrees", 1, 100, 150, {}, 2},
      {"nothing sent, and said so", 0, 0, 0, {}, 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reply reply;
    reply.data = Pattern(c.dataBytes);
    reply.params[0] = c.claimedCount;
    reply.received = c.received;
    transport().queue.push_back(reply);
    // A destination larger than asked shows nothing is written past size.
    const Outcome read = Chunk(0, 100, c.sequence, 300);
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.count, c.claimedCount);
    EXPECT_EQ(read.destination, std::vector<uint8_t>(300, 0xEE));
    // A refused first chunk parks nothing.
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(ObjectChunk, FailedFirstChunkGivesTheLockBack) {
  Open();
  transport().queue.push_back({.result = 0x2009});
  const Outcome read = Chunk(0, 100, 1);
  EXPECT_EQ(read.result, 0x2009);
  EXPECT_EQ(read.count, 0xEEEEEEEEu);
  EXPECT_TRUE(LockFree());
}

TEST_F(ObjectChunk, BadArgumentsReachNoCamera) {
  Open();
  uint32_t count = 0;
  uint8_t destination[16] = {};
  EXPECT_EQ(lib->ReadObjectChunk(0, kObject, 0, 16, 0, &count, destination), 96);
  EXPECT_EQ(lib->ReadObjectChunk(device, kObject, 0, 0, 0, &count, destination), 96);
  EXPECT_EQ(lib->ReadObjectChunk(device, kObject, 0, 16, 0, nullptr, destination), 96);
  EXPECT_EQ(lib->ReadObjectChunk(device, kObject, 0, 16, 0, &count, nullptr), 96);
  EXPECT_EQ(lib->ReadObjectChunk(device + 1000, kObject, 0, 16, 1, &count, destination), 96);
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(LockFree());
}

class WrittenPiece : public SessionTest {};

TEST_F(WrittenPiece, EachPieceIsOneLockedRequest) {
  Open(100, 100);
  const std::vector<uint8_t> piece = Pattern(500);
  for (const uint32_t sequence : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(sequence);
    commands().clear();
    // The piece's length is the caller's, not the session's write size.
    EXPECT_EQ(lib->WriteObjectChunk(device, 4096, 500, sequence, piece.data()), 0);
    EXPECT_EQ(Requests(), (std::vector<Request>{{0x9019, {4096, 500, sequence}}}));
    EXPECT_EQ(commands()[0].data, piece);
    EXPECT_EQ(commands()[0].header.nextPhase, 4u);
    EXPECT_EQ(commands()[0].responseCapacity, 30u);
    // Not even a first piece keeps the lock.
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(WrittenPiece, RefusalsAndCameraResults) {
  Open();
  const std::vector<uint8_t> piece = Pattern(10);
  EXPECT_EQ(lib->WriteObjectChunk(device, 0, 0, 0, piece.data()), 96);
  EXPECT_EQ(lib->WriteObjectChunk(device, 0, 10, 0, nullptr), 96);
  EXPECT_EQ(lib->WriteObjectChunk(0, 0, 10, 0, piece.data()), 96);
  EXPECT_EQ(lib->WriteObjectChunk(device + 1000, 0, 10, 0, piece.data()), 96);
  EXPECT_TRUE(commands().empty());
  transport().queue.push_back({.result = 0x2008});
  EXPECT_EQ(lib->WriteObjectChunk(device, 0, 10, 0, piece.data()), 0x2008);
  EXPECT_TRUE(LockFree());
}

}  // namespace
