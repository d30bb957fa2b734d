#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"

namespace {

using ptpcore::DatasetReader;
using ptpcore::DatasetWriter;

TEST(DatasetReader, CheckedReadsPastTheEndFailWhereTheyStand) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  DatasetReader r(data, sizeof data);
  uint32_t word = 0;
  ASSERT_TRUE(r.Read(&word));
  EXPECT_EQ(word, 0x04030201u);
  EXPECT_FALSE(r.Read(&word));
  EXPECT_FALSE(r.Skip(3));
  EXPECT_EQ(r.offset(), 4u);
  uint16_t half = 0;
  EXPECT_TRUE(r.Read(&half));  // a failed read does not poison the next
  EXPECT_EQ(half, 0x0605);
  EXPECT_FALSE(r.PeekAt(5, &half));
  EXPECT_FALSE(r.PeekAt(~size_t{0}, &half));  // an offset that would wrap
  EXPECT_TRUE(r.ok());
}

TEST(DatasetReader, FieldReadsStayFailedOnceTheDataRunOut) {
  const uint8_t data[] = {0x34, 0x12, 0xFF};
  DatasetReader r(data, sizeof data);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U16(), 0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8(), 0);  // would fit, but the dataset is already broken
}

TEST(DatasetReader, StringsNeverReadPastWhatTheyClaimOrWhatCame) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::string text;
    bool ok;
    size_t left;
  };
  const Case cases[] = {
      {"terminated", {3, 'h', 0, 'i', 0, 0, 0, 7}, "hi", true, 1},
      {"empty", {0, 7}, "", true, 1},
      {"terminator early: the rest of the count is skipped", {3, 'a', 0, 0, 0, 'b', 0, 7}, "a",
       true, 1},
      {"no terminator", {2, 'o', 0, 'k', 0}, "ok", true, 0},
      {"count past the data", {200, 'x', 0}, "x", false, 0},
  };
  for (const Case& c : cases) {
    DatasetReader r(c.data.data(), c.data.size());
    EXPECT_EQ(r.String(), c.text) << c.what;
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    EXPECT_EQ(r.remaining(), c.left) << c.what;
  }
}

TEST(DatasetWriter, StopsGrowingAtItsLimitAndSaysSo) {
  DatasetWriter w(6);
  w.U32(1);
  w.U16(2);
  EXPECT_FALSE(w.overflow());
  w.U8(3);
  EXPECT_TRUE(w.overflow());
  w.U8(4);  // nothing more once overflowed, even what would fit
  EXPECT_EQ(w.size(), 6u);
}

TEST(DatasetWriter, StringsCarryTheirCountAndAreCutWithoutSplittingAPair) {
  DatasetWriter empty;
  empty.String("");
  EXPECT_EQ(empty.Take(), std::vector<uint8_t>{0});

  // 253 ASCII units, then a character that needs a pair: the pair would
  // straddle the 254-unit cut, so it goes entirely.
  std::string text(253, 'a');
  text += "\xf0\x9f\x93\xb7";
  DatasetWriter w;
  w.String(text);
  std::vector<uint8_t> bytes = w.Take();
  ASSERT_EQ(bytes[0], 254);  // 253 units and the terminator
  DatasetReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.String(), std::string(253, 'a'));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(Datasets, ReaderAndWriterAgreeOnEveryWidth) {
  DatasetWriter w;
  w.U8(0x12);
  w.U16(0x3456);
  w.U32(0x789ABCDE);
  w.U64(0x0123456789ABCDEFull);
  w.String("K\xc3\xa4mera");
  w.U32Array({7, 8});
  std::vector<uint8_t> bytes = w.Take();
  DatasetReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.U8(), 0x12);
  EXPECT_EQ(r.U16(), 0x3456);
  EXPECT_EQ(r.U32(), 0x789ABCDEu);
  EXPECT_EQ(r.U64(), 0x0123456789ABCDEFull);
  EXPECT_EQ(r.String(), "K\xc3\xa4mera");
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 7u);
  EXPECT_EQ(r.U32(), 8u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
