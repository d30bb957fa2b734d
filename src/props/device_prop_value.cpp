// A property's current value in native form, from the camera-data library
// when it knows one for the session's model, else from the camera.
#include <algorithm>
#include <cstring>

#include "codec/data_types.h"
#include "codec/dataset_field.h"
#include "props/property_access.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {

// A decoded value is never larger than this for a string (count byte and 260
// narrow bytes); numbers and arrays are as large as on the wire.
constexpr uint32_t kLargestNativeString = 1 + kNarrowFieldSize;

// Decodes value number `index` of the run at source into the caller's buffer,
// which keeps its size argument when the value does not fit (100).
int32_t DecodeIntoCaller(const StringConverter& converter, const uint8_t* source,
                         uint32_t available, uint16_t dataType, uint32_t index, void* buffer,
                         uint32_t* size) {
  ZeroedBuffer decoded(std::max(available, kLargestNativeString));
  if (!decoded) return kNoMemory;
  uint32_t written = 0;
  const int32_t result = CopyListElement(converter, decoded.data(), decoded.size(), source,
                                         available, dataType, index, kFromWire, &written);
  if (result != kOk) return result;
  if (*size < written) return kBufferTooSmall;
  std::memcpy(buffer, decoded.data(), written);
  *size = written;
  return kOk;
}

int32_t ReadValue(CPTPClassImpl& impl, const SessionRecord& record, uint32_t code, void* buffer,
                  uint32_t* size) {
  uint32_t capacity = ReadCapacity(record);
  uint32_t reported = 0;
  const int32_t known = impl.GetModelPropValue(record.modelName, code, nullptr, nullptr, &reported);
  if (known != kOk && IsAttributeCode(code)) return known;
  if (known == kOk && reported > capacity) capacity = reported;

  ResponseBlock block(capacity);
  if (!block.ok()) return kNoMemory;

  if (known == kOk) {
    uint32_t dependencies[kDependencyListSize] = {};
    if (ReadDependencyValues(impl.state(), record.deviceHandle, code, dependencies) != kOk) {
      return kLockOrData;
    }
    uint8_t* value = block.data();
    // What the library may write is cleared first: it might write less.
    std::memset(value, 0, std::min(reported, capacity));
    uint32_t filled = 0;
    if (impl.GetModelPropValue(record.modelName, code, value, dependencies, &filled) != kOk) {
      return kLockOrData;
    }
    // A size of 0, or one past the buffer the library was given, is no answer.
    if (filled == 0 || filled > capacity) return kLockOrData;
    if (*size < filled) return kBufferTooSmall;
    std::memcpy(buffer, value, filled);
    *size = filled;
    return kOk;
  }

  uint16_t dataType = 0;
  if (FindCachedPropType(record.propTypeCache, code, &dataType)) {
    CommandBlock command;
    if (!command.ok()) return kNoMemory;
    command.Set(ptpcore::op::kGetDevicePropValue, {PropertyCode(code)}, kPhaseRead);
    uint32_t received = 0;
    const int32_t result = RunTransaction(impl.state(), record.deviceHandle, command.header(), 0,
                                          block.header(), capacity, &received);
    if (result != kOk) return result;
    const uint32_t bytes = block.DataReceived(received);
    if (bytes == 0) return kLockOrData;
    return DecodeIntoCaller(impl.state().converter, block.data(), bytes, dataType, 0, buffer, size);
  }

  uint32_t bytes = 0;
  const int32_t result = ReadCameraDescriptor(impl.state(), record, code, block, &bytes);
  if (result != kOk) return result;
  FindCachedPropType(record.propTypeCache, code, &dataType);
  if (bytes < kDescriptorValuesOffset) return kLockOrData;
  // Element 0 of the run is FactoryDefaultValue, element 1 CurrentValue.
  return DecodeIntoCaller(impl.state().converter, block.data() + kDescriptorValuesOffset,
                          bytes - kDescriptorValuesOffset, dataType, 1, buffer, size);
}

}  // namespace

int32_t CPTPClassImpl::ReadDevicePropValue(uint32_t device, uint32_t code, void* buffer,
                                           uint32_t* size, int32_t takeLock,
                                           int32_t requireModelData) {
  // Without takeLock the caller holds the device lock.
  OperationScope scope(state_, Slot::kReadDevicePropValue,
                       {.device = device,
                        .argumentsValid = device != 0 && buffer != nullptr && size != nullptr,
                        .requireModelData = requireModelData == 1,
                        .takeLock = takeLock != 0});
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(ReadValue(*this, scope.record(), code, buffer, size));
}

int32_t CPTPClassImpl::GetDevicePropValue(uint32_t device, uint32_t code, void* buffer,
                                          uint32_t* size, int32_t requireModelData) {
  return ReadDevicePropValue(device, code, buffer, size, 1, requireModelData);
}

}  // namespace ptpclass
