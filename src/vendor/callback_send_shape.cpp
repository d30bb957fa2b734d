// A vendor send whose data the caller supplies through onSupply, written
// straight into the command buffer behind the header.
#include "codec/callback_protocol.h"
#include "session/operation_scope.h"
#include "session/transaction.h"
#include "session/transaction_blocks.h"
#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

namespace {

int32_t SupplyAndSend(LibraryState& state, const OperationScope& scope, const VendorOperation& op,
                      std::initializer_list<uint32_t> values, const CallerCallbacks& callbacks) {
  CommandBlock command(op.capacity);
  ResponseBlock response;
  if (!command.ok() || !response.ok()) return kNoMemory;

  CallbackSequence sequence(callbacks);
  if (const int32_t begin = sequence.Begin(kBeginSupply); begin != kOk) return begin;
  uint32_t length = op.capacity;
  const int32_t supplied = sequence.Supply(command.data(), &length);
  const int32_t result = sequence.End(supplied);
  if (result != kOk) return result;
  // A caller that claims more than the area holds has written past it or
  // miscounted; neither is sent.
  if (length > op.capacity) return kBadArgument;

  FillCommand(command.header(), op, values);
  uint32_t received = 0;
  return RunTransaction(state, scope.device(), command.header(), length, response.header(), 0,
                        &received);
}

}  // namespace

int32_t RunCallbackSend(LibraryState& state, uint32_t device, const VendorOperation& op,
                        std::initializer_list<uint32_t> values, const CallerCallbacks* callbacks) {
  OperationScope scope(
      state, op.slot,
      {.device = device, .argumentsValid = device != 0 && HasSupplyCallbacks(callbacks)});
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(SupplyAndSend(state, scope, op, values, *callbacks));
}

}  // namespace ptpclass::vendor
