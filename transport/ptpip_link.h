// The link to a camera on the network, over PTP/IP, and the source that
// lists the network cameras named in the transport's settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "camera_source.h"
#include "host/sockets.h"
#include "initiator.h"
#include "link.h"

namespace brelm {

class PtpIpLink final : public Link {
 public:
  explicit PtpIpLink(std::unique_ptr<ptpip::Initiator> initiator);
  ~PtpIpLink() override;
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  // The first handler starts the thread that sleeps on the event connection
  // and hands each event over as it arrives.
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;

 private:
  void ReceiveEvents();

  std::unique_ptr<ptpip::Initiator> initiator_;
  std::mutex handlerMutex_;
  std::function<void(const LinkEvent&)> handler_;
  host::Waker stop_;  // ends the receiving thread's wait
  std::thread receiver_;
};

std::unique_ptr<CameraSource> MakePtpIpCameraSource();

}  // namespace brelm
