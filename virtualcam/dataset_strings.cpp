#include "dataset_reader.h"
#include "dataset_writer.h"
#include "utf16_text.h"

namespace virtualcam {

void DatasetWriter::String(std::string_view utf8) {
  std::u16string units = Utf8ToUtf16(utf8);
  if (units.empty()) { U8(0); return; }
  if (units.size() > 254) {
    units.resize(254);
    // Never leave half a surrogate pair at the cut.
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
  }
  U8(uint8_t(units.size() + 1));
  for (char16_t u : units) U16(uint16_t(u));
  U16(0);
}

std::string DatasetReader::String() {
  uint8_t count = U8();
  std::u16string units;
  for (uint8_t i = 0; i < count && ok_; ++i) {
    char16_t u = char16_t(U16());
    if (!ok_) break;
    if (u == 0) {
      // Skip what the count still claims after the terminator.
      for (uint8_t k = uint8_t(i + 1); k < count && ok_; ++k) U16();
      break;
    }
    units.push_back(u);
  }
  return Utf16ToUtf8(units);
}

}  // namespace virtualcam
