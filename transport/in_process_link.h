// The link to a virtual camera in this process.
#pragma once

#include <memory>
#include <mutex>

#include "link.h"
#include "responder.h"

namespace brelm {

class InProcessLink final : public Link {
 public:
  InProcessLink(const virtualcam::CameraSettings& settings,
                std::vector<virtualcam::StorageConfig> storages);
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;
  void Poll() override;

 private:
  std::mutex mutex_;  // the responder takes one operation at a time
  std::function<void(const LinkEvent&)> handler_;
  std::unique_ptr<virtualcam::Responder> responder_;
};

}  // namespace brelm
