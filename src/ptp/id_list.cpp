#include "ptp/id_list.h"

#include "codec/callback_protocol.h"
#include "codec/dataset_field.h"
#include "session/read_transaction.h"
#include "ptpcore/data_type_codes.h"

namespace ptpclass {
namespace {
// The array's u32 count.
constexpr uint32_t kLeastListData = 4;
}  // namespace

int32_t ReadIdList(LibraryState& state, OperationScope& scope, const IdListRead& read,
                   std::initializer_list<uint32_t> params, CallerCallbacks* callbacks) {
  ResponseBlock response(ReadCapacity(scope.record()));
  uint32_t received = 0;
  int32_t result = RunReadTransaction(state, scope, read.opcode, params, response, &received);
  if (result != kOk) return scope.Finish(result);
  const uint32_t available = response.DataReceived(received);
  if (available < kLeastListData) return scope.Finish(kLockOrData);

  CallbackSequence sequence(*callbacks);
  result = sequence.Begin(kBeginItems);
  if (result != kOk) return scope.Finish(result);
  uint32_t consumed = 0;
  result = DeliverDatasetField(state.converter, callbacks, read.tag, ptpcore::dt::kAUint32, response.data(),
                               available, &consumed, kWireLayout, 0);
  return scope.Finish(sequence.End(result));
}

}  // namespace ptpclass
