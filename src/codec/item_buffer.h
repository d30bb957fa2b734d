// The one allocation of a delivered dataset field: zeroed, freed on every path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ptpclass {

class ItemBuffer {
 public:
  // size bytes, all zero; data() is null when memory is exhausted.
  explicit ItemBuffer(size_t size);
  ~ItemBuffer();
  ItemBuffer(const ItemBuffer&) = delete;
  ItemBuffer& operator=(const ItemBuffer&) = delete;

  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

}  // namespace ptpclass
