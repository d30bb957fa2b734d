// The link to a virtual camera in this process.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "link.h"
#include "camera_factory.h"

namespace brelm {

// Events the camera raises within an operation go to the handler on the
// caller's thread; a thread of the link's own sleeps until the camera's next
// due time (its own shutter, an idle chunked read) and runs it then.
class InProcessLink final : public Link {
 public:
  InProcessLink(const virtualcam::CameraSettings& settings,
                std::vector<virtualcam::StorageConfig> storages);
  // The camera a profile describes; place makes its serial. valid() is
  // false when it could not be made (error says why).
  InProcessLink(const virtualcam::CameraProfile& profile, std::vector<virtualcam::StorageConfig> storages,
                const std::string& place, std::string* error);
  ~InProcessLink() override;
  bool valid() const { return responder_ != nullptr; }
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;

 private:
  void RunTimedWork();

  std::mutex mutex_;  // the responder takes one operation at a time; the fields below
  std::function<void(const LinkEvent&)> handler_;
  std::unique_ptr<virtualcam::Device> responder_;
  bool dropped_ = false;  // the camera went away: every later transaction fails
  // Woken when an operation may have moved the camera's next due time, and
  // when the link goes.
  std::condition_variable dueChanged_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace brelm
