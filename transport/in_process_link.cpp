#include "in_process_link.h"

#include "transport_results.h"

namespace brelm {
namespace {

virtualcam::CameraProfile FixedProfile(const virtualcam::CameraSettings& settings) {
  virtualcam::CameraProfile profile;
  profile.settings = settings;
  profile.serialFixed = true;
  return profile;
}

}  // namespace

InProcessLink::InProcessLink(const virtualcam::CameraSettings& settings,
                             std::vector<virtualcam::StorageConfig> storages) {
  std::string error;
  responder_ = virtualcam::MakeDevice(FixedProfile(settings), std::move(storages),
                                      [this](const virtualcam::CameraEvent& e) {
                                        if (handler_) handler_(e);
                                      },
                                      {}, &error);
  timer_ = std::thread([this] { RunTimedWork(); });
}

InProcessLink::InProcessLink(const virtualcam::CameraProfile& profile,
                             std::vector<virtualcam::StorageConfig> storages, const std::string& place,
                             std::string* error) {
  responder_ = virtualcam::MakeDevice(profile, std::move(storages),
                                      [this](const virtualcam::CameraEvent& e) {
                                        if (handler_) handler_(e);
                                      },
                                      place, error);
  if (responder_) timer_ = std::thread([this] { RunTimedWork(); });
}

InProcessLink::~InProcessLink() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  dueChanged_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void InProcessLink::SetEventHandler(std::function<void(const LinkEvent&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void InProcessLink::RunTimedWork() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const auto due = responder_->NextDue();
    if (due == std::chrono::steady_clock::time_point::max()) {
      dueChanged_.wait(lock);
    } else {
      dueChanged_.wait_until(lock, due);
    }
    if (stopping_) return;
    // Woken early by an operation, the due time is looked at afresh.
    const auto now = std::chrono::steady_clock::now();
    if (now >= responder_->NextDue()) responder_->Poll(now);
  }
}

int32_t InProcessLink::Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                                LinkReply* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  *reply = LinkReply{};
  if (dropped_) return kLinkFailure;
  virtualcam::MemorySource outgoing(command.outData, command.hasOutData ? command.outSize : 0);
  virtualcam::Answer answer = responder_->Handle(command, command.hasOutData ? &outgoing : nullptr);
  // The operation may have opened a session, begun a chunked read or
  // scheduled a late event.
  if (responder_->NextDue() != std::chrono::steady_clock::time_point::max()) {
    dueChanged_.notify_one();
  }
  if (answer.dropConnection) {
    dropped_ = true;
    return kLinkFailure;
  }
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
