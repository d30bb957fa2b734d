// CopyListElement: value number n of a run, bounded by the run's bytes and by
// the destination's capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/dataset_field.h"
#include "codec/string_converter.h"
#include "support/bytes.h"
#include "support/host.h"

namespace ptpclass {
namespace {

using testenv::Bytes;
using testenv::WireString;

// The left part is taken by value and appended to, so the caller's vector stays as it was and
// calls can nest.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The default capacity has to exceed the largest value these tests copy successfully, the
// 254-character string sent to the wire: 1 + 255 x 2 = 511 bytes. With less room that case would
// give 100 instead of 0.
constexpr size_t kRoom = 600;
constexpr uint8_t kCanary = 0xCC;

struct Copied {
  int32_t result;
  std::vector<uint8_t> bytes;  // what was written, by `written`
  uint32_t written;
  bool canaryIntact;           // nothing at or past the capacity changed
};

// Runs one copy into a canary-filled buffer with 16 bytes beyond kRoom, so there are guard bytes
// to look at even at the default capacity.
Copied Copy(const std::vector<uint8_t>& run, uint32_t type, uint32_t index, uint16_t direction,
            size_t capacity = kRoom) {
  StringConverter converter;
  std::vector<uint8_t> destination(kRoom + 16, kCanary);
  uint32_t written = 0xDEAD;
  const std::vector<uint8_t> source = run;  // exact size
  // Braced initializers are evaluated left to right, so CopyListElement has already set `written`
  // when the third member reads it.
  Copied copied{CopyListElement(converter, destination.data(), capacity, source.data(),
                                source.size(), type, index, direction, &written),
                {},
                written,
                true};
  // The scan starts at the capacity passed in, not at the end of the buffer: with capacity 3 it
  // covers indexes 3 to 615.
  for (size_t i = capacity; i < destination.size(); ++i) {
    if (destination[i] != kCanary) copied.canaryIntact = false;
  }
  // After a failure `written` is still 0xDEAD (57005), far beyond the 616-byte buffer, so the
  // bytes are taken only on success and within the buffer's size.
  if (copied.result == 0 && written <= destination.size()) {
    copied.bytes.assign(destination.begin(), destination.begin() + written);
  }
  return copied;
}

// A DateTime property descriptor's two values as a camera sent them: the
// factory default then the current value, each a terminated 16-unit string.
const std::vector<uint8_t> kTwoDateTimes = [] {
  // Each string takes 1 + 16 x 2 = 33 bytes, so reaching value 1 means stepping over the first
  // count byte and its units to offset 33.
  return Concat(WireString(u"20120101T000000"), WireString(u"20210430T174421"));
}();

TEST(CopyListElement, CopiesScalarsArraysAndStringsOutOfARun) {
  // Three arrays end to end: two elements at offset 0 (8 bytes), one element at offset 8 (6
  // bytes), and an empty one at offset 14. The two bytes after that belong to no value.
  const std::vector<uint8_t> arrays =
      Bytes({2, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* what;
    std::vector<uint8_t> run;
    uint32_t type;
    uint32_t index;
    uint16_t direction;
    // Arrays keep their 4-byte count, and strings get a newly computed count byte. The narrow
    // string without NUL says 4 but has two characters, so 3 goes out: two units and a terminator.
    // std::end of a literal lies past its NUL, so the expected narrow strings include it.
    std::vector<uint8_t> expected;
  } cases[] = {
      {"second UINT16", Bytes({1, 0, 2, 0}), 0x0004, 1, kFromWire, Bytes({2, 0})},
      {"UINT32 towards the wire", Bytes({1, 2, 3, 4}), 0x0006, 0, kTowardsWire, Bytes({1, 2, 3, 4})},
      {"second array", arrays, 0x4004, 1, kFromWire, Bytes({1, 0, 0, 0, 3, 0})},
      {"empty array", arrays, 0x4004, 2, kFromWire, Bytes({0, 0, 0, 0})},
      {"first string", kTwoDateTimes, 0xFFFF, 0, kFromWire,
       Concat(Bytes({16}), Concat(std::vector<uint8_t>(std::begin("20120101T000000"),
                                                       std::end("20120101T000000")), {}))},
      {"second string", kTwoDateTimes, 0xFFFF, 1, kFromWire,
       Concat(Bytes({16}), std::vector<uint8_t>(std::begin("20210430T174421"),
                                                std::end("20210430T174421")))},
      {"empty string", Concat(Bytes({0}), WireString(u"x")), 0xFFFF, 0, kFromWire, Bytes({0})},
      {"string after an empty one", Concat(Bytes({0}), WireString(u"x")), 0xFFFF, 1, kFromWire,
       Bytes({2, 'x', 0})},
      {"narrow string to the wire", Bytes({4, 'a', 'b', 'c', 0}), 0xFFFF, 0, kTowardsWire,
       Bytes({4, 'a', 0, 'b', 0, 'c', 0, 0, 0})},
      {"narrow string without NUL", Bytes({4, 'a', 'b'}), 0xFFFF, 0, kTowardsWire,
       Bytes({3, 'a', 0, 'b', 0, 0, 0})},
      {"empty narrow string", Bytes({0, 'z', 0}), 0xFFFF, 0, kTowardsWire, Bytes({0})},
  };
  for (const auto& c : cases) {
    const Copied copied = Copy(c.run, c.type, c.index, c.direction);
    // A failed copy leaves no bytes to compare, so the test stops at that row.
    ASSERT_EQ(copied.result, 0) << c.what;
    EXPECT_EQ(copied.written, c.expected.size()) << c.what;
    EXPECT_EQ(copied.bytes, c.expected) << c.what;
  }
}

TEST(CopyListElement, RefusesValuesPastTheRun) {
  const struct {
    const char* what;
    std::vector<uint8_t> run;
    uint32_t type;
    // The largest index checks the offset arithmetic: 0xFFFFFFFF x 16 + 16 is 0 in 32 bits, which
    // would look like a value inside the run.
    uint32_t index;
    uint16_t direction;
    int32_t result;
  } cases[] = {
      {"scalar index past the run", Bytes({1, 0, 2, 0}), 0x0004, 2, kFromWire, 2},
      {"scalar half there", Bytes({1, 0, 2}), 0x0004, 1, kFromWire, 2},
      {"scalar index that overflows", Bytes({1, 0}), 0x000A, 0xFFFFFFFF, kFromWire, 2},
      {"array count past the run", Bytes({3, 0, 0, 0, 1, 0}), 0x4004, 0, kFromWire, 2},
      {"huge array count skipped", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), 0x400A, 1,
       kFromWire, 2},
      {"string count past the run", Bytes({5, 'a', 0}), 0xFFFF, 0, kFromWire, 2},
      {"string index past the run", kTwoDateTimes, 0xFFFF, 2, kFromWire, 2},
      {"skipped string past the run", Bytes({9, 'a', 0}), 0xFFFF, 1, kFromWire, 2},
      {"no count byte towards the wire", {}, 0xFFFF, 0, kTowardsWire, 2},
      {"unknown type", Bytes({1, 0}), 0x000B, 0, kFromWire, 96},
  };
  for (const auto& c : cases) {
    const Copied copied = Copy(c.run, c.type, c.index, c.direction);
    EXPECT_EQ(copied.result, c.result) << c.what;
    // A refused copy must leave the caller's length untouched, hence the initial 0xDEAD.
    EXPECT_EQ(copied.written, 0xDEADu) << c.what;
    EXPECT_TRUE(copied.canaryIntact) << c.what;
  }
}

TEST(CopyListElement, AValueLargerThanTheDestinationIs100AndWritesNothingPastIt) {
  const std::vector<uint8_t> arrays = Bytes({2, 0, 0, 0, 1, 0, 2, 0});
  const struct {
    const char* what;
    std::vector<uint8_t> run;
    uint32_t type;
    uint16_t direction;
    // The count and terminator are part of the size: "abc" needs 1 + 3 + 1 = 5 bytes narrow and 1
    // + 4 x 2 = 9 bytes towards the wire.
    size_t fits;  // the smallest capacity that works
  } cases[] = {
      {"scalar", Bytes({1, 2, 3, 4}), 0x0006, kFromWire, 4},
      {"array", arrays, 0x4004, kFromWire, 8},
      {"string from the wire", WireString(u"abc"), 0xFFFF, kFromWire, 5},
      {"string towards the wire", Bytes({4, 'a', 'b', 'c', 0}), 0xFFFF, kTowardsWire, 9},
      {"empty string", Bytes({0}), 0xFFFF, kFromWire, 1},
  };
  for (const auto& c : cases) {
    // One byte less than needed must fail and the exact size must work, which pins the limit from
    // both sides. For the empty string this means capacity 0.
    const Copied small = Copy(c.run, c.type, 0, c.direction, c.fits - 1);
    EXPECT_EQ(small.result, 100) << c.what;
    EXPECT_EQ(small.written, 0xDEADu) << c.what;
    EXPECT_TRUE(small.canaryIntact) << c.what;
    EXPECT_EQ(Copy(c.run, c.type, 0, c.direction, c.fits).result, 0) << c.what;
  }
}

TEST(CopyListElement, StringLengthsBeyondTheCountByte) {
  // 86 three-byte characters: 259 narrow bytes, more than a count byte holds;
  // it still says "not empty".
  if (testhost::NarrowIsUtf8()) {
    const Copied wide = Copy(WireString(std::u16string(86, u'\u65e5')), 0xFFFF, 0, kFromWire);
    ASSERT_EQ(wide.result, 0);
    // One count byte, 86 x 3 = 258 text bytes and the NUL, which therefore sits at index 259.
    EXPECT_EQ(wide.written, 260u);
    EXPECT_EQ(wide.bytes[0], 255);
    EXPECT_EQ(wide.bytes[259], 0);
  }

  // Towards the wire, a PTP string holds at most 255 units.
  // A count byte, the characters and the terminator.
  const auto narrowString = [](size_t characters) {
    std::vector<uint8_t> bytes(characters + 2, 'a');
    // The count stays 1 whatever the length, so these cases also show that a nonzero count does
    // not limit the narrow text.
    bytes.front() = 1;
    bytes.back() = 0;
    return bytes;
  };
  // 254 characters and the terminator make 255 units, the most a count byte can express; one more
  // character makes 256 and is refused with 96.
  EXPECT_EQ(Copy(narrowString(254), 0xFFFF, 0, kTowardsWire).result, 0);
  EXPECT_EQ(Copy(narrowString(255), 0xFFFF, 0, kTowardsWire).result, 96);
  // And one that does not fit the 260-unit field does not convert.
  EXPECT_EQ(Copy(narrowString(300), 0xFFFF, 0, kTowardsWire).result, 2);
}

TEST(CopyListElement, WrittenIsOptional) {
  StringConverter converter;
  const std::vector<uint8_t> run = Bytes({1, 0, 2, 0});
  uint8_t out[2] = {};
  // Index 1 is used so that the result also proves the second value was found, with a destination
  // of exactly its two bytes.
  EXPECT_EQ(CopyListElement(converter, out, sizeof out, run.data(), run.size(), 0x0004, 1,
                            kFromWire, nullptr),
            0);
  EXPECT_EQ(out[0], 2);
}

}  // namespace
}  // namespace ptpclass
