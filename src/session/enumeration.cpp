// Listing the attached cameras under the machine-wide enumeration lock.
#include <cstring>

#include "codec/callback_protocol.h"
#include "frame/ptpclass_impl.h"
#include "session/operation_scope.h"

namespace ptpclass {
namespace {

constexpr uint32_t kEnumerationTag = 0x00010000;

#pragma pack(push, 1)
struct EnumerationItem {
  ItemRecord header;
  CameraModelEntry entry;
};
#pragma pack(pop)
static_assert(sizeof(EnumerationItem) == 340);

}  // namespace

int32_t CPTPClassImpl::GetCameraModels(uint32_t* cameraCount, CallerCallbacks* callbacks) {
  OperationScope scope(state_, Slot::kGetCameraModels,
                       {.argumentsValid = cameraCount != nullptr && HasItemCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();

  CameraModelEntry** entries = nullptr;
  int32_t result = state_.companions.fnGetCameraModels(cameraCount, &entries);
  if (result == kOk && *cameraCount > 0 && entries == nullptr) result = kLockOrData;
  if (result == kOk) {
    CallbackSequence sequence(*callbacks);
    result = sequence.Begin(kBeginItems);
    if (result == kOk) {
      EnumerationItem item{};
      item.header = {kEnumerationTag, 1, sizeof(CameraModelEntry)};
      for (uint32_t i = 0; i < *cameraCount && result == kOk; ++i) {
        if (entries[i] == nullptr) {
          result = kLockOrData;
          break;
        }
        std::memcpy(&item.entry, entries[i], sizeof item.entry);
        result = sequence.Item(&item, sizeof item);
      }
      result = sequence.End(result);
    }
  }
  return scope.Finish(result);
}

}  // namespace ptpclass
