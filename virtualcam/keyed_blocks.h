// Blocks an initiator leaves under keys of its choosing (0x9011, 0x9A18).
// A camera has room for a few: the oldest goes when a new key needs room, so
// no sequence of stores can grow the camera's memory without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace virtualcam {

class KeyedBlocks {
 public:
  explicit KeyedBlocks(size_t maxKeys) : maxKeys_(maxKeys) {}

  // Replaces what the key held; it counts as the newest from then on.
  void Store(uint32_t key, std::vector<uint8_t> data) {
    Erase(key);
    if (blocks_.size() >= maxKeys_) blocks_.pop_front();
    blocks_.emplace_back(key, std::move(data));
  }
  const std::vector<uint8_t>* Find(uint32_t key) const {
    for (const auto& [k, data] : blocks_)
      if (k == key) return &data;
    return nullptr;
  }
  void Clear() { blocks_.clear(); }

 private:
  void Erase(uint32_t key) {
    blocks_.remove_if([key](const auto& entry) { return entry.first == key; });
  }

  size_t maxKeys_;
  std::list<std::pair<uint32_t, std::vector<uint8_t>>> blocks_;  // oldest first
};

}  // namespace virtualcam
