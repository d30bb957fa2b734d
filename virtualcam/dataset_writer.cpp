#include "dataset_writer.h"

#include <cstring>

namespace virtualcam {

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

}  // namespace virtualcam
