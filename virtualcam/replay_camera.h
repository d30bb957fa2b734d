// A camera that answers as a recorded one did (ptpctl serve --replay FILE).
// Each operation is matched against the recorded ones by code and
// parameters, in the recorded order: the first one not yet replayed that
// matches answers, with its data phase, and its events follow at their
// recorded offsets. An operation that matches none gets the recorded answer
// of the same code whose parameters are closest (most equal, then nearest
// in order), without its events; a code never recorded gets
// OperationNotSupported.
#pragma once

#include <memory>
#include <string>

#include "device.h"
#include "recorded_trace.h"

namespace virtualcam {

std::unique_ptr<Device> MakeReplayCamera(const std::string& tracePath, EventSink events, std::string* error);
std::unique_ptr<Device> MakeReplayCamera(RecordedSession session, EventSink events);

}  // namespace virtualcam
