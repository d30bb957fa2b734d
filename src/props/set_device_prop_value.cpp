// Sets a property on the camera from a value in native form. The camera-data
// library is never consulted: writing always goes to the camera.
#include <cstring>

#include "codec/data_types.h"
#include "codec/dataset_field.h"
#include "props/property_access.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"
#include "ptpcore/operation_codes.h"

namespace ptpclass {
namespace {

// How many bytes of the caller's native value the encoder may look at. A
// string stops at its NUL, so the whole narrow field is the bound; an array
// says its own length, checked against what may be sent at all.
int32_t NativeValueExtent(uint16_t dataType, const void* value, uint32_t maxWriteSize,
                          size_t* extent) {
  uint32_t prefixSize = 0, elementSize = 0;
  const int32_t lookup = LookUpDataType(dataType, &prefixSize, &elementSize);
  if (lookup != kOk) return lookup;
  if (IsStringType(dataType)) {
    *extent = 1 + kNarrowFieldSize;
  } else if (IsArrayType(dataType)) {
    uint32_t count = 0;
    std::memcpy(&count, value, sizeof count);
    const uint64_t bytes = 4 + uint64_t{count} * elementSize;
    if (bytes > maxWriteSize) return kBadArgument;
    *extent = static_cast<size_t>(bytes);
  } else {
    *extent = elementSize;
  }
  return kOk;
}

}  // namespace

int32_t CPTPClassImpl::SetDevicePropValue(uint32_t device, uint32_t code, const void* value) {
  OperationScope scope(state_, Slot::kSetDevicePropValue,
                       {.device = device, .argumentsValid = device != 0 && value != nullptr});
  if (scope.status() != kOk) return scope.status();
  const SessionRecord& record = scope.record();

  const uint32_t writeCapacity = WriteCapacity(record);
  CommandBlock command(writeCapacity);
  ResponseBlock response(ReadCapacity(record));
  if (!command.ok() || !response.ok()) return scope.Finish(kNoMemory);

  uint16_t dataType = 0;
  if (!FindCachedPropType(record.propTypeCache, code, &dataType)) {
    uint32_t bytes = 0;
    const int32_t result = ReadCameraDescriptor(state_, record, code, response, &bytes);
    if (result != kOk) return scope.Finish(result);
    FindCachedPropType(record.propTypeCache, code, &dataType);
    response.Clear();  // the descriptor's bytes are no part of the set's reply
  }

  size_t extent = 0;
  int32_t result = NativeValueExtent(dataType, value, writeCapacity, &extent);
  if (result != kOk) return scope.Finish(result);
  uint32_t encoded = 0;
  result = CopyListElement(state_.converter, command.data(), writeCapacity, value, extent, dataType,
                           0, kTowardsWire, &encoded);
  // Larger than the camera accepts: nothing is sent.
  if (result == kBufferTooSmall) result = kBadArgument;
  if (result != kOk) return scope.Finish(result);

  command.Set(ptpcore::op::kSetDevicePropValue, {PropertyCode(code)}, kPhaseWrite);
  uint32_t received = 0;
  result = RunTransaction(state_, device, command.header(), encoded, response.header(),
                          response.dataCapacity(), &received);
  return scope.Finish(result);
}

}  // namespace ptpclass
