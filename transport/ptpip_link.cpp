#include "ptpip_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "host/sockets.h"
#include "transport_results.h"
#include "transport_settings.h"

namespace brelm {
namespace {

// Stable per machine, so a camera that pairs by GUID knows us next time.
ptpip::Guid MachineGuid() {
  std::string host = host::HostName();
  if (host.empty()) host = "localhost";
  std::u16string units;
  for (char c : host) units.push_back(char16_t(uint8_t(c)));
  return ptpip::GuidFromText(units, 0x70);
}

// "host:port", with an IPv6 address in brackets: the tail of the device
// path, and so part of the camera's lock name.
std::string Endpoint(const NetworkCamera& c) {
  bool v6 = c.host.find(':') != std::string::npos;
  return (v6 ? "[" + c.host + "]" : c.host) + ":" + std::to_string(c.port);
}

// What the caller can tell its user: nobody there, busy, refused, or a
// camera that broke the handshake.
int32_t ConnectFailure(ptpip::ConnectStatus status, uint32_t reason) {
  switch (status) {
    case ptpip::ConnectStatus::kUnreachable: return kNoAnswer;
    case ptpip::ConnectStatus::kRefused:
      return reason == ptpip::kFailBusy ? kCameraBusy : kCameraRefused;
    case ptpip::ConnectStatus::kOk:
    case ptpip::ConnectStatus::kProtocolError: break;
  }
  return kLinkFailure;
}

// The name a camera announces, asked once per endpoint and process: a
// camera served as "Studio A" is listed, and found, as "Studio A". A camera
// that gave none is asked again only after a while, so that listing and the
// open that follows it do not knock twice.
std::string AnnouncedName(const ptpip::InitiatorOptions& options) {
  struct Known {
    std::string name;
    std::chrono::steady_clock::time_point askedAt;
  };
  constexpr auto kAskAgainAfter = std::chrono::seconds(10);
  static std::mutex& mutex = *new std::mutex;
  static auto& names = *new std::map<std::string, Known>;
  const std::string key = options.host + "|" + std::to_string(options.port);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = names.find(key);
    if (it != names.end() && (!it->second.name.empty() || now - it->second.askedAt < kAskAgainAfter)) {
      return it->second.name;
    }
  }
  ptpip::InitiatorOptions quick = options;
  // Listing must not wait long for a camera that is switched off.
  quick.connectTimeout = std::min<ptpip::Millis>(options.connectTimeout, 1500);
  quick.ioTimeout = quick.connectTimeout;
  std::u16string name;
  std::string text;
  if (ptpip::Initiator::AskName(quick, &name)) text = ptpip::ToUtf8(name);
  std::lock_guard<std::mutex> lock(mutex);
  names[key] = Known{text, now};
  return text;
}

class PtpIpCameraSource final : public CameraSource {
 public:
  void List(std::vector<CameraDescriptor>* cameras) override {
    TransportSettings settings = LoadTransportSettings();
    const ptpip::Guid guid = MachineGuid();
    for (const NetworkCamera& camera : settings.networkCameras) {
      CameraDescriptor d;
      ptpip::InitiatorOptions options;
      options.host = camera.host;
      options.port = camera.port;
      options.connectTimeout = ptpip::Millis(settings.networkConnectTimeoutMs);
      options.ioTimeout = ptpip::Millis(settings.networkIoTimeoutMs);
      options.guid = guid;
      std::string name = camera.name;
      if (name.empty()) name = AnnouncedName(options);
      if (name.empty()) name = "PTP/IP " + Endpoint(camera);
      std::strncpy(d.entry.name, name.c_str(), sizeof d.entry.name - 1);
      d.entry.pathForm = ptpclass::kPathInline;
      d.entry.modelType = 0;
      SetInlinePath(&d.entry, u"ptpip\\" + ptpip::ToUtf16(Endpoint(camera)));
      d.connect = [options](int32_t* failure) -> std::unique_ptr<Link> {
        ptpip::ConnectStatus status;
        std::string error;
        uint32_t reason = 0;
        auto initiator = ptpip::Initiator::Connect(options, &status, &error, &reason);
        if (!initiator && status == ptpip::ConnectStatus::kRefused && reason == ptpip::kFailBusy) {
          // Some cameras take only the second ask; one busy with another
          // initiator refuses again.
          initiator = ptpip::Initiator::Connect(options, &status, &error, &reason);
        }
        if (!initiator) {
          *failure = ConnectFailure(status, reason);
          return nullptr;
        }
        return std::make_unique<PtpIpLink>(std::move(initiator));
      };
      cameras->push_back(std::move(d));
    }
  }
};

}  // namespace

PtpIpLink::PtpIpLink(std::unique_ptr<ptpip::Initiator> initiator)
    : initiator_(std::move(initiator)) {}

PtpIpLink::~PtpIpLink() {
  stop_.Wake();
  if (receiver_.joinable()) receiver_.join();
}

void PtpIpLink::SetEventHandler(std::function<void(const LinkEvent&)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = std::move(handler);
  // Until then events wait on the connection. Without a waker the thread
  // could not be ended, so it does not start (events then stay unread).
  if (handler_ && stop_.valid() && !receiver_.joinable()) {
    receiver_ = std::thread([this] { ReceiveEvents(); });
  }
}

void PtpIpLink::ReceiveEvents() {
  // Ends when the link goes, or with the event connection.
  while (initiator_->WaitForEvents(stop_)) {
    std::function<void(const LinkEvent&)> handler;
    {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      handler = handler_;
    }
    if (!initiator_->PollEvents(handler)) return;
  }
}

int32_t PtpIpLink::Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                            LinkReply* reply) {
  if (initiator_->Transact(command, inData, capacity, reply)) return kOk;
  *reply = LinkReply{};  // nothing of a broken transaction counts
  return kLinkFailure;
}

std::unique_ptr<CameraSource> MakePtpIpCameraSource() {
  return std::make_unique<PtpIpCameraSource>();
}

}  // namespace brelm
