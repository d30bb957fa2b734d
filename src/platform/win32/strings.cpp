// The narrow code page is the system's ANSI code page. What it cannot show
// becomes its default character, one per character, and never a best-fit
// look-alike: best fit would turn a full-width solidus from a camera into '/'.
// A UTF-8 ANSI code page (a process whose manifest declares it) shows every
// character: there the conversions are POSIX's, exact, pairs included.
#include <climits>

#include "host/ansi_code_page.h"
#include "platform/allocation.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "ptpcore/utf16.h"

namespace ptpclass::platform {

namespace {

// No code page has a form for it, so it always converts to the default character.
constexpr char16_t kNoAnsiForm = 0xFFFF;

// UTF-16 units for one conversion: on the stack for the strings of the
// interface (260 units), from the heap for longer ones.
class UnitBuffer {
 public:
  explicit UnitBuffer(size_t units)
      : units_(units <= kOnStack ? onStack_
                                 : static_cast<char16_t*>(Allocate(units * sizeof(char16_t)))) {}
  ~UnitBuffer() {
    if (units_ != onStack_) Free(units_);
  }
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;
  char16_t* get() const { return units_; }

 private:
  static constexpr size_t kOnStack = 520;
  char16_t onStack_[kOnStack];
  char16_t* units_;
};

}  // namespace

int NarrowFromUtf16(char* destination, size_t capacity, const uint8_t* source,
                    size_t maxUnits) {
  if (host::AnsiCodePageIsUtf8()) return Utf8FromUtf16(destination, capacity, source, maxUnits);
  if (destination == nullptr || capacity == 0 || (source == nullptr && maxUnits > 0)) return -1;
  if (capacity > static_cast<size_t>(INT_MAX / 2)) capacity = static_cast<size_t>(INT_MAX / 2);
  // A character is at most two units and takes at least one byte, so reading
  // 2 * capacity units decides whether the string fits.
  const size_t limit = maxUnits < 2 * capacity ? maxUnits : 2 * capacity;
  size_t count = 0;
  while (count < limit && (source[2 * count] | source[2 * count + 1]) != 0) ++count;
  if (count == 0) {
    destination[0] = '\0';
    return 1;
  }
  UnitBuffer units(count);
  if (units.get() == nullptr) return -1;
  // The wire is read byte by byte: it need not be aligned. A surrogate pair,
  // or a lone surrogate, has no ANSI form; it becomes one unit that converts
  // to the default character, so a pair gives one '?' and not two.
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<char16_t>(source[2 * i] | source[2 * i + 1] << 8);
    const char16_t next =
        i + 1 < count ? static_cast<char16_t>(source[2 * i + 2] | source[2 * i + 3] << 8) : 0;
    const ptpcore::DecodedCharacter d = ptpcore::DecodeUtf16(unit, next);
    i += d.length - 1;
    units.get()[n++] = !d.valid || d.length == 2 ? kNoAnsiForm : unit;
  }
  const int written = host::UnitsToAnsi(units.get(), n, destination, capacity - 1);
  if (written < 0) return -1;  // also when the bytes do not fit
  destination[written] = '\0';
  return written + 1;
}

int Utf16FromNarrow(uint8_t* destination, size_t capacityUnits, const char* source,
                    size_t maxBytes) {
  if (host::AnsiCodePageIsUtf8()) return Utf16FromUtf8(destination, capacityUnits, source, maxBytes);
  if (destination == nullptr || capacityUnits == 0 || (source == nullptr && maxBytes > 0)) {
    return -1;
  }
  size_t length = 0;
  while (length < maxBytes && source[length] != '\0') ++length;
  if (length > static_cast<size_t>(INT_MAX)) return -1;
  if (length == 0) {
    destination[0] = destination[1] = 0;
    return 1;
  }
  // No byte gives more than one unit, so room for length units always suffices.
  const size_t room = capacityUnits - 1 < length ? capacityUnits - 1 : length;
  if (room == 0) return -1;
  UnitBuffer units(room);
  if (units.get() == nullptr) return -1;
  const int written = host::AnsiToUnits(source, length, units.get(), room);
  if (written < 0) return -1;  // also when the units do not fit
  for (int i = 0; i < written; ++i) {
    destination[2 * i] = static_cast<uint8_t>(units.get()[i] & 0xFF);
    destination[2 * i + 1] = static_cast<uint8_t>(units.get()[i] >> 8);
  }
  destination[2 * written] = 0;
  destination[2 * written + 1] = 0;
  return written + 1;
}

int HalfWidth(char* destination, size_t capacity, const char* source) {
  if (host::AnsiCodePageIsUtf8()) return Utf8HalfWidth(destination, capacity, source);
  if (destination == nullptr || source == nullptr || capacity == 0) return -1;
  return host::AnsiHalfWidth(source, destination, capacity);
}

size_t NarrowCharacterLength(const char* text, size_t available) {
  return host::AnsiCharacterLength(text, available);
}

}  // namespace ptpclass::platform
