// A responder on an in-memory storage, with helpers that run one operation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"
#include "ptpcore/object_info.h"
#include "ptp_codes.h"
#include "responder.h"

namespace virtualcam {

// An ObjectInfo dataset as an initiator sends it before SendObject.
inline std::vector<uint8_t> MakeObjectInfo(const std::string& name, uint16_t format,
                                           uint32_t size) {
  // Only these three fields are set; the rest keep the defaults of ObjectInfo. The size is just
  // what gets announced, so a test may send a different amount afterwards to provoke an error.
  ptpcore::ObjectInfo info;
  info.format = format;
  info.compressedSize = size;
  info.filename = name;
  return ptpcore::WriteObjectInfo(info);
}

// Each test starts with a fresh storage full of samples and no session, so it calls Open before
// other operations. Run then numbers the transactions and collects the answer, while events gather
// in a vector for the test to inspect.
class ResponderTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kStorage = 0x00010001;

  void SetUp() override { Make(CameraSettings{}); }

  // A test may call this again to get other settings. That replaces storage and responder, so
  // handles and the session from before are gone and Open is needed again.
  void Make(const CameraSettings& settings) {
    events.clear();
    storage = MakeMemoryStorage(64u << 20);
    ASSERT_TRUE(FillWithSamples(storage.get()));
    responder = std::make_unique<Responder>(
        settings, std::vector<StorageConfig>{{kStorage, storage}},
        [this](const CameraEvent& e) { events.push_back(e); });
    tid = 0;
  }

  // An owned copy of the answer. hasData tells an answer with an empty data phase from one with no
  // data phase at all.
  struct Result {
    uint16_t code = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;
    bool hasData = false;
  };

  // A null out means no data phase, while a pointer to an empty vector means a data phase of zero
  // bytes. With nextId false the previous transaction id is sent again.
  Result Run(uint16_t code, std::vector<uint32_t> params = {},
             const std::vector<uint8_t>* out = nullptr, bool nextId = true) {
    OperationRequest r;
    r.code = code;
    r.transactionId = nextId ? ++tid : tid;
    r.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size() && i < 5; ++i) r.params[i] = params[i];
    MemorySource source(out ? out->data() : nullptr, out ? out->size() : 0);
    Answer resp = responder->Handle(r, out ? &source : nullptr);
    Result result;
    result.code = resp.code;
    result.params.assign(resp.params, resp.params + resp.paramCount);
    if (resp.data) {
      result.hasData = true;
      result.data.resize(size_t(resp.data->Size()));
      size_t got = 0;
      // Reads at most 7777 bytes at a time, so longer data takes several reads that must join up:
      // 10000 bytes come as 7777 and 2223. A read of zero ends the loop, and the check after it
      // reports the shortfall.
      while (got < result.data.size()) {
        size_t n = resp.data->Read(result.data.data() + got,
                                   std::min<size_t>(7777, result.data.size() - got));
        if (n == 0) break;
        got += n;
      }
      EXPECT_EQ(got, result.data.size());
    }
    return result;
  }

  // Built by hand because opening a session uses transaction id 0, while Run would count up first.
  // Resetting tid makes the next Run send 1.
  void Open() {
    OperationRequest r;
    r.code = op::kOpenSession;
    r.transactionId = 0;
    r.params[0] = 1;
    r.paramCount = 1;
    ASSERT_EQ(responder->Handle(r, nullptr).code, rc::kOK);
    tid = 0;
  }

  // The defaults ask for all storages, all formats and objects at any depth. The answer is a count
  // followed by that many handles; ok() ends the loop if the data is shorter than its count
  // claims.
  std::vector<uint32_t> Handles(uint32_t storageId = 0xFFFFFFFF, uint32_t format = 0,
                                uint32_t parent = 0) {
    Result r = Run(op::kGetObjectHandles, {storageId, format, parent});
    EXPECT_EQ(r.code, rc::kOK);
    ptpcore::DatasetReader reader(r.data.data(), r.data.size());
    uint32_t n = reader.U32();
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n && reader.ok(); ++i) out.push_back(reader.U32());
    return out;
  }

  // Returns 0 when there is no JPEG.
  uint32_t FirstJpeg() {
    auto jpegs = Handles(0xFFFFFFFF, fmt::kExifJpeg);
    return jpegs.empty() ? 0 : jpegs[0];
  }


  std::shared_ptr<StorageBackend> storage;
  std::unique_ptr<Responder> responder;
  std::vector<CameraEvent> events;
  // The id of the last operation sent, which a test can compare with the id an event carries.
  uint32_t tid = 0;
};

}  // namespace virtualcam
