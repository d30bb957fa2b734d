// The link to a camera on USB: PTP transactions framed in generic containers
// over the bulk pipes, events from the interrupt pipe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link.h"
#include "usb_container.h"
#include "usb_pipe.h"

namespace brelm {

struct UsbLinkOptions {
  // Largest single bulk transfer; rounded down to whole packets.
  size_t transferSize = 256 * 1024;
  // Every bulk transfer and class request. A camera may think for a while
  // before answering (a capture, a format), hence generous.
  usb::Millis timeout{30000};
  // How long one read of the interrupt pipe waits for the next event. The
  // read ends as soon as an event comes; the limit only bounds how long the
  // link's destruction waits for its receiving thread.
  usb::Millis eventWait{100};
  uint32_t maxEventsPerPoll = 16;
  // Whether setting a handler starts the thread that reads the interrupt
  // pipe; without it the owner calls ReadEvents.
  bool eventThread = true;
};

class UsbLink final : public Link {
 public:
  UsbLink(std::unique_ptr<usb::UsbPipe> pipe, const UsbLinkOptions& options = {});
  ~UsbLink() override;
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;
  // Reads the events waiting on the interrupt pipe (at most
  // maxEventsPerPoll, the first waiting up to eventWait) and hands them to
  // the handler. The receiving thread runs it over and over; false when the
  // pipe failed (the device is gone, or halted the endpoint) or no handler
  // is set.
  bool ReadEvents();

 private:
  int32_t TransactOnce(const LinkCommand& command, uint8_t* inData, size_t capacity,
                       LinkReply* reply);
  usb::PipeStatus Send(const uint8_t* data, size_t size);
  usb::PipeStatus SendCommand(const LinkCommand& command);
  usb::PipeStatus SendData(const LinkCommand& command);
  usb::PipeStatus ReadContainerStart(size_t* size);
  usb::PipeStatus ReadDataPhase(const usb::ContainerHeader& header, size_t firstSize,
                                uint8_t* inData, size_t capacity, LinkReply* reply,
                                bool* truncated, bool* overrun);
  // The response in the first size bytes of buffer_.
  usb::PipeStatus DecodeResponse(const LinkCommand& command, size_t size, LinkReply* reply);
  void Recover(usb::PipeStatus status, uint32_t transactionId);

  std::unique_ptr<usb::UsbPipe> pipe_;
  UsbLinkOptions options_;
  size_t packetIn_;
  size_t packetOut_;
  std::atomic<bool> gone_{false};
  bool openedSession_ = false;  // under transactMutex_

  std::mutex transactMutex_;     // one transaction at a time on the bulk pipes
  std::vector<uint8_t> buffer_;  // one transfer; never grows
  // Bytes read past the end of a data phase (a device that sends no
  // zero-length packet): the start of the next container.
  std::vector<uint8_t> carry_;

  std::mutex eventMutex_;  // one reader of the interrupt pipe
  usb::EventAssembler assembler_;
  std::mutex handlerMutex_;  // the fields below
  std::function<void(const LinkEvent&)> handler_;
  bool stopping_ = false;
  std::condition_variable stopped_;
  std::thread receiver_;
  void ReceiveEvents();
};

}  // namespace brelm
