// The common frame of a standard read: one data-in transaction under a lock
// the caller already holds, into a zeroed block of maxReadSize data bytes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/ptpclass_impl.h"
#include "session/locked_session.h"
#include "session/transaction_blocks.h"

namespace ptpclass {

// The largest data capacity a block size can carry in its u32 size fields.
inline constexpr uint32_t kMaxDataCapacity = UINT32_MAX - kCommandHeaderSize - 1;

// Runs opcode(params) with a data phase from the camera into response, whose
// capacity is the session's maxReadSize. 3 when response could not be had.
inline int32_t RunReadTransaction(CPTPClassImpl& impl, const LockedSession& scope,
                                  uint16_t opcode, std::initializer_list<uint32_t> params,
                                  ResponseBlock& response, uint32_t* received) {
  if (!response.ok()) return kNoMemory;
  CommandBlock command;
  if (!command.ok()) return kNoMemory;
  command.Set(opcode, params, kPhaseRead);
  *received = 0;
  return impl.RunTransaction(scope.device(), command.header(), 0, response.header(),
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

// A read of one dataset into a caller's record, from the lock to its release:
// decode(data, size) turns what came into the operation's result.
template <typename Decode>
int32_t ReadDataset(CPTPClassImpl& impl, uint32_t device, uint16_t opcode, uint32_t parameter,
                    Decode decode) {
  if (impl.fnSendCommand == nullptr) return kNotLoaded;
  LockedSession scope(impl, device);
  if (scope.status() != kOk) return scope.status();
  ResponseBlock response(ReadCapacity(scope.record()));
  uint32_t received = 0;
  int32_t result = RunReadTransaction(impl, scope, opcode, {parameter}, response, &received);
  if (result == kOk) result = decode(response.data(), response.DataReceived(received));
  return scope.Finish(result);
}

}  // namespace ptpclass
