#include "codec/ptp_datetime.h"

#include <cstdint>
#include <cstdio>

#include "codec/string_converter.h"
#include "platform/platform.h"
#include "ptpcore/calendar.h"

namespace ptpclass {

namespace {

// Fewer than 15 characters of text cannot hold YYYYMMDDThhmmss.
constexpr size_t kMinimumLength = 15;

struct DateTimeSlice {
  size_t at;
  size_t width;
};
// Year, month, day, then hour, minute, second after the 'T' at position 8.
constexpr DateTimeSlice kSlices[6] = {{0, 4}, {4, 2}, {6, 2}, {9, 2}, {11, 2}, {13, 2}};

// The unsigned decimal number at the start of the slice; no digits give 0.
int ReadNumber(const char* text, DateTimeSlice slice) {
  int value = 0;
  for (size_t i = slice.at; i < slice.at + slice.width; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

void PutAscii(uint8_t* out, const char* text) {
  for (size_t i = 0;; ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i]);
    out[2 * i + 1] = 0;
    if (text[i] == '\0') break;
  }
}

}  // namespace

int32_t ParsePtpDateTime(const void* source, size_t maxUnits) {
  char narrow[kStringFieldUnits];
  if (StringConverter().ToNarrow(narrow, source, maxUnits) < 0) return -1;
  // Cameras may write the digits full-width.
  char text[kStringFieldUnits];
  const int mapped = platform::HalfWidth(text, sizeof text, narrow);
  if (mapped < 0 || static_cast<size_t>(mapped) < kMinimumLength + 1) return -1;

  int fields[6];
  for (size_t i = 0; i < 6; ++i) fields[i] = ReadNumber(text, kSlices[i]);
  const ptpcore::CalendarTime calendar{fields[0], fields[1], fields[2],
                                        fields[3], fields[4], fields[5]};
  int64_t seconds;
  if (!ptpcore::UtcFromCalendar(calendar, &seconds)) return -1;
  if (seconds < 0 || seconds > INT32_MAX) return -1;
  return static_cast<int32_t>(seconds);
}

int32_t FormatPtpDateTime(void* destination, int32_t time) {
  if (destination == nullptr || time < 0) return -1;
  ptpcore::CalendarTime c;
  if (!ptpcore::CalendarFromUtc(time, &c)) return -1;
  char text[32];
  // Years up to 2038 only: always four digits.
  const int length = std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.0", c.year,
                                   c.month, c.day, c.hour, c.minute, c.second);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return -1;
  PutAscii(static_cast<uint8_t*>(destination), text);
  return length;
}

}  // namespace ptpclass
