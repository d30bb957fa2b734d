// A vendor send whose data the caller supplies through onSupply, written
// straight into the command buffer behind the header.
#include "codec/callback_protocol.h"
#include "session/locked_session.h"
#include "session/transaction_blocks.h"
#include "vendor/vendor_operation.h"

namespace ptpclass::vendor {

namespace {

int32_t SupplyAndSend(CPTPClassImpl& impl, const LockedSession& scope, const VendorOperation& op,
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
  return impl.RunTransaction(scope.device(), command.header(), length, response.header(), 0,
                             &received);
}

}  // namespace

int32_t RunCallbackSend(CPTPClassImpl& impl, uint32_t device, const VendorOperation& op,
                        std::initializer_list<uint32_t> values, const CallerCallbacks* callbacks) {
  if (device == 0 || !HasSupplyCallbacks(callbacks)) return kBadArgument;
  if (impl.fnSendCommand == nullptr) return kNotLoaded;
  LockedSession scope(impl, device);
  if (scope.status() != kOk) return scope.status();
  return scope.Finish(SupplyAndSend(impl, scope, op, values, *callbacks));
}

}  // namespace ptpclass::vendor
