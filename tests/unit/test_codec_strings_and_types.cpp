// The 260-unit string fields, the data-type table and whole-element copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/data_types.h"
#include "codec/string_converter.h"
#include "fakes/fake_transport.h"
#include "support/host.h"

namespace ptpclass {
namespace {

std::vector<uint8_t> Wire(const std::u16string& text) { return fake::Utf16Units(text); }

TEST(StringConverter, NarrowFieldHolds259BytesAndItsTerminator) {
  const StringConverter converter;
  // The 8 bytes past the field keep their fill value unless a conversion runs over.
  char out[kNarrowFieldSize + 8];
  std::memset(out, 0x55, sizeof out);

  const std::vector<uint8_t> fits = Wire(std::u16string(259, u'a') + u'\0');
  // The result counts the terminator: 259 characters and the NUL from the source give 260.
  EXPECT_EQ(converter.ToNarrow(out, fits.data(), 260), 260);
  EXPECT_EQ(std::strlen(out), 259u);

  const std::vector<uint8_t> tooLong = Wire(std::u16string(260, u'a') + u'\0');
  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(converter.ToNarrow(out, tooLong.data(), 261), -1);
  EXPECT_EQ(static_cast<unsigned char>(out[kNarrowFieldSize]), 0x55) << "wrote past the field";

  // Multi-byte characters count by bytes: 86 x 3 + 1 fits, 87 x 3 + 1 does not.
  if (testhost::NarrowIsUtf8()) {
    // The source has no terminator here, yet the result is 86 x 3 + 1 = 259, so the added one is
    // counted as well.
    EXPECT_EQ(converter.ToNarrow(out, Wire(std::u16string(86, u'\u65e5')).data(), 86), 259);
    EXPECT_EQ(converter.ToNarrow(out, Wire(std::u16string(87, u'\u65e5')).data(), 87), -1);
  }
  EXPECT_EQ(converter.ToNarrow(nullptr, fits.data(), 1), -1);
}

TEST(StringConverter, WideFieldHolds259UnitsAndItsTerminator) {
  const StringConverter converter;
  // Two bytes per unit, then guard bytes.
  uint8_t out[2 * kStringFieldUnits + 8];
  std::memset(out, 0x55, sizeof out);
  const std::string fits(259, 'a'), tooLong(260, 'a');
  EXPECT_EQ(converter.ToWide(out, fits.c_str(), fits.size() + 1), 260);
  // The terminator is unit 259, bytes 518 and 519, and both must be zero.
  EXPECT_EQ(out[2 * 259], 0);
  EXPECT_EQ(out[2 * 259 + 1], 0);
  std::memset(out, 0x55, sizeof out);
  EXPECT_EQ(converter.ToWide(out, tooLong.c_str(), tooLong.size() + 1), -1);
  EXPECT_EQ(out[2 * kStringFieldUnits], 0x55) << "wrote past the field";
  EXPECT_EQ(converter.ToWide(out, nullptr, 4), -1);
}

TEST(DataTypeSizes, MatchesTheTypeTableAndComparesTheLow16Bits) {
  const struct {
    uint32_t code;
    uint32_t prefix;
    uint32_t element;
  } rows[] = {
      {0x0001, 0, 1}, {0x0002, 0, 1},     {0x0003, 0, 2}, {0x0004, 0, 2},  {0x0005, 0, 4},
      {0x0006, 0, 4}, {0x0007, 0, 8},     {0x0008, 0, 8}, {0x0009, 0, 16}, {0x000A, 0, 16},
      {0x4001, 4, 1}, {0x4002, 4, 1},     {0x4003, 4, 2}, {0x4004, 4, 2},  {0x4005, 4, 4},
      {0x4006, 4, 4}, {0x4007, 4, 8},     {0x4008, 4, 8}, {0x4009, 4, 16}, {0x400A, 4, 16},
      {0xFFFF, 1, 1}, {0xABCD4004, 4, 2},
  };
  for (const auto& row : rows) {
    // 99 occurs in no row, so a lookup that left an output unset would show up.
    uint32_t prefix = 99, element = 99;
    ASSERT_EQ(LookUpDataType(row.code, &prefix, &element), 0) << std::hex << row.code;
    EXPECT_EQ(prefix, row.prefix) << std::hex << row.code;
    EXPECT_EQ(element, row.element) << std::hex << row.code;
  }
  EXPECT_EQ(LookUpDataType(0x0004, nullptr, nullptr), 0);
  // 0x10000 has a nonzero upper half but a low half of 0, so it is as unknown as 0x0000. These
  // codes lie next to the valid ranges, where a wrong bound would let them in.
  for (uint32_t unknown : {0x0000u, 0x000Bu, 0x4000u, 0x400Bu, 0xFFFEu, 0x10000u}) {
    uint32_t prefix = 99, element = 99;
    EXPECT_EQ(LookUpDataType(unknown, &prefix, &element), 96) << std::hex << unknown;
    // An unknown code must leave both outputs alone.
    EXPECT_EQ(prefix, 99u);
    EXPECT_EQ(element, 99u);
  }
}

TEST(CopyWholeElements, CopiesOnlyWholeElements) {
  const uint8_t source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  uint8_t destination[10] = {};
  // 10 / 4 gives two whole elements, so 8 bytes are copied and the last two stay behind.
  EXPECT_EQ(CopyWholeElements(destination, source, 10, 4), 8u);
  EXPECT_EQ(std::memcmp(destination, source, 8), 0);
  EXPECT_EQ(destination[8], 0);
  EXPECT_EQ(CopyWholeElements(destination, source, 3, 4), 0u);
  // An element size of 0 copies nothing; the length must not be divided by it.
  EXPECT_EQ(CopyWholeElements(destination, source, 10, 0), 0u);
}

}  // namespace
}  // namespace ptpclass
