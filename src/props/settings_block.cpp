// The camera's settings block (setting 9), sized from the capability word or
// the function-map count, read once per session and kept in its record.
#include <algorithm>
#include <cstring>

#include "ptpcore/settings_block.h"
#include "platform/allocation.h"
#include "props/property_access.h"
#include "session/operation_scope.h"

namespace ptpclass {
namespace {

namespace layout = ptpcore::settings_block;
// Room the transport may write past the block it describes.
constexpr uint32_t kBlockSlack = 20;

// Settles the size and reads the block as far as this call needs them; the
// device lock is held by now, by the caller or by AccessSettingsBlock.
int32_t FillAndCopy(CPTPClassImpl& impl, uint32_t device, void* buffer, uint32_t* size) {
  SessionTable& sessions = *impl.state().sessions;
  SessionRecord record{};
  if (sessions.Find(device, &record) < 0) return kBadArgument;

  if (record.settingsBlockSize == 0) {
    uint32_t blockSize = 0;
    const int32_t result = GetSettingsBlockSize(impl, device, record.capabilityWord, &blockSize);
    if (result != kOk) return result;
    record.settingsBlockSize = blockSize;
    sessions.With(device, [&](SessionRecord& stored) { stored.settingsBlockSize = blockSize; });
  }
  if (buffer == nullptr) {
    *size = record.settingsBlockSize;
    return kOk;
  }
  if (*size == 0) return kBadArgument;

  if (record.settingsBlock == nullptr) {
    auto* block = static_cast<uint8_t*>(
        platform::AllocateZeroed(size_t{record.settingsBlockSize} + kBlockSlack, 1));
    if (block == nullptr) return kNoMemory;
    const int32_t result =
        impl.ReadSetting(device, layout::kSettingId, block, record.settingsBlockSize, 0);
    if (result != kOk) {
      platform::Free(block);
      return result;
    }
    bool kept = false;
    sessions.With(device, [&](SessionRecord& stored) {
      if (stored.settingsBlock == nullptr) {
        stored.settingsBlock = block;
        kept = true;
      }
    });
    if (!kept) platform::Free(block);
  }

  // Copied under the table's mutex: a close frees the block it owns.
  bool copied = false;
  sessions.With(device, [&](SessionRecord& stored) {
    if (stored.settingsBlock == nullptr) return;
    const uint32_t n = std::min(*size, stored.settingsBlockSize);
    std::memcpy(buffer, stored.settingsBlock, n);
    *size = n;
    copied = true;
  });
  return copied ? kOk : kBadArgument;
}

}  // namespace

int32_t AccessSettingsBlock(CPTPClassImpl& impl, uint32_t device, void* buffer, uint32_t* size,
                            bool callerHoldsLock) {
  OperationScope scope(impl.state(), Slot::kGetSettingsBlock,
                       {.device = device, .argumentsValid = size != nullptr});
  if (scope.status() != kOk) return scope.status();
  const SessionRecord& record = scope.record();
  const bool needsTransport =
      record.settingsBlockSize == 0 ||
      (buffer != nullptr && *size != 0 && record.settingsBlock == nullptr);
  if (callerHoldsLock || !needsTransport) return FillAndCopy(impl, device, buffer, size);
  if (const int32_t locked = scope.Lock(); locked != kOk) return locked;
  return scope.Finish(FillAndCopy(impl, device, buffer, size));
}

int32_t CPTPClassImpl::GetSettingsBlock(uint32_t device, void* buffer, uint32_t* size) {
  return AccessSettingsBlock(*this, device, buffer, size, /*callerHoldsLock=*/false);
}

int32_t GetSettingsBlockSize(CPTPClassImpl& impl, uint32_t device, uint32_t capabilityWord,
                             uint32_t* size) {
  if (size == nullptr) return kBadArgument;
  if (!layout::IsSized(capabilityWord)) {
    *size = layout::kFixedSize;
    return kOk;
  }
  uint32_t count = 0;
  const int32_t result = impl.GetFunctionMapNum(device, &count, 0);
  if (result != kOk) return result;
  // The block counts its entries in 16 bits: a larger count is no function
  // map, and believing it would allocate up to 4 GiB on a transport's word.
  if (count > layout::kMaxEntries) return kLockOrData;
  *size = layout::SizedSize(count);
  return kOk;
}

}  // namespace ptpclass
