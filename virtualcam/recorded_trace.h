// A trace the transport wrote (PTPCLASS_TRACE), read back as the camera's
// side of each transaction: what it was asked, what it answered, the data
// it sent and the events that followed, with their time after the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ptpcore/ptp_operation.h"

namespace virtualcam {

struct RecordedEvent {
  ptpcore::Event event;
  std::chrono::microseconds after{0};  // from the transaction's response; may be negative
};

struct RecordedTransaction {
  ptpcore::OperationRequest request;
  ptpcore::OperationResponse response;
  bool answered = false;  // false: the link failed, or the trace ended first
  bool hasData = false;   // the camera sent a data phase
  uint64_t dataSize = 0;  // as the camera announced it
  std::vector<uint8_t> data;  // what the trace holds of it (all, at the data level)
  std::vector<RecordedEvent> events;
};

struct RecordedSession {
  std::vector<RecordedTransaction> transactions;
  std::vector<RecordedEvent> leadingEvents;  // before the first operation
};

// Lines that are not the trace's are skipped; false only for no
// transaction at all.
bool ReadRecordedTrace(const std::string& text, RecordedSession* session, std::string* error);

}  // namespace virtualcam
