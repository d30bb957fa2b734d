// The link to a virtual camera in this process.
#pragma once

#include <memory>
#include <mutex>

#include "link.h"
#include "device.h"

namespace brelm {

class InProcessLink final : public Link {
 public:
  InProcessLink(const virtualcam::CameraSettings& settings,
                std::vector<virtualcam::StorageConfig> storages);
  // The camera a profile describes; place makes its serial. valid() is
  // false when it could not be made (error says why).
  InProcessLink(const virtualcam::CameraProfile& profile, std::vector<virtualcam::StorageConfig> storages,
                const std::string& place, std::string* error);
  bool valid() const { return responder_ != nullptr; }
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;
  void Poll() override;

 private:
  std::mutex mutex_;  // the responder takes one operation at a time
  std::function<void(const LinkEvent&)> handler_;
  std::unique_ptr<virtualcam::Device> responder_;
  bool dropped_ = false;  // the camera went away: every later transaction fails
};

}  // namespace brelm
