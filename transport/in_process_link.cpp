#include "in_process_link.h"

#include "transport_results.h"

namespace brelm {

InProcessLink::InProcessLink(const virtualcam::CameraSettings& settings,
                             std::vector<virtualcam::StorageConfig> storages) {
  responder_ = std::make_unique<virtualcam::Responder>(
      settings, std::move(storages), [this](const virtualcam::CameraEvent& e) {
        if (!handler_) return;
        LinkEvent out;
        out.code = e.code;
        out.transactionId = e.transactionId;
        for (int i = 0; i < 3; ++i) out.params[i] = e.params[i];
        handler_(out);
      });
}

void InProcessLink::SetEventHandler(std::function<void(const LinkEvent&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void InProcessLink::Poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_->Poll(std::chrono::steady_clock::now());
}

int32_t InProcessLink::Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                                LinkReply* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  virtualcam::OperationRequest request;
  request.code = command.code;
  request.sessionId = command.sessionId;
  request.transactionId = command.transactionId;
  request.paramCount = command.paramCount;
  for (int i = 0; i < 5; ++i) request.params[i] = command.params[i];
  virtualcam::MemorySource outgoing(command.outData, command.hasOutData ? command.outSize : 0);
  virtualcam::OperationResponse response =
      responder_->Handle(request, command.hasOutData ? &outgoing : nullptr);
  *reply = LinkReply{};
  reply->code = response.code;
  reply->paramCount = response.paramCount;
  for (int i = 0; i < 5; ++i) reply->params[i] = response.params[i];
  if (!response.data) return kOk;
  // Pull the data phase straight into the caller's buffer, never past it.
  reply->dataSize = response.data->Size();
  size_t want = reply->dataSize < capacity ? size_t(reply->dataSize) : capacity;
  while (reply->stored < want) {
    size_t n = response.data->Read(inData + reply->stored, want - reply->stored);
    if (n == 0) break;
    reply->stored += n;
  }
  if (reply->stored < want || response.data->Failed()) return kLinkFailure;
  return kOk;
}

}  // namespace brelm
