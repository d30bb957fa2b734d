#include "ptpcore/dataset_reader.h"

#include "ptpcore/utf16.h"

namespace ptpcore {

std::string DatasetReader::String() {
  const uint8_t count = U8();
  std::u16string units;
  for (uint8_t i = 0; i < count && ok_; ++i) {
    const char16_t u = char16_t(U16());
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

}  // namespace ptpcore
