// The common frame of a standard read: one data-in transaction under a lock
// the caller already holds, into a block of the session's read capacity.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/library_state.h"
#include "session/operation_scope.h"
#include "session/transaction.h"
#include "session/transaction_blocks.h"

namespace ptpclass {

// The largest data capacity a block size can carry in its u32 size fields.
inline constexpr uint32_t kMaxDataCapacity = UINT32_MAX - kCommandHeaderSize - 1;

// Runs opcode(params) with a data phase from the camera into response, whose
// capacity is the session's maxReadSize. 3 when response could not be had.
inline int32_t RunReadTransaction(LibraryState& state, const OperationScope& scope,
                                  uint16_t opcode, std::initializer_list<uint32_t> params,
                                  ResponseBlock& response, uint32_t* received) {
  if (!response.ok()) return kNoMemory;
  CommandBlock command;
  if (!command.ok()) return kNoMemory;
  command.Set(opcode, params, kPhaseRead);
  *received = 0;
  return RunTransaction(state, scope.device(), command.header(), 0, response.header(),
                        response.dataCapacity(), received);
}

// The session's read size, bounded so that header sizes cannot wrap.
inline uint32_t ReadCapacity(const SessionRecord& record) {
  return record.maxReadSize < kMaxDataCapacity ? record.maxReadSize : kMaxDataCapacity;
}

// The session's write size, bounded the same way.
inline uint32_t WriteCapacity(const SessionRecord& record) {
  return record.maxWriteSize < kMaxDataCapacity ? record.maxWriteSize : kMaxDataCapacity;
}

// A read of one dataset into a caller's record, from the prelude to the
// release: decode(data, size) turns what came into the operation's result.
template <typename Decode>
int32_t ReadDataset(LibraryState& state, Slot slot, const PreludeCall& call, uint16_t opcode,
                    uint32_t parameter, Decode decode) {
  OperationScope scope(state, slot, call);
  if (scope.status() != kOk) return scope.status();
  ResponseBlock response(ReadCapacity(scope.record()));
  uint32_t received = 0;
  int32_t result = RunReadTransaction(state, scope, opcode, {parameter}, response, &received);
  if (result == kOk) result = decode(response.data(), response.DataReceived(received));
  return scope.Finish(result);
}

}  // namespace ptpclass
