// DeliverDatasetField on good, short and malformed fields, and walks over
// DeviceInfo datasets that real devices sent. Sources live in buffers of
// their exact size, so any read past the data shows under ASan.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/dataset_field.h"
#include "device_datasets.h"
#include "codec/string_converter.h"
#include "platform/fault_injection.h"
#include "support/bytes.h"
#include "support/host.h"

namespace ptpclass {
namespace {

// Stored low byte first this is 07 00 01 10, the bytes that StringItem starts with.
constexpr uint32_t kTag = 0x10010007;

// Collects what onItem receives. The callbacks hold its address in userData, so it must live as
// long as they are in use.
struct Delivered {
  std::vector<std::vector<uint8_t>> items;  // header and values as handed over
  std::vector<int32_t> errOnEntry;
  int32_t answer = 0;
};

// Copies the item's bytes at once, so the tests do not depend on the buffer after the callback
// returns. The incoming error is noted before answer can replace it.
void PTPCLASS_STDCALL CollectItem(uintptr_t userData, const void* item, uint32_t* size, int32_t* err) {
  auto* delivered = reinterpret_cast<Delivered*>(userData);
  const auto* bytes = static_cast<const uint8_t*>(item);
  delivered->items.emplace_back(bytes, bytes + *size);
  delivered->errOnEntry.push_back(*err);
  // With an answer of 0 the error stays as it came in, so the callback does not hide a wrong
  // starting value.
  if (delivered->answer != 0) *err = delivered->answer;
}

// Everything but userData and onItem stays zero.
CallerCallbacks CallbacksFor(Delivered* delivered) {
  CallerCallbacks cb{};
  cb.userData = reinterpret_cast<uintptr_t>(delivered);
  cb.onItem = CollectItem;
  return cb;
}

using testenv::Bytes;
using testenv::FromHex;
using testenv::WireString;

// Count byte, then a 260-byte narrow field.
std::vector<uint8_t> LibraryString(const std::string& text) {
  std::vector<uint8_t> out(1 + kNarrowFieldSize, 0);
  // The count includes the terminator, so four characters give 5. For 260 characters 261 wraps to
  // 5 in one byte, yet 259 characters are expected back: the text's length does not follow this
  // count.
  out[0] = static_cast<uint8_t>(text.size() + 1);
  // A text of 260 characters fills the field and leaves no NUL in it, which is the case the reader
  // has to bound by itself.
  std::memcpy(out.data() + 1, text.data(), std::min<size_t>(text.size(), kNarrowFieldSize));
  return out;
}

// The twelve header bytes are kTag, a count of 1 and an element size of 0x0104 = 260. A string
// thus counts as one element of fixed width, however short its text is.
std::vector<uint8_t> StringItem(const std::string& text) {
  std::vector<uint8_t> item = Bytes({0x07, 0x00, 0x01, 0x10, 1, 0, 0, 0, 0x04, 0x01, 0, 0});
  // The zeros after the text are compared too, so the delivered field must be cleared behind its
  // terminator. The text may not be longer than the 260 bytes.
  item.resize(kItemHeaderSize + kNarrowFieldSize, 0);
  std::memcpy(item.data() + kItemHeaderSize, text.data(), text.size());
  return item;
}

// The header is taken as it lies in memory, so the layout of ItemRecord is part of the comparison.
// Empty values give an item that is the header alone.
std::vector<uint8_t> ValueItem(uint32_t count, uint32_t elementSize, std::vector<uint8_t> values) {
  const ItemRecord header{kTag, count, elementSize};
  std::vector<uint8_t> item(reinterpret_cast<const uint8_t*>(&header),
                            reinterpret_cast<const uint8_t*>(&header) + sizeof header);
  for (uint8_t v : values) item.push_back(v);
  return item;
}

// consumed is the number of source bytes the field takes up, which may be fewer than source holds:
// the one-byte scalar followed by two more bytes consumes 1.
struct FieldCase {
  const char* what;
  uint32_t type;
  int layout;
  std::vector<uint8_t> source;
  uint32_t consumed;
  std::vector<uint8_t> item;
  bool utf8Only = false;  // what a narrow code page other than UTF-8 gives differs
};

TEST(DeliverDatasetField, DecodesEachKindOfField) {
  // A wire string is a count byte and two bytes per unit, terminator included: abcd takes 1 + 5 *
  // 2 = 11. The count decides what is consumed even if a NUL comes sooner: 3 units take 7 bytes
  // but yield only the first letter. An array is a 32-bit count and its elements, 4 + 2 * 2 = 8.
  // In 0x55554004 the upper 16 bits are ignored, so it reads as 0x4004.
  const FieldCase cases[] = {
      {"empty wire string", 0xFFFF, kWireLayout, {0}, 1, StringItem("")},
      {"wire string", 0xFFFF, kWireLayout, WireString(u"abcd"), 11, StringItem("abcd")},
      {"wire string without terminator", 0xFFFF, kWireLayout, WireString(u"abc", false), 7,
       StringItem("abc")},
      {"wire string, NUL before its count", 0xFFFF, kWireLayout,
       Bytes({3, 'a', 0, 0, 0, 'z', 0}), 7, StringItem("a")},
      {"wire string, UTF-8 out", 0xFFFF, kWireLayout, WireString(u"\u65e5"), 5,
       StringItem("\xe6\x97\xa5"), true},
      {"empty library string", 0xFFFF, kLibraryLayout, {0}, 1, StringItem("")},
      {"library string", 0xFFFF, kLibraryLayout, LibraryString("abcd"), 261, StringItem("abcd")},
      {"library string filling its field", 0xFFFF, kLibraryLayout,
       LibraryString(std::string(260, 'x')), 261, StringItem(std::string(259, 'x'))},
      {"empty array", 0x4006, kWireLayout, Bytes({0, 0, 0, 0}), 4, ValueItem(0, 4, {})},
      {"array", 0x4004, kWireLayout, Bytes({2, 0, 0, 0, 1, 0x10, 2, 0x10}), 8,
       ValueItem(2, 2, Bytes({1, 0x10, 2, 0x10}))},
      {"scalar", 0x0004, kWireLayout, Bytes({0x64, 0x00}), 2, ValueItem(1, 2, Bytes({0x64, 0}))},
      {"scalar with bytes after it", 0x0002, kWireLayout, Bytes({7, 8, 9}), 1,
       ValueItem(1, 1, Bytes({7}))},
      {"128-bit scalar", 0x000A, kWireLayout, std::vector<uint8_t>(16, 0xAB), 16,
       ValueItem(1, 16, std::vector<uint8_t>(16, 0xAB))},
      {"type code with high bits", 0x55554004, kWireLayout, Bytes({1, 0, 0, 0, 5, 6}), 6,
       ValueItem(1, 2, Bytes({5, 6}))},
  };
  // One converter serves all cases, so none of them may leave state behind that changes the next.
  StringConverter converter;
  for (const FieldCase& c : cases) {
    if (c.utf8Only && !testhost::NarrowIsUtf8()) continue;
    Delivered delivered;
    const CallerCallbacks cb = CallbacksFor(&delivered);
    const std::vector<uint8_t> source = c.source;
    uint32_t consumed = 0;
    ASSERT_EQ(DeliverDatasetField(converter, &cb, kTag, c.type, source.data(), source.size(),
                                  &consumed, c.layout, 0),
              0)
        << c.what;
    EXPECT_EQ(consumed, c.consumed) << c.what;
    // Ends the test on failure, because the lines below read the first element.
    ASSERT_EQ(delivered.items.size(), 1u) << c.what;
    EXPECT_EQ(delivered.items[0], c.item) << c.what;
    // The error is 0 when onItem is entered, so a callback that stores nothing reports success.
    EXPECT_EQ(delivered.errOnEntry[0], 0) << c.what;
  }
}

// The expected result is 2 when the data does not hold the whole field or the text does not fit,
// and 96 when the type is unknown.
struct MalformedCase {
  const char* what;
  uint32_t type;
  int layout;
  std::vector<uint8_t> source;
  int32_t result;
  bool utf8Only = false;
};

TEST(DeliverDatasetField, RefusesFieldsThatRunPastTheDataAndDeliversNothing) {
  // The source is complete here, with a count of 255 and all 510 bytes of units. It is the output
  // that is too long: each unit becomes three bytes in UTF-8, 765 in all against a field of 260.
  std::vector<uint8_t> longWide{255};
  for (int i = 0; i < 255; ++i) longWide.insert(longWide.end(), {0xE5, 0x65});
  // In the overflow case 0xFFFFFFFF elements of 16 bytes need 0xFFFFFFFF0 bytes, which is more
  // than 32 bits hold, so the size check may not rely on a 32-bit product.
  const MalformedCase cases[] = {
      {"scalar with no bytes", 0x0004, kWireLayout, {}, 2},
      {"scalar cut short", 0x0006, kWireLayout, Bytes({1, 2, 3}), 2},
      {"array count cut short", 0x4004, kWireLayout, Bytes({1, 0, 0}), 2},
      {"array count past the data", 0x4004, kWireLayout, Bytes({3, 0, 0, 0, 1, 0, 2, 0}), 2},
      {"array count that overflows 32 bits", 0x400A, kWireLayout,
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}), 2},
      {"wire string with no count", 0xFFFF, kWireLayout, {}, 2},
      {"wire string units past the data", 0xFFFF, kWireLayout, Bytes({5, 'a', 0, 'b', 0, 'c', 0}), 2},
      {"wire string with one byte short", 0xFFFF, kWireLayout, Bytes({2, 'a', 0, 0}), 2},
      {"wire string too long for the field", 0xFFFF, kWireLayout, longWide, 2, true},
      {"library string cut short", 0xFFFF, kLibraryLayout, Bytes({4, 'a', 'b', 'c', 0}), 2},
      {"unknown type", 0x000B, kWireLayout, Bytes({1, 2, 3, 4}), 96},
      {"unknown array type", 0x400B, kWireLayout, Bytes({0, 0, 0, 0}), 96},
  };
  StringConverter converter;
  for (const MalformedCase& c : cases) {
    if (c.utf8Only && !testhost::NarrowIsUtf8()) continue;
    Delivered delivered;
    const CallerCallbacks cb = CallbacksFor(&delivered);
    // longWide grew by insertion and may have spare capacity; the copy is allocated for its
    // elements, which puts the end of the data at the end of the buffer.
    const std::vector<uint8_t> source = c.source;
    // An unlikely value, so the check below can tell that a refused field leaves consumed
    // untouched.
    uint32_t consumed = 12345;
    EXPECT_EQ(DeliverDatasetField(converter, &cb, kTag, c.type, source.data(), source.size(),
                                  &consumed, c.layout, 0),
              c.result)
        << c.what;
    EXPECT_TRUE(delivered.items.empty()) << c.what;
    EXPECT_EQ(consumed, 12345u) << c.what;
  }
}

// The last argument, 1 here, asks for the size alone. The size checks still apply: the array needs
// 8 bytes, so offering 6 of them gives 2.
TEST(DeliverDatasetField, SkipReportsTheSizeWithoutDelivering) {
  StringConverter converter;
  Delivered delivered;
  const CallerCallbacks cb = CallbacksFor(&delivered);
  const std::vector<uint8_t> text = WireString(u"abcd");
  const std::vector<uint8_t> array = Bytes({2, 0, 0, 0, 1, 0, 2, 0});
  uint32_t consumed = 0;
  EXPECT_EQ(DeliverDatasetField(converter, &cb, kTag, 0xFFFF, text.data(), text.size(), &consumed,
                                kWireLayout, 1),
            0);
  EXPECT_EQ(consumed, 11u);
  // As nothing is delivered, the callbacks may even be null.
  EXPECT_EQ(DeliverDatasetField(converter, nullptr, kTag, 0x4004, array.data(), array.size(),
                                &consumed, kWireLayout, 1),
            0);
  EXPECT_EQ(consumed, 8u);
  EXPECT_TRUE(delivered.items.empty());
  // Skipping does not excuse a field that runs past the data.
  EXPECT_EQ(
      DeliverDatasetField(converter, &cb, kTag, 0x4004, array.data(), 6, &consumed, kWireLayout, 1),
      2);
}

TEST(DeliverDatasetField, ResultIsWhatOnItemStored) {
  StringConverter converter;
  Delivered delivered;
  // CollectItem stores this as the error, and it must come back unchanged. The item has been
  // handed over by then, so one delivery is still recorded.
  delivered.answer = 0x2019;
  const CallerCallbacks cb = CallbacksFor(&delivered);
  const std::vector<uint8_t> value = Bytes({1, 0});
  uint32_t consumed = 0;
  EXPECT_EQ(DeliverDatasetField(converter, &cb, kTag, 0x0004, value.data(), value.size(), &consumed,
                                kWireLayout, 0),
            0x2019);
  EXPECT_EQ(delivered.items.size(), 1u);
}

TEST(DeliverDatasetField, ExhaustedMemoryIsResult3WithNothingDelivered) {
  // The converter, callbacks and inputs are made before the fault is armed, so the first
  // allocation counted afterwards belongs to the field.
  StringConverter converter;
  Delivered delivered;
  const CallerCallbacks cb = CallbacksFor(&delivered);
  const std::vector<uint8_t> text = WireString(u"ab");
  const std::vector<uint8_t> value = Bytes({1, 0});
  uint32_t consumed = 0;
  // The item buffer is the field's one allocation.
  platform::testing::FailAllocation(0);
  EXPECT_EQ(DeliverDatasetField(converter, &cb, kTag, 0xFFFF, text.data(), text.size(), &consumed,
                                kWireLayout, 0),
            3);
  // A count of one also shows that the call gave up after the failed allocation without trying
  // another.
  EXPECT_EQ(platform::testing::AllocationsCounted(), 1);
  platform::testing::FailAllocation(0);
  EXPECT_EQ(DeliverDatasetField(converter, &cb, kTag, 0x0004, value.data(), value.size(), &consumed,
                                kWireLayout, 0),
            3);
  // The armed fault is not tied to any object of this test, so it has to be cleared before other
  // code allocates.
  platform::testing::ClearFaults();
  EXPECT_TRUE(delivered.items.empty());
}

// A null callback pointer and a record without onItem are treated alike. The value itself is
// complete, so 96 can come only from the missing callback.
TEST(DeliverDatasetField, NeedsOnItemUnlessSkipping) {
  StringConverter converter;
  CallerCallbacks noItem{};
  const std::vector<uint8_t> value = Bytes({1, 0});
  uint32_t consumed = 0;
  EXPECT_EQ(DeliverDatasetField(converter, &noItem, kTag, 0x0004, value.data(), 2, &consumed,
                                kWireLayout, 0),
            96);
  EXPECT_EQ(DeliverDatasetField(converter, nullptr, kTag, 0x0004, value.data(), 2, &consumed,
                                kWireLayout, 0),
            96);
}

// ---- whole DeviceInfo datasets ---------------------------------------------

constexpr uint32_t kDeviceInfoTypes[14] = {0x0004, 0x0006, 0x0004, 0xFFFF, 0x0004,
                                           0x4004, 0x4004, 0x4004, 0x4004, 0x4004,
                                           0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Walks the fields in order; the result of the first field that fails, or 0.
int32_t WalkDeviceInfo(const StringConverter& converter, const std::vector<uint8_t>& data,
                       Delivered* delivered, size_t* walked) {
  const CallerCallbacks cb = CallbacksFor(delivered);
  // Offset of the current field. It never passes the end of the data, because a field that would
  // do so returns an error before it is added.
  size_t at = 0;
  for (uint32_t i = 0; i < 14; ++i) {
    uint32_t consumed = 0;
    const int32_t result =
        DeliverDatasetField(converter, &cb, 0x10010000 + i, kDeviceInfoTypes[i], data.data() + at,
                            data.size() - at, &consumed, kWireLayout, 0);
    // walked is left as it was on failure, while the fields before the failing one have already
    // been delivered.
    if (result != 0) return result;
    at += consumed;
  }
  *walked = at;
  return 0;
}

// Reads up to the first NUL, so the item must be a string whose field is terminated. Its length is
// not checked here.
std::string Text(const std::vector<uint8_t>& item) {
  return std::string(reinterpret_cast<const char*>(item.data() + kItemHeaderSize));
}

// Copied out because the bytes of a vector need not be aligned for an ItemRecord.
uint32_t CountOf(const std::vector<uint8_t>& item) {
  ItemRecord header;
  std::memcpy(&header, item.data(), sizeof header);
  return header.count;
}

// The last field, SerialNumber, says 16 units and holds 16 characters: no NUL.
const char* const kUnterminatedSerial = devicedata::kDeviceInfoUnterminatedSerial;

// An empty SerialNumber (count 0) and an empty DevicePropertiesSupported.
const char* const kEmptyFields = devicedata::kDeviceInfoEmptySerial;

// The last string takes 1 + 16 * 2 = 33 bytes and ends with the dataset at 333, so looking for a
// NUL after its count would read past the buffer.
TEST(DeliverDatasetField, WalksDeviceInfoWhoseLastStringHasNoTerminator) {
  StringConverter converter;
  const std::vector<uint8_t> data = FromHex(kUnterminatedSerial);
  ASSERT_EQ(data.size(), 333u);
  Delivered delivered;
  size_t walked = 0;
  ASSERT_EQ(WalkDeviceInfo(converter, data, &delivered, &walked), 0);
  // Equality means that the 14 fields cover the dataset with no bytes left over.
  EXPECT_EQ(walked, data.size());
  ASSERT_EQ(delivered.items.size(), 14u);
  EXPECT_EQ(Text(delivered.items[3]), "microsoft.com: 1.0; microsoft.com/WMDRMPD: 10.1");
  EXPECT_EQ(CountOf(delivered.items[5]), 36u);
  EXPECT_EQ(CountOf(delivered.items[8]), 0u);
  EXPECT_EQ(Text(delivered.items[10]), "TOSHIBA ");
  EXPECT_EQ(Text(delivered.items[12]), "%OUT_PAD:128%");
  EXPECT_EQ(Text(delivered.items[13]), "4002F9D1641284A0");
}

TEST(DeliverDatasetField, WalksDeviceInfoWithEmptyStringAndArray) {
  StringConverter converter;
  const std::vector<uint8_t> data = FromHex(kEmptyFields);
  ASSERT_EQ(data.size(), 199u);
  Delivered delivered;
  size_t walked = 0;
  ASSERT_EQ(WalkDeviceInfo(converter, data, &delivered, &walked), 0);
  EXPECT_EQ(walked, data.size());
  ASSERT_EQ(delivered.items.size(), 14u);
  // An empty array still produces an item, made of the header with a count of 0.
  EXPECT_EQ(delivered.items[7].size(), kItemHeaderSize);  // DevicePropertiesSupported
  EXPECT_EQ(delivered.items[13], [] {
    std::vector<uint8_t> item = StringItem("");
    // StringItem starts with kTag, whose low byte is 7, while the walk numbers its tags from
    // 0x10010000, which gives field 13 the low byte 0x0D.
    item[0] = 0x0D;  // SerialNumber, field 13
    return item;
  }());
  EXPECT_EQ(Text(delivered.items[11]), "DSLR-A850");
}

// Tries the lengths 0 to 332. The last field ends exactly where the dataset does, so each cut
// leaves some field short and the result is 2, never a success with fewer fields. Fields in front
// of the cut are still delivered.
TEST(DeliverDatasetField, EveryTruncationOfADatasetIsRefusedWithoutOverreading) {
  StringConverter converter;
  const std::vector<uint8_t> full = FromHex(kUnterminatedSerial);
  for (size_t length = 0; length < full.size(); ++length) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + length);  // exact heap size
    Delivered delivered;
    size_t walked = 0;
    ASSERT_EQ(WalkDeviceInfo(converter, cut, &delivered, &walked), 2) << length;
    EXPECT_LT(delivered.items.size(), 14u) << length;
  }
}

}  // namespace
}  // namespace ptpclass
