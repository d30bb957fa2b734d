// What passes between the responder and the operation handlers behind it:
// an operation's answer and the events the camera raises.
#pragma once

#include <functional>
#include <memory>

#include "data_stream.h"
#include "ptpcore/ptp_operation.h"

namespace virtualcam {

using ptpcore::OperationRequest;

// The camera's answer to one operation: the response, and the data phase to
// the initiator, pulled in pieces (null without one).
struct Answer : ptpcore::OperationResponse {
  std::unique_ptr<DataProducer> data;
  // The camera goes away instead of answering: the link drops its
  // connection (a fault a profile scripts).
  bool dropConnection = false;
};

using CameraEvent = ptpcore::Event;

using EventSink = std::function<void(const CameraEvent&)>;

}  // namespace virtualcam
