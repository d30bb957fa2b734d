// Session rules and dispatch; the operations themselves live in the handlers.
#include "responder.h"

#include <algorithm>
#include <new>

#include "camera_state.h"
#include "ptp_codes.h"

namespace virtualcam {

Answer Respond(uint16_t code, std::initializer_list<uint32_t> params) {
  Answer r;
  static_cast<ptpcore::OperationResponse&>(r) = ptpcore::MakeResponse(code, params);
  return r;
}

Answer RespondWithData(std::vector<uint8_t> data,
                       std::initializer_list<uint32_t> params) {
  return RespondWithProducer(MakeProducer(std::move(data)), params);
}

Answer RespondWithProducer(std::unique_ptr<DataProducer> data,
                           std::initializer_list<uint32_t> params) {
  Answer r = Respond(rc::kOK, params);
  r.data = std::move(data);
  return r;
}

Responder::Responder(const CameraSettings& settings, std::vector<StorageConfig> storages,
                     EventSink events)
    : state_(std::make_unique<CameraState>(Normalized(settings), std::move(events))) {
  for (StorageConfig& s : storages) state_->store.AddStorage(s.storageId, std::move(s.backend));
}

Responder::~Responder() { DiscardUpload(*state_); }

const CameraSettings& Responder::settings() const { return state_->settings; }

namespace {

uint32_t NextTransactionId(uint32_t id) { return id == 0xFFFFFFFF ? 1 : id + 1; }

void CloseSession(CameraState& s) {
  EndChunkedRead(s, false);
  DiscardUpload(s);
  // What the vendor operations kept belongs to the session that ends; a
  // served camera outlives many sessions and must not pile it up.
  s.vendor = VendorState{};
  s.sessionOpen = false;
  s.nextShutter = {};
  s.sessionId = 0;
}

Answer Dispatch(CameraState& s, const OperationRequest& request,
                DataSource* incoming) {
  if (request.code == op::kOpenSession) {
    if (s.sessionOpen) return Respond(rc::kSessionAlreadyOpen, {s.sessionId});
    if (request.paramCount < 1 || request.params[0] == 0) return Respond(rc::kInvalidParameter);
    s.sessionOpen = true;
    s.sessionId = request.params[0];
    s.lastTransactionId = request.transactionId;
    s.store.Scan();
    return Respond(rc::kOK);
  }
  if (!s.sessionOpen) {
    if (request.code == op::kGetDeviceInfo) return HandleGetDeviceInfo(s, request, incoming);
    return Respond(rc::kSessionNotOpen);
  }
  if (request.transactionId != NextTransactionId(s.lastTransactionId)) {
    return Respond(rc::kInvalidTransactionID);
  }
  s.lastTransactionId = request.transactionId;
  if (request.code == op::kCloseSession) {
    CloseSession(s);
    return Respond(rc::kOK);
  }
  const auto& table = OperationTable();
  auto it = std::lower_bound(table.begin(), table.end(), request.code,
                             [](const OperationEntry& e, uint16_t c) { return e.code < c; });
  if (it == table.end() || it->code != request.code) return Respond(rc::kOperationNotSupported);
  // Any other operation ends a chunked read the initiator left open.
  if (s.chunkedRead.active && request.code != op::kReadObjectChunk) EndChunkedRead(s, false);
  return it->handler(s, request, incoming);
}

}  // namespace

Answer Responder::Handle(const OperationRequest& request, DataSource* incoming) {
  CameraState& s = *state_;
  s.now = std::chrono::steady_clock::now();
  s.currentTransaction = request.transactionId;
  Answer answer;
  try {
    answer = Dispatch(s, ptpcore::Bounded(request), incoming);
  } catch (const std::exception&) {
    DiscardUpload(s);
    answer = Respond(rc::kGeneralError);
  }
  answer.transactionId = request.transactionId;
  return answer;
}

void Responder::EndSession() {
  CameraState& s = *state_;
  if (!s.sessionOpen) return;
  try {
    CloseSession(s);
  } catch (const std::exception&) {
    // Out of memory while resetting what the session kept: the session
    // still ends, and the next one starts with what is left.
    s.sessionOpen = false;
    s.sessionId = 0;
  }
}

void Responder::CountTransaction(const OperationRequest& request) {
  CameraState& s = *state_;
  if (s.sessionOpen && request.transactionId == NextTransactionId(s.lastTransactionId)) {
    s.lastTransactionId = request.transactionId;
  }
}

void Responder::Poll(std::chrono::steady_clock::time_point now) {
  CameraState& s = *state_;
  if (s.chunkedRead.active && now - s.chunkedRead.lastActivity >= s.settings.chunkIdleTimeout) {
    EndChunkedRead(s, true);
  }
  if (s.settings.shutterInterval.count() <= 0 || !s.sessionOpen) return;
  if (s.nextShutter == std::chrono::steady_clock::time_point{}) s.nextShutter = now + s.settings.shutterInterval;
  if (now < s.nextShutter) return;
  s.nextShutter = now + s.settings.shutterInterval;
  uint16_t response = 0;
  const uint32_t handle = CaptureImage(s, s.DefaultStorageId(), &response);
  if (handle && !s.settings.silentShutter && s.AnnouncesLastCapture()) s.Raise(ev::kObjectAdded, handle);
}

std::chrono::steady_clock::time_point Responder::NextDue() const {
  using Clock = std::chrono::steady_clock;
  const CameraState& s = *state_;
  // Saturates: a time-out from the settings may be far beyond any clock.
  auto later = [](Clock::time_point from, std::chrono::milliseconds wait) {
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - from);
    return wait >= room ? Clock::time_point::max() : from + wait;
  };
  Clock::time_point due = Clock::time_point::max();
  if (s.chunkedRead.active) {
    due = std::min(due, later(s.chunkedRead.lastActivity, s.settings.chunkIdleTimeout));
  }
  // A session just opened has its first shot set by the next Poll.
  if (s.settings.shutterInterval.count() > 0 && s.sessionOpen) due = std::min(due, s.nextShutter);
  return due;
}

}  // namespace virtualcam
