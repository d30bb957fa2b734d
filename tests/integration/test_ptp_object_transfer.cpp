// Object and thumbnail downloads and object uploads, through the loaded
// library and the fake transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ptp_session_fixture.h"

namespace {

using ptptest::Pattern;
using ptptest::Request;
using ptptest::SessionTest;
using ptptest::Upload;

class ObjectDownload : public SessionTest {
 protected:
  // GetObject in the standard mode, or GetThumb.
  int32_t Download(bool thumb, ptpclass::CallerCallbacks* cb, uint32_t object = 0x42) {
    return thumb ? lib->GetThumb(device, object, cb) : lib->GetObject(device, object, 5, cb, 1);
  }
};

TEST_F(ObjectDownload, OneTransactionHandsTheWholeReplyToOnItem) {
  Open(1000, 1000);
  for (const bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "GetThumb" : "GetObject");
    const uint16_t opcode = thumb ? 0x100A : 0x1009;
    commands().clear();
    recorder = {};
    Answer(opcode, Pattern(700));
    auto cb = recorder.callbacks(3);
    // The object size argument plays no part in the standard mode.
    ASSERT_EQ(Download(thumb, &cb), 0);
    EXPECT_EQ(Requests(), (std::vector<Request>{{opcode, {0x42}}}));
    EXPECT_EQ(commands()[0].header.nextPhase, 3u);
    EXPECT_EQ(commands()[0].responseCapacity, 1000u + 30);
    EXPECT_EQ(recorder.begins, std::vector<uint32_t>{3});
    ASSERT_EQ(recorder.items.size(), 1u);
    EXPECT_EQ(recorder.items[0].bytes, Pattern(700));
    EXPECT_EQ(recorder.ends, 1);
    EXPECT_TRUE(recorder.progress.empty());
  }
}

TEST_F(ObjectDownload, RepliesWithoutDataAndRepliesThatClaimTooMuch) {
  struct Case {
    const char* what;
    bool thumb;
    size_t dataBytes;
    std::optional<uint32_t> received;  // what the transport claims
    int32_t result;
    int items;
    uint32_t itemSize;
  };
  const Case cases[] = {
      {"object without data", false, 0, {}, 2, 0, 0},
      {"object of one byte", false, 1, {}, 0, 1, 1},
      {"thumbnail without data", true, 0, {}, 0, 1, 0},
      {"thumbnail shorter than a header", true, 0, 12, 2, 0, 0},
      {"object claiming more than its capacity", false, 1000, 0xFFFFFFFF, 0, 1, 1000},
      {"thumbnail claiming more than its capacity", true, 1000, 30 + 5000, 0, 1, 1000},
  };
  Open(1000, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder = {};
    fake::Reply reply;
    reply.data = Pattern(c.dataBytes);
    reply.received = c.received;
    transport().queue.push_back(reply);
    auto cb = recorder.callbacks();
    EXPECT_EQ(Download(c.thumb, &cb), c.result);
    ASSERT_EQ(recorder.items.size(), static_cast<size_t>(c.items));
    if (c.items == 1) {
      EXPECT_EQ(recorder.items[0].size, c.itemSize);
    }
    EXPECT_EQ(recorder.ends, c.items);
    EXPECT_EQ(recorder.begins.size(), static_cast<size_t>(c.items));
  }
  EXPECT_TRUE(LockFree());
}

TEST_F(ObjectDownload, CodesFromTheCameraAndTheCallbacks) {
  struct Case {
    const char* what;
    int32_t transportResult, beginError, itemError, endError;
    int32_t result;
    int items, ends;
  };
  const Case cases[] = {
      {"camera refuses", 0x2009, 0, 0, 0, 0x2009, 0, 0},
      {"onBegin stops", 0, 5, 0, 0, 5, 0, 0},
      {"onItem stops, onEnd still called", 0, 0, 7, 8, 7, 1, 1},
      {"onEnd's code when onItem went on", 0, 0, 0, 8, 8, 1, 1},
  };
  Open(1000, 1000);
  for (const bool thumb : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (thumb ? " (thumbnail)" : " (object)"));
      recorder = {};
      recorder.beginError = c.beginError;
      recorder.itemError = c.itemError;
      recorder.itemErrorAt = 0;
      recorder.endError = c.endError;
      fake::Reply reply;
      reply.result = c.transportResult;
      reply.data = Pattern(10);
      transport().queue.push_back(reply);
      auto cb = recorder.callbacks();
      EXPECT_EQ(Download(thumb, &cb), c.result);
      EXPECT_EQ(recorder.items.size(), static_cast<size_t>(c.items));
      EXPECT_EQ(recorder.ends, c.ends);
      EXPECT_TRUE(LockFree());
    }
  }
}

TEST_F(ObjectDownload, BadArgumentsReachNoCamera) {
  Open();
  for (const bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "GetThumb" : "GetObject");
    auto cb = recorder.callbacks();
    auto noItem = cb;
    noItem.onItem = nullptr;
    auto noEnd = cb;
    noEnd.onEnd = nullptr;
    EXPECT_EQ(thumb ? lib->GetThumb(0, 1, &cb) : lib->GetObject(0, 1, 5, &cb, 1), 96);
    EXPECT_EQ(Download(thumb, nullptr), 96);
    EXPECT_EQ(Download(thumb, &noItem), 96);
    EXPECT_EQ(Download(thumb, &noEnd), 96);
    EXPECT_EQ(thumb ? lib->GetThumb(device + 1000, 1, &cb)
                    : lib->GetObject(device + 1000, 1, 5, &cb, 1),
              96);
  }
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(recorder.begins.empty());
}

TEST_F(ObjectDownload, OtherModesReadInVendorChunks) {
  Open(300, 300);
  ServeObject(Pattern(1000));
  Answer(0x1009, Pattern(100));
  struct Case {
    uint32_t mode;
    uint32_t size;
    int32_t result;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {0, 500, 0, {{0x901B, {7, 0, 300, 1}}, {0x901B, {7, 300, 200, 3}}}},
      {2, 100, 0, {{0x901B, {7, 0, 100, 0}}}},
      // Only the low 16 bits choose the mode.
      {0x10000, 100, 0, {{0x901B, {7, 0, 100, 0}}}},
      {0x10001, 100, 0, {{0x1009, {7}}}},
      // A chunked read of nothing is what the chunked read makes of it.
      {0, 0, 96, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    commands().clear();
    recorder = {};
    auto cb = recorder.callbacks();
    EXPECT_EQ(lib->GetObject(device, 7, c.size, &cb, c.mode), c.result);
    EXPECT_EQ(Requests(), c.requests);
  }
}

class ObjectUpload : public SessionTest {};

TEST_F(ObjectUpload, ChunkPlansAndTheirData) {
  struct Case {
    const char* what;
    uint32_t size, maxWrite, mode, largestPiece;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"chunked, 1000 bytes in 300s", 1000, 300, 0, UINT32_MAX,
       {{0x9019, {0, 300, 1}}, {0x9019, {300, 300, 2}}, {0x9019, {600, 300, 2}},
        {0x9019, {900, 100, 3}}}},
      {"chunked, exactly one chunk", 300, 300, 2, UINT32_MAX, {{0x9019, {0, 300, 0}}}},
      {"chunked, caller supplies less than offered", 500, 300, 0, 200,
       {{0x9019, {0, 200, 1}}, {0x9019, {200, 200, 2}}, {0x9019, {400, 100, 3}}}},
      {"standard, one operation", 200, 300, 1, UINT32_MAX, {{0x100D, {200}}}},
      {"standard, one operation per piece supplied", 250, 300, 1, 100,
       {{0x100D, {100}}, {0x100D, {100}}, {0x100D, {50}}}},
      {"empty object", 0, 300, 0, UINT32_MAX, {{0x9019, {1, 0, 0}}}},
      {"empty object, standard mode", 0, 300, 1, UINT32_MAX, {{0x9019, {1, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen(0x100000, c.maxWrite);
    Upload upload;
    upload.supply = Pattern(c.size);
    upload.largestPiece = c.largestPiece;
    auto cb = upload.callbacks();
    ASSERT_EQ(lib->SendObject(device, c.size, &cb, c.mode), 0);
    EXPECT_EQ(Requests(), c.requests);
    // The data went out once, in order, each request within the limit.
    EXPECT_EQ(SentData(), upload.supply);
    for (const fake::Command& sent : commands()) {
      EXPECT_EQ(sent.header.nextPhase, 4u);
      EXPECT_LE(sent.data.size(), c.maxWrite);
      EXPECT_EQ(sent.responseCapacity, 30u);
    }
    EXPECT_EQ(upload.begins, std::vector<uint32_t>{1});
    EXPECT_EQ(upload.ends, 1);
    if (c.size > 0) {
      EXPECT_EQ(upload.supplyRequests.at(0), std::min(c.size, c.maxWrite));
    }
  }
}

TEST_F(ObjectUpload, ProgressFiguresByMode) {
  struct Case {
    uint32_t size;
    uint16_t progressMode;
    bool hasOnProgress;
    std::vector<uint32_t> progress;
  };
  const Case cases[] = {
      {1000, 3, true, {0, 30, 60, 90, 100}},
      {1000, 2, true, {100}},
      {1000, 1, true, {}},
      {1000, 0, true, {}},
      {1000, 3, false, {}},
      {0, 3, true, {100}},
      {0, 2, true, {100}},
      {0, 0, true, {}},
  };
  Open(0x100000, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, mode " << c.progressMode);
    Upload upload;
    upload.supply = Pattern(c.size);
    auto cb = upload.callbacks(c.progressMode);
    if (!c.hasOnProgress) cb.onProgress = nullptr;
    EXPECT_EQ(lib->SendObject(device, c.size, &cb, 0), 0);
    EXPECT_EQ(upload.progress, c.progress);
    EXPECT_EQ(upload.ends, 1);
  }
}

TEST_F(ObjectUpload, StopsCloseAnOpenSequence) {
  struct Case {
    const char* what;
    uint32_t size, mode, largestPiece;
    int emptyAt, failAt;
    uint32_t overReport;
    int32_t cameraFailsAt;  // offset of the chunk the camera refuses, -1 none
    int32_t result;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"second supply empty", 900, 0, UINT32_MAX, 1, -1, 0, -1, 96,
       {{0x9019, {0, 300, 1}}, {0x9019, {301, 1, 3}}}},
      {"second supply stores a code", 900, 0, UINT32_MAX, -1, 1, 0, -1, 5,
       {{0x9019, {0, 300, 1}}, {0x9019, {301, 1, 3}}}},
      {"first supply empty: nothing to close", 900, 0, UINT32_MAX, 0, -1, 0, -1, 96, {}},
      // More than offered is refused before anything goes past the data area.
      {"supply claims more than offered", 900, 0, UINT32_MAX, -1, -1, 1, -1, 96, {}},
      {"standard supply claims more than offered", 200, 1, UINT32_MAX, -1, -1, 1, -1, 96, {}},
      {"camera refuses a middle chunk", 900, 0, UINT32_MAX, -1, -1, 0, 300, 0x2002,
       {{0x9019, {0, 300, 1}}, {0x9019, {300, 300, 2}}, {0x9019, {301, 1, 3}}}},
      {"camera refuses the last chunk: nothing to close", 900, 0, UINT32_MAX, -1, -1, 0, 600,
       0x2002, {{0x9019, {0, 300, 1}}, {0x9019, {300, 300, 2}}, {0x9019, {600, 300, 3}}}},
      {"camera refuses the only chunk", 200, 0, UINT32_MAX, -1, -1, 0, 0, 0x2002,
       {{0x9019, {0, 200, 0}}}},
      // A standard transfer that was split is closed with the vendor form.
      {"standard transfer split, then broken off", 250, 1, 100, 1, -1, 0, -1, 96,
       {{0x100D, {100}}, {0x9019, {101, 1, 3}}}},
  };
  Open(0x100000, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    transport().handlers[0x9019] = [c](const fake::Command& command) {
      fake::Reply reply;
      if (command.header.paramCount == 3 && command.header.params[1] > 1 &&
          static_cast<int32_t>(command.header.params[0]) == c.cameraFailsAt) {
        reply.result = 0x2002;
      }
      return reply;
    };
    Upload upload;
    upload.supply = Pattern(c.size);
    upload.largestPiece = c.largestPiece;
    upload.emptyAt = c.emptyAt;
    upload.failAt = c.failAt;
    upload.supplyError = 5;
    upload.supplyOverReport = c.overReport;
    auto cb = upload.callbacks(3);
    EXPECT_EQ(lib->SendObject(device, c.size, &cb, c.mode), c.result);
    EXPECT_EQ(Requests(), c.requests);
    for (const fake::Command& sent : commands()) {
      EXPECT_LE(sent.data.size(), 300u);
      // The closing request carries no data.
      if (sent.header.opcode == 0x9019 && sent.header.params[2] == 3 && sent.header.params[1] == 1) {
        EXPECT_TRUE(sent.data.empty());
      }
    }
    EXPECT_EQ(upload.ends, 1);
    EXPECT_TRUE(LockFree());
  }
}

TEST_F(ObjectUpload, CancelFromOnProgressIsTheResult) {
  struct Case {
    const char* what;
    int cancelAt;    // progress report that stores 9
    bool clearsErr;  // onSupply stores 0 each time
    std::vector<Request> requests;
    std::vector<uint32_t> progress;
  };
  const std::vector<Request> all = {{0x9019, {0, 300, 1}}, {0x9019, {300, 300, 2}},
                                    {0x9019, {600, 300, 2}}, {0x9019, {900, 100, 3}}};
  const Case cases[] = {
      {"supply goes on: the transfer completes", 0, true, all, {0}},
      {"supply leaves the code: the transfer stops", 0, false,
       {{0x9019, {0, 300, 1}}, {0x9019, {301, 1, 3}}}, {0}},
      {"cancel after the last chunk", 3, false, all, {0, 30, 60, 90}},
  };
  Open(0x100000, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commands().clear();
    Upload upload;
    upload.supply = Pattern(1000);
    upload.clearsErr = c.clearsErr;
    upload.progressErrorAt = c.cancelAt;
    upload.progressError = 9;
    auto cb = upload.callbacks(3);
    EXPECT_EQ(lib->SendObject(device, 1000, &cb, 0), 9);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(upload.progress, c.progress);
    EXPECT_EQ(upload.ends, 1);
    // The supply after the cancel finds its code waiting.
    if (c.cancelAt == 0) {
      EXPECT_EQ(upload.errOnEntry.at(1), 9);
    }
    EXPECT_EQ(upload.errOnEntry.at(0), 0);
  }
}

TEST_F(ObjectUpload, CallerCodesAndBadArguments) {
  Open(0x100000, 300);
  Upload upload;
  upload.supply = Pattern(100);
  upload.endError = 8;
  auto cb = upload.callbacks();
  EXPECT_EQ(lib->SendObject(device, 100, &cb, 0), 8);
  EXPECT_EQ(upload.ends, 1);

  // onBegin stopping: no data asked, nothing sent, no onEnd.
  recorder.beginError = 5;
  auto refusing = recorder.callbacks();
  commands().clear();
  EXPECT_EQ(lib->SendObject(device, 100, &refusing, 0), 5);
  EXPECT_TRUE(recorder.supplyRequests.empty());
  EXPECT_EQ(recorder.ends, 0);

  Upload unused;
  auto good = unused.callbacks();
  auto noSupply = good;
  noSupply.onSupply = nullptr;
  auto noBegin = good;
  noBegin.onBegin = nullptr;
  EXPECT_EQ(lib->SendObject(0, 100, &good, 0), 96);
  EXPECT_EQ(lib->SendObject(device, 100, nullptr, 0), 96);
  EXPECT_EQ(lib->SendObject(device, 100, &noSupply, 0), 96);
  EXPECT_EQ(lib->SendObject(device, 100, &noBegin, 0), 96);
  EXPECT_EQ(lib->SendObject(device + 1000, 100, &good, 0), 96);
  // The standard mode cannot carry more than one request holds.
  EXPECT_EQ(lib->SendObject(device, 301, &good, 1), 96);
  EXPECT_TRUE(unused.begins.empty());
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(LockFree());
}

}  // namespace
