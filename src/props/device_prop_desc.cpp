// A property's descriptor, from the camera-data library when it knows the
// session's model, else from the camera, delivered field by field.
#include <algorithm>
#include <cstring>

#include "codec/callback_protocol.h"
#include "codec/data_types.h"
#include "codec/dataset_field.h"
#include "props/descriptor_walk.h"
#include "props/property_access.h"
#include "session/operation_scope.h"
#include "session/read_transaction.h"

namespace ptpclass {
namespace {

// Library descriptor calls that GetDevicePropDesc makes.
int32_t AskDescriptor(const Companions& companions, const char* modelName, uint32_t code,
                      uint32_t* size, void* buffer, const uint32_t* dependencyValues) {
  if (companions.fnGetDevicePropDesc == nullptr) return kNotLoaded;
  if (size == nullptr) return kBadArgument;
  return companions.fnGetDevicePropDesc(modelName, code, size, buffer, dependencyValues);
}

// A value in native form as the library layout has it: a string's characters
// move into a 260-byte field; numbers and arrays are the same in both.
size_t NativeToLibraryLayout(const uint8_t* value, uint32_t size,
                             uint8_t* field /* 1 + 260 bytes */) {
  // Clearing the whole field supplies the terminator and padding. With value {3, 'a', 'b', 0} and
  // size 4, text is 3, strnlen finds 2, two characters are copied and 261 is returned.
  std::memset(field, 0, 1 + kNarrowFieldSize);
  if (size == 0) return 1;
  field[0] = value[0];
  // An empty string is its zero count byte alone, so no 260-byte field follows it.
  if (value[0] == 0) return 1;
  // Capped at 259 characters so that the last byte of the field stays zero.
  const size_t text = std::min<size_t>(size - 1, kNarrowFieldSize - 1);
  std::memcpy(field + 1, value + 1, strnlen(reinterpret_cast<const char*>(value + 1), text));
  return 1 + kNarrowFieldSize;
}

}  // namespace

// Tries the library first and the camera second, then runs one walk over whichever descriptor was
// obtained. Both sources fill the same block, and the choice, held in known, also decides the
// layout of the values and where CurrentValue comes from.
int32_t CPTPClassImpl::GetDevicePropDesc(uint32_t device, uint32_t code,
                                         CallerCallbacks* callbacks, int32_t requireModelData) {
  OperationScope scope(state_, Slot::kGetDevicePropDesc,
                       {.device = device,
                        .argumentsValid = device != 0 && HasItemCallbacks(callbacks),
                        .requireModelData = requireModelData == 1});
  if (scope.status() != kOk) return scope.status();
  const SessionRecord& record = scope.record();

  uint32_t capacity = ReadCapacity(record);
  uint32_t reported = 0;
  // With a null buffer this asks only for the size, and its result tells whether the library knows
  // the property for this model.
  const int32_t known =
      AskDescriptor(state_.companions, record.modelName, code, &reported, nullptr, nullptr);
  // Attribute codes are answered by the library alone, so its failure is final and the camera is
  // not asked.
  if (known != kOk && IsAttributeCode(code)) return scope.Finish(known);
  // The block must hold the larger of the two: a read capacity of 512 and a reported 700 give 700.
  if (known == kOk && reported > capacity) capacity = reported;

  ResponseBlock block(capacity);
  if (!block.ok()) return scope.Finish(kNoMemory);
  uint8_t* descriptor = block.data();
  size_t descriptorSize = 0;
  if (known == kOk) {
    uint32_t dependencies[kDependencyListSize] = {};
    if (ReadDependencyValues(state_, device, code, dependencies) != kOk) {
      return scope.Finish(kLockOrData);
    }
    // What the library may write is cleared first: it might write less.
    std::memset(descriptor, 0, std::min(reported, capacity));
    // Goes in as the buffer size and comes back as the size written, so reported keeps the first
    // answer for the clamp below.
    uint32_t filled = reported;
    if (AskDescriptor(state_.companions, record.modelName, code, &filled, descriptor,
                      dependencies) != kOk) {
      return scope.Finish(kLockOrData);
    }
    // Never past what the library said it would write, nor past the buffer.
    descriptorSize = std::min({filled, reported, capacity});
  } else {
    uint32_t received = 0;
    const int32_t result = ReadCameraDescriptor(state_, record, code, block, &received);
    if (result != kOk) return scope.Finish(result);
    descriptorSize = received;
  }

  // Nothing is announced to the caller until a descriptor is in hand, so the failures above return
  // without any begin callback.
  CallbackSequence sequence(*callbacks);
  int32_t result = sequence.Begin(kBeginItems);
  if (result != kOk) return scope.Finish(result);

  // Holds a failed camera read apart from the walk's result: the walk still delivers the remaining
  // fields, and the error is handed to sequence.End afterwards.
  int32_t endError = kOk;
  CurrentValueSource fromCameraWhenLibraryHasNoValue;
  if (known == kOk) {
    fromCameraWhenLibraryHasNoValue = [&](DescriptorCursor& cursor, uint16_t dataType) -> int32_t {
      uint32_t valueSize = 0;
      // Another size query: when the library has a value for this property, the CurrentValue
      // already in its descriptor is the one to deliver.
      if (GetModelPropValue(record.modelName, code, nullptr, nullptr, &valueSize) == kOk) {
        return cursor.Field(kFieldCurrentValue, dataType, kLibraryLayout);
      }
      ZeroedBuffer value(capacity);
      if (!value) return kNoMemory;
      uint32_t size = capacity;
      // The first 0 is takeLock: this nested read runs inside the operation that must already hold
      // the device lock.
      const int32_t read = ReadDevicePropValue(device, code, value.data(), &size, 0, 0);
      if (read != kOk) {
        endError = read;
        // Falls back to the descriptor's own CurrentValue, which also moves the cursor on to
        // FormFlag.
        return cursor.Field(kFieldCurrentValue, dataType, kLibraryLayout);
      }
      int32_t delivered;
      // The read returns strings as a count byte and unpadded text, while kLibraryLayout expects
      // the fixed-width field.
      if (IsStringType(dataType)) {
        uint8_t field[1 + kNarrowFieldSize];
        const size_t fieldSize = NativeToLibraryLayout(value.data(), size, field);
        delivered = cursor.Deliver(kFieldCurrentValue, dataType, field, fieldSize, kLibraryLayout);
      } else {
        delivered = cursor.Deliver(kFieldCurrentValue, dataType, value.data(), size, kLibraryLayout);
      }
      if (delivered != kOk) return delivered;
      // Steps over the library's CurrentValue without delivering it a second time; without this
      // the walk would take its first byte for FormFlag.
      return cursor.Field(kFieldCurrentValue, dataType, kLibraryLayout, /*skip=*/true);
    };
  }
  // For a camera descriptor the source is still empty, so the walk reads every field, CurrentValue
  // included, in wire layout.
  result =
      WalkDescriptor(state_.converter, *callbacks, descriptor, descriptorSize,
                     known == kOk ? kLibraryLayout : kWireLayout, fromCameraWhenLibraryHasNoValue);
  result = sequence.End(result, endError);
  return scope.Finish(result);
}

}  // namespace ptpclass
