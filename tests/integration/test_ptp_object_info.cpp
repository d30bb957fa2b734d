// ObjectInfo read into and sent from an ObjectInfoRecord.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_datasets.h"
#include "ptp_session_fixture.h"

namespace {

using ptptest::FromHex;
using ptptest::SessionTest;
using ptptest::Value;

// A real camera's ObjectInfo: "DSC_4076.JPG", both dates "20220602T113714"
// (no tenths), empty Keywords.
const char* const kObjectInfoJpeg = devicedata::kObjectInfoJpeg;

constexpr int32_t k20220602T113714 = 1654169834;
constexpr int32_t k20040102T030405 = 1073012645;

std::vector<uint8_t> Dataset(const std::string& filename, const std::string& captured,
                             const std::string& modified, const std::string& keywords) {
  std::vector<uint8_t> data;
  for (uint8_t i = 0; i < 52; ++i) data.push_back(i + 1);
  fake::PutString(data, filename);
  fake::PutString(data, captured);
  fake::PutString(data, modified);
  fake::PutString(data, keywords);
  return data;
}

class ObjectInfo : public SessionTest {
 protected:
  int32_t Read(const std::vector<uint8_t>& data, ptpclass::ObjectInfoRecord* record) {
    Answer(0x1008, data);
    return lib->GetObjectInfo(device, 0x42, record);
  }
  int32_t Send(const ptpclass::ObjectInfoRecord& record, uint32_t* out = nullptr) {
    uint32_t values[3] = {};
    if (out == nullptr) out = values;
    return lib->SendObjectInfo(device, 0x00010001, 0xFFFFFFFF, &record, &out[0], &out[1], &out[2]);
  }
};

TEST_F(ObjectInfo, RealDatasetDecodes) {
  Open();
  ptpclass::ObjectInfoRecord record{};
  ASSERT_EQ(Read(FromHex(kObjectInfoJpeg), &record), 0);
  EXPECT_EQ(Value(record.StorageID), 0x00010001u);
  EXPECT_EQ(Value(record.ObjectFormat), 0x3801);
  EXPECT_EQ(Value(record.ThumbFormat), 0x3808);
  EXPECT_EQ(Value(record.ThumbPixWidth), 160u);
  EXPECT_EQ(Value(record.ThumbPixHeight), 120u);
  EXPECT_STREQ(record.filename, "DSC_4076.JPG");
  EXPECT_EQ(record.filenameLength, 13);
  EXPECT_EQ(Value(record.captureTime), k20220602T113714);
  EXPECT_EQ(Value(record.modificationTime), k20220602T113714);
  EXPECT_EQ(record.keywordsLength, 0);
  EXPECT_EQ(commands().back().header.opcode, 0x1008);
  EXPECT_EQ(Params(commands().back()), std::vector<uint32_t>{0x42});
}

TEST_F(ObjectInfo, DatesZoneSuffixesAndEmptyStrings) {
  struct Case {
    const char* captured;
    const char* modified;
    int32_t captureTime;
    int32_t modificationTime;
  };
  const Case cases[] = {
      {"20040102T030405.0", "", k20040102T030405, 0},
      {"20040102T030405+0900", "20040102T030405Z", k20040102T030405, k20040102T030405},
      {"garbage", "2004", -1, -1},  // unreadable dates are -1, not an error
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captured);
    ptpclass::ObjectInfoRecord record;
    std::memset(&record, 0xAA, sizeof record);
    ASSERT_EQ(Read(Dataset("IMG_0001.JPG", c.captured, c.modified, ""), &record), 0);
    EXPECT_EQ(record.filenameLength, 13);
    EXPECT_EQ(Value(record.captureTime), c.captureTime);
    EXPECT_EQ(Value(record.modificationTime), c.modificationTime);
    EXPECT_EQ(record.keywordsLength, 0);
    EXPECT_EQ(std::string(record.keywords, 260), std::string(260, '\0'));
  }
}

TEST_F(ObjectInfo, ShortDatasetsAreRefusedWithoutReadingPastThem) {
  Open();
  const std::vector<uint8_t> full = Dataset("A.JPG", "20040102T030405.0", "", "kw");
  struct Case {
    size_t bytes;
    bool numericFilled;
  };
  // No data at all; fixed part cut; filename cut; a date cut; keywords count missing.
  for (const Case c : {Case{0, false}, Case{51, false}, Case{60, true}, Case{80, true},
                       Case{full.size() - 7, true}}) {
    SCOPED_TRACE(c.bytes);
    ptpclass::ObjectInfoRecord record;
    std::memset(&record, 0xAA, sizeof record);
    EXPECT_EQ(Read(std::vector<uint8_t>(full.begin(), full.begin() + c.bytes), &record), 2);
    EXPECT_EQ(record.StorageID != 0xAAAAAAAAu, c.numericFilled);
  }
}

// A PTP string as SendObjectInfo writes it: an empty one is the terminator
// alone (count 1, both bytes of the unit).
void PutSentString(std::vector<uint8_t>& out, const std::string& ascii) {
  if (ascii.empty()) {
    out.insert(out.end(), {1, 0, 0});
  } else {
    fake::PutString(out, ascii);
  }
}

TEST_F(ObjectInfo, RoundTripReencodesTheDatasetByteForByte) {
  struct Case {
    const char* filename;
    const char* captured;
    const char* modified;
    const char* keywords;
    // The dates as they go back: always with tenths, never with a zone; an
    // empty one as the epoch.
    const char* capturedSent;
    const char* modifiedSent;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", "20040102T030405.0", "", "", "20040102T030405.0", "19700101T000000.0"},
      {"IMG_0002.JPG", "20040102T030405+0900", "20220602T113714Z", "holiday",
       "20040102T030405.0", "20220602T113714.0"},
      {"", "", "", "", "19700101T000000.0", "19700101T000000.0"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    commands().clear();
    ptpclass::ObjectInfoRecord record{};
    ASSERT_EQ(Read(Dataset(c.filename, c.captured, c.modified, c.keywords), &record), 0);
    fake::Reply reply;
    reply.params[0] = 0x00010001;
    reply.params[1] = 0x10;
    reply.params[2] = 0x99;
    transport().queue.push_back(reply);
    uint32_t out[3] = {};
    ASSERT_EQ(Send(record, out), 0);
    EXPECT_EQ(out[0], 0x00010001u);
    EXPECT_EQ(out[1], 0x10u);
    EXPECT_EQ(out[2], 0x99u);
    const fake::Command& sent = commands().back();
    EXPECT_EQ(sent.header.opcode, 0x100C);
    EXPECT_EQ(Params(sent), (std::vector<uint32_t>{0x00010001, 0xFFFFFFFF}));
    EXPECT_EQ(sent.header.nextPhase, 4u);
    std::vector<uint8_t> expected = Dataset("", "", "", "");
    expected.resize(52);
    PutSentString(expected, c.filename);
    fake::PutString(expected, c.capturedSent);
    fake::PutString(expected, c.modifiedSent);
    PutSentString(expected, c.keywords);
    EXPECT_EQ(sent.data, expected);
    EXPECT_EQ(sent.commandSize, 38 + expected.size());
  }
}

TEST_F(ObjectInfo, SendRefusesWhatCannotBeSent) {
  Open(0x100000, 200);
  ptpclass::ObjectInfoRecord good{};
  std::strcpy(good.filename, "A.JPG");
  struct Case {
    const char* what;
    ptpclass::ObjectInfoRecord record;
  };
  std::vector<Case> cases;
  ptpclass::ObjectInfoRecord r = good;
  std::memset(r.filename, 'x', 255);  // 256 units with the terminator
  cases.push_back({"filename of 255 characters", r});
  r = good;
  r.captureTime = -1;
  cases.push_back({"capture time -1", r});
  r = good;
  r.modificationTime = -5;
  cases.push_back({"negative modification time", r});
  r = good;
  std::memset(r.keywords, 'k', 100);  // 52 + 13 + 37 + 37 + 203 > 200
  cases.push_back({"dataset larger than maxWriteSize", r});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Send(c.record), 96);
  }
  EXPECT_TRUE(commands().empty());
  uint32_t out = 0;
  EXPECT_EQ(lib->SendObjectInfo(device, 0, 0, &good, &out, &out, nullptr), 96);
  EXPECT_EQ(lib->SendObjectInfo(device, 0, 0, nullptr, &out, &out, &out), 96);
  // The last case again, now within the limit.
  r = good;
  std::memset(r.keywords, 'k', 20);
  EXPECT_EQ(Send(r), 0);
}

TEST_F(ObjectInfo, FailedTransactionsLeaveOutputsAlone) {
  Open();
  ptpclass::ObjectInfoRecord record{};
  transport().queue.push_back({.result = 0x2009});
  ptpclass::ObjectInfoRecord read;
  std::memset(&read, 0xAA, sizeof read);
  EXPECT_EQ(lib->GetObjectInfo(device, 1, &read), 0x2009);
  EXPECT_EQ(read.StorageID, 0xAAAAAAAAu);
  transport().queue.push_back({.result = 0x200C, .params = {1, 2, 3}});
  uint32_t out[3] = {7, 7, 7};
  EXPECT_EQ(Send(record, out), 0x200C);
  EXPECT_EQ(out[2], 7u);
}

}  // namespace
