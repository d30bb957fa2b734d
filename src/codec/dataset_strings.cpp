#include "codec/dataset_strings.h"

#include <cstring>

#include "codec/ptp_datetime.h"
#include "ptpclass/records.h"

namespace ptpclass {
namespace {
constexpr size_t kDateTimeUnits = 256;

// The units of the string at the reader, after its count byte; false when
// they run past the data.
bool TakeUnits(ptpcore::DatasetReader& reader, uint8_t* count, const uint8_t** units) {
  if (!reader.Read(count)) return false;
  *units = reader.current();
  return reader.Skip(2 * size_t{*count});
}
}  // namespace

int32_t ReadNarrowString(const StringConverter& converter, ptpcore::DatasetReader& reader, char* field,
                         uint8_t* length) {
  std::memset(field, 0, kNarrowFieldSize);
  uint8_t count = 0;
  const uint8_t* units = nullptr;
  if (!TakeUnits(reader, &count, &units)) return kLockOrData;
  *length = 0;
  if (count == 0) return kOk;
  const int32_t written = converter.ToNarrow(field, units, count);
  if (written < 0) {
    std::memset(field, 0, kNarrowFieldSize);
    return kLockOrData;
  }
  *length = static_cast<uint8_t>(written < 255 ? written : 255);
  return kOk;
}

int32_t ReadDateTime(ptpcore::DatasetReader& reader, int32_t* time) {
  uint8_t count = 0;
  const uint8_t* units = nullptr;
  if (!TakeUnits(reader, &count, &units)) return kLockOrData;
  *time = count == 0 ? 0 : ParsePtpDateTime(units, count);
  return kOk;
}

bool ByteWriter::Write(const void* bytes, size_t n) {
  if (n > capacity_ - offset_) return false;
  if (n > 0) std::memcpy(data_ + offset_, bytes, n);
  offset_ += n;
  return true;
}

int32_t WritePtpString(const StringConverter& converter, ByteWriter& writer, const char* text) {
  uint8_t units[2 * kNarrowFieldSize] = {};
  const int32_t count = converter.ToWide(units, text, kNarrowFieldSize);
  if (count < 1 || count > kMaxPtpStringUnits) return kBadArgument;
  const auto countByte = static_cast<uint8_t>(count);
  if (!writer.Write(&countByte, 1) || !writer.Write(units, 2 * size_t{countByte})) {
    return kBadArgument;
  }
  return kOk;
}

int32_t WriteDateTime(ByteWriter& writer, int32_t time) {
  uint8_t units[2 * kDateTimeUnits] = {};
  const int32_t characters = FormatPtpDateTime(units, time);
  if (characters < 0 || characters + 1 > kMaxPtpStringUnits) return kBadArgument;
  const auto countByte = static_cast<uint8_t>(characters + 1);
  if (!writer.Write(&countByte, 1) || !writer.Write(units, 2 * size_t{countByte})) {
    return kBadArgument;
  }
  return kOk;
}

}  // namespace ptpclass
