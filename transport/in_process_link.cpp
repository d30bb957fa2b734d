#include "in_process_link.h"

#include "transport_results.h"

namespace brelm {

InProcessLink::InProcessLink(const virtualcam::CameraSettings& settings,
                             std::vector<virtualcam::StorageConfig> storages) {
  responder_ = std::make_unique<virtualcam::Responder>(
      settings, std::move(storages), [this](const virtualcam::CameraEvent& e) {
        if (handler_) handler_(e);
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
  virtualcam::MemorySource outgoing(command.outData, command.hasOutData ? command.outSize : 0);
  virtualcam::Answer answer = responder_->Handle(command, command.hasOutData ? &outgoing : nullptr);
  *reply = LinkReply{};
  static_cast<ptpcore::OperationResponse&>(*reply) = answer;
  if (!answer.data) return kOk;
  // Pull the data phase straight into the caller's buffer, never past it.
  reply->dataSize = answer.data->Size();
  size_t want = reply->dataSize < capacity ? size_t(reply->dataSize) : capacity;
  while (reply->stored < want) {
    size_t n = answer.data->Read(inData + reply->stored, want - reply->stored);
    if (n == 0) break;
    reply->stored += n;
  }
  if (reply->stored < want || answer.data->Failed()) return kLinkFailure;
  return kOk;
}

}  // namespace brelm
