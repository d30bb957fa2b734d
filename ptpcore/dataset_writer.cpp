#include "ptpcore/dataset_writer.h"

#include <cstring>

#include "ptpcore/utf16.h"

namespace ptpcore {

void DatasetWriter::Put(const void* data, size_t n) {
  if (overflow_ || n > limit_ - bytes_.size()) {
    overflow_ = true;
    return;
  }
  if (n == 0) return;
  size_t at = bytes_.size();
  bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, data, n);
}

void DatasetWriter::String(std::string_view utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  if (units.empty()) {
    U8(0);
    return;
  }
  if (units.size() > kMaxStringUnits) {
    units.resize(kMaxStringUnits);
    // Never leave half a surrogate pair at the cut.
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
  }
  U8(uint8_t(units.size() + 1));
  for (char16_t u : units) U16(uint16_t(u));
  U16(0);
}

}  // namespace ptpcore
