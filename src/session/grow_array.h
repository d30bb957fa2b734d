// A growable array of trivially copyable elements, zero-filled as it grows.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/allocation.h"

namespace ptpclass {

template <typename T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { platform::Free(elements_); }

  T* data() { return elements_; }
  const T* data() const { return elements_; }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  T& operator[](int32_t index) { return elements_[index]; }
  const T& operator[](int32_t index) const { return elements_[index]; }

  // Sets the element count. Growth allocates the growth step at a time
  // (count/8 held between 4 and 1024 when growBy is 0); shrinking keeps the
  // storage. Returns false, with the array unchanged, when memory runs out.
  bool Resize(int32_t newCount, int32_t newGrowBy = -1) {
    if (newGrowBy != -1) growBy_ = newGrowBy;
    if (newCount < 0) return false;
    if (newCount == 0) {
      Clear();
      return true;
    }
    if (elements_ == nullptr) {
      auto* fresh =
          static_cast<T*>(platform::AllocateZeroed(static_cast<size_t>(newCount), sizeof(T)));
      if (fresh == nullptr) return false;
      elements_ = fresh;
      count_ = capacity_ = newCount;
      return true;
    }
    if (newCount <= capacity_) {
      if (newCount > count_) ZeroFill(count_, newCount);
      count_ = newCount;
      return true;
    }
    int32_t step = growBy_;
    if (step == 0) {
      step = count_ / 8;
      if (step < 4) step = 4;
      if (step > 1024) step = 1024;
    }
    int64_t wanted = static_cast<int64_t>(capacity_) + step;
    if (wanted < newCount) wanted = newCount;
    if (wanted > INT32_MAX) return false;
    auto* fresh = static_cast<T*>(platform::Allocate(static_cast<size_t>(wanted) * sizeof(T)));
    if (fresh == nullptr) return false;
    std::memcpy(static_cast<void*>(fresh), elements_, static_cast<size_t>(count_) * sizeof(T));
    platform::Free(elements_);
    elements_ = fresh;
    ZeroFill(count_, newCount);
    count_ = newCount;
    capacity_ = static_cast<int32_t>(wanted);
    return true;
  }

  bool Append(const T& element) {
    if (!Resize(count_ + 1)) return false;
    elements_[count_ - 1] = element;
    return true;
  }

  // Closes the gap and shrinks the storage to exactly count elements. Should
  // the smaller allocation fail, the old storage is kept: nothing is lost.
  void Remove(int32_t index) {
    if (index < 0 || index >= count_) return;
    std::memmove(static_cast<void*>(elements_ + index), elements_ + index + 1,
                 static_cast<size_t>(count_ - index - 1) * sizeof(T));
    --count_;
    if (count_ == capacity_) return;
    if (count_ == 0) {
      Clear();
      return;
    }
    auto* fresh = static_cast<T*>(platform::Allocate(static_cast<size_t>(count_) * sizeof(T)));
    if (fresh == nullptr) return;
    std::memcpy(static_cast<void*>(fresh), elements_, static_cast<size_t>(count_) * sizeof(T));
    platform::Free(elements_);
    elements_ = fresh;
    capacity_ = count_;
  }

  void Clear() {
    platform::Free(elements_);
    elements_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  void ZeroFill(int32_t from, int32_t to) {
    std::memset(static_cast<void*>(elements_ + from), 0,
                static_cast<size_t>(to - from) * sizeof(T));
  }

  T* elements_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = 0;
};

}  // namespace ptpclass
