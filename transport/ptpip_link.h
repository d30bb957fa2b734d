// The link to a camera on the network, over PTP/IP, and the source that
// lists the network cameras named in the transport's settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "camera_directory.h"
#include "initiator.h"
#include "link.h"

namespace brelm {

class PtpIpLink final : public Link {
 public:
  explicit PtpIpLink(std::unique_ptr<ptpip::Initiator> initiator);
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;
  // Reads the events that have arrived; called by the session's event thread.
  void Poll() override;

 private:
  std::unique_ptr<ptpip::Initiator> initiator_;
  std::mutex handlerMutex_;
  std::function<void(const LinkEvent&)> handler_;
};

std::unique_ptr<CameraSource> MakePtpIpCameraSource();

}  // namespace brelm
