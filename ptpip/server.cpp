#include "server.h"

#include <deque>
#include <limits>

#include "outgoing_data.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace ptpip {
namespace {

constexpr size_t kMaxQueuedEvents = 256;

uint32_t NextId(uint32_t id) { return id == 0xFFFFFFFF ? 1 : id + 1; }

}  // namespace

// The one initiator connected, with its two connections.
struct Server::Session {
  uint32_t connectionNumber = 0;
  std::mutex mutex;  // the fields below
  int commandFd = -1;
  int eventFd = -1;
  bool eventAttached = false;
  bool ended = false;
  std::deque<ptpcore::Event> events;
  host::Waker wake;  // tells the event thread that events or the end wait
  // Set by the event thread when the initiator sends CancelTransaction.
  std::atomic<bool> cancelPending{false};
  std::atomic<uint32_t> cancelTransaction{0};
  // An operation runs: the initiator is busy with the camera, not silent.
  std::atomic<bool> inOperation{false};
  // A probe for the event thread to send, and whether it was answered.
  bool probeWanted = false;
  bool probeAnswered = false;
  std::condition_variable probed;
  std::vector<uint8_t> buffer;  // the data phase to the initiator, piece by piece

  // Whether the initiator has already closed a connection: the session is
  // on its way out, its threads just have not noticed yet.
  bool PeerLeft() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int fd : {commandFd, eventFd}) {
      if (fd >= 0 && host::PeerHasClosed(fd)) return true;
    }
    return ended;
  }
  // Wakes both threads of the session, which then end it.
  void Evict() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int fd : {commandFd, eventFd})
      if (fd >= 0) host::ShutdownSocket(fd);
  }
  bool CancelRequested(uint32_t transactionId) const {
    return cancelPending.load() && cancelTransaction.load() == transactionId;
  }
};

namespace {

// The initiator's data phase, read from the connection as the responder
// consumes it; never more than one piece in memory, whatever the packets
// claim.
class IncomingData final : public virtualcam::DataSource {
 public:
  IncomingData(Channel& channel, uint32_t transactionId, uint64_t total)
      : channel_(channel), transactionId_(transactionId), total_(total) {}

  uint64_t Remaining() const override { return stopped() ? 0 : total_ - consumed_; }

  size_t Read(void* out, size_t max) override {
    while (!stopped() && consumed_ < total_ && max > 0) {
      if (current_.payloadSize > 0) {
        size_t n = current_.payloadSize < max ? current_.payloadSize : max;
        if (channel_.ReadPayload(&current_, out, n) != ReadStatus::kOk) {
          failed_ = true;
          return 0;
        }
        consumed_ += n;
        return n;
      }
      Next();
    }
    return 0;
  }

  // Reads what the responder left, up to End Data. false: the connection
  // failed or the initiator broke the protocol.
  bool Drain() {
    while (!stopped() && !ended_) {
      if (current_.payloadSize > 0) {
        consumed_ += current_.payloadSize;
        if (channel_.SkipPayload(&current_) != ReadStatus::kOk) failed_ = true;
        continue;
      }
      Next();
    }
    return !failed_;
  }

  bool cancelled() const { return cancelled_; }

 private:
  bool stopped() const { return failed_ || cancelled_; }

  void Next() {
    if (ended_) {  // End Data came before the announced length
      failed_ = true;
      return;
    }
    if (channel_.Read(&current_, channel_.ioTimeout()) != ReadStatus::kOk) {
      failed_ = true;
      return;
    }
    uint32_t id = 0;
    switch (current_.type) {
      case kData:
      case kEndData:
        if (current_.transactionId != transactionId_ ||
            current_.payloadSize > total_ - consumed_) {
          failed_ = true;
          return;
        }
        if (current_.type == kEndData) {
          ended_ = true;
          if (consumed_ + current_.payloadSize != total_) failed_ = true;
        }
        return;
      case kCancel:
        if (ParseU32Body(current_.body.data(), current_.body.size(), &id) && id == transactionId_) {
          cancelled_ = true;
        } else {
          failed_ = true;
        }
        return;
      case kProbeRequest:
        if (channel_.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) failed_ = true;
        return;
      default:
        failed_ = true;
    }
  }

  Channel& channel_;
  uint32_t transactionId_;
  uint64_t total_;
  uint64_t consumed_ = 0;
  Incoming current_;
  bool ended_ = false, failed_ = false, cancelled_ = false;
};

// The Start Data that opens the initiator's data phase; null when the
// initiator sent anything else.
std::unique_ptr<IncomingData> StartIncoming(Channel& channel, uint32_t transactionId) {
  Incoming in;
  uint32_t id = 0;
  uint64_t total = 0;
  if (channel.Read(&in, channel.ioTimeout()) != ReadStatus::kOk || in.type != kStartData ||
      !ParseStartData(in.body.data(), in.body.size(), &id, &total) || id != transactionId ||
      total == kUnknownDataLength) {
    return nullptr;
  }
  return std::make_unique<IncomingData>(channel, id, total);
}

}  // namespace

namespace {

virtualcam::CameraProfile ProfileOrSettings(const virtualcam::CameraSettings& camera, std::string* error) {
  virtualcam::CameraProfile profile;
  bool present = false;
  if (virtualcam::ProfileFromEnvironment(&profile, &present, error) && present) return profile;
  profile = virtualcam::CameraProfile{};
  profile.settings = camera;
  return profile;
}

}  // namespace

Server::Server(ServerOptions options, virtualcam::CameraSettings camera,
               std::vector<virtualcam::StorageConfig> storages)
    : Server(std::move(options), ProfileOrSettings(camera, &cameraError_), std::move(storages)) {}

Server::Server(ServerOptions options, const virtualcam::CameraProfile& profile,
               std::vector<virtualcam::StorageConfig> storages)
    : options_(std::move(options)) {
  if (!profile.friendlyName.empty() && options_.friendlyName == ServerOptions{}.friendlyName) {
    options_.friendlyName = ToUtf16(profile.friendlyName);
  }
  if (options_.friendlyName.size() > kMaxNameUnits) options_.friendlyName.resize(kMaxNameUnits);
  Guid zero{};
  // Derived from the name, so an initiator that remembers cameras by GUID
  // recognises this one across runs.
  if (options_.guid == zero) options_.guid = GuidFromText(options_.friendlyName, 1);
  if (options_.maxConnections < 2) options_.maxConnections = 2;
  secondAskWindow_ = Millis(profile.faults.secondConnectionWindow.count());
  // Its place on the network makes its serial, so two served cameras differ.
  const std::string place = ToUtf8(options_.friendlyName) + "@" + options_.address + ":" +
                            std::to_string(options_.port);
  std::string error;
  responder_ = virtualcam::MakeDevice(profile, std::move(storages),
                                      [this](const virtualcam::CameraEvent& e) { OnCameraEvent(e); },
                                      options_.port ? place : std::string(), &error);
  if (!responder_ && cameraError_.empty()) cameraError_ = error;
}

Server::~Server() {
  Stop();
}

bool Server::Start(std::string* error) {
  if (started_) return true;
  if (!responder_ || !cameraError_.empty()) {
    *error = cameraError_.empty() ? "no camera to serve" : cameraError_;
    return false;
  }
  listener_ = ListenTcp(options_.address, options_.port, error);
  if (!listener_.valid()) return false;
  if (!wake_.valid()) {
    *error = "cannot create a waker";
    listener_.Close();
    return false;
  }
  port_ = LocalPort(listener_.fd());
  started_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  if (!started_) return;
  started_ = false;
  stopping_ = true;
  wake_.Wake();
  if (acceptThread_.joinable()) acceptThread_.join();
  listener_.Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker& w : workers_)
      if (w.fd >= 0) host::ShutdownSocket(w.fd);
  }
  ReapWorkers(true);
}

void Server::ReapWorkers(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& w : finished)
    if (w.thread.joinable()) w.thread.join();
}

int Server::RunTimedWork() {
  // Skipped while an operation runs; its end wakes the loop when the camera
  // has something due.
  std::unique_lock<std::mutex> lock(responderMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return -1;
  auto now = std::chrono::steady_clock::now();
  if (now >= responder_->NextDue()) responder_->Poll(now);
  const auto due = responder_->NextDue();
  if (due == std::chrono::steady_clock::time_point::max()) return -1;
  now = std::chrono::steady_clock::now();
  if (due <= now) return 0;
  // Rounded up, so the camera is never woken just before its time.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return wait > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(wait);
}

void Server::AcceptLoop() {
  // Sleeps until a connection arrives, the camera's next due time, or a wake
  // (a worker that ended, an operation that set a due time, Stop).
  int wait = RunTimedWork();
  while (!stopping_) {
    int r = host::WaitEither(listener_.fd(), wake_, wait);
    if (stopping_) break;
    if (r > 0 && (r & 2)) wake_.Drain();
    ReapWorkers(false);
    wait = RunTimedWork();
    if (r <= 0 || !(r & 1)) continue;
    std::string peer;
    Socket s(host::Accept(listener_.fd(), &peer));
    if (!s.valid()) continue;
    TuneConnection(s.fd());
    ReapWorkers(false);  // connections just closed must not count against the limit
    std::lock_guard<std::mutex> lock(mutex_);
    if (workers_.size() >= options_.maxConnections) continue;  // closed on the spot
    // One address cannot take every slot, however many connections it opens.
    size_t fromPeer = 0;
    for (const Worker& w : workers_) fromPeer += w.peer == peer && !w.done;
    if (fromPeer >= options_.maxConnectionsPerPeer) continue;
    workers_.emplace_back();
    Worker* w = &workers_.back();
    w->fd = s.fd();
    w->peer = std::move(peer);
    w->thread = std::thread([this, w, socket = std::move(s)]() mutable {
      Serve(w, std::move(socket));
      w->done = true;
      wake_.Wake();  // to be reaped
    });
  }
}

void Server::Serve(Worker* worker, Socket socket) {
  Channel channel(std::move(socket), options_.ioTimeout);
  Incoming in;
  // The whole first packet within the time-out: a peer that sends it a byte
  // at a time holds its slot no longer than one that sends nothing.
  if (channel.ReadWithin(&in, options_.initTimeout) == ReadStatus::kOk) {
    if (in.type == kInitCommandRequest) {
      ServeCommandConnection(channel, in);
    } else if (in.type == kInitEventRequest) {
      ServeEventConnection(channel, in);
    } else if (in.type == kProbeRequest) {
      channel.Send(EncodeEmpty(kProbeResponse));
    }
    // Anything else as a first packet is malformed: the connection closes.
  }
  // The descriptor closes when channel goes; nobody may shut it down after.
  std::lock_guard<std::mutex> lock(mutex_);
  worker->fd = -1;
}

void Server::ServeCommandConnection(Channel& channel, const Incoming& init) {
  InitCommandRequest request;
  if (!ParseInitCommandRequest(init.body.data(), init.body.size(), &request)) return;  // malformed
  if (request.version >> 16 != kProtocolVersion >> 16) {
    channel.Send(EncodeInitFail(kFailUnspecified));
    return;
  }
  if (secondAskWindow_ > 0) {
    // Refuses the first ask; the next one within the window gets through.
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    const bool second = firstAsk_ != std::chrono::steady_clock::time_point{} &&
                        now - firstAsk_ <= std::chrono::milliseconds(secondAskWindow_);
    firstAsk_ = second ? std::chrono::steady_clock::time_point{} : now;
    if (!second) {
      lock.unlock();
      channel.Send(EncodeInitFail(kFailBusy));
      return;
    }
  }
  auto session = std::make_shared<Session>();
  if (!ClaimCamera(session, channel.socket().fd())) {
    channel.Send(EncodeInitFail(kFailBusy));
    return;
  }
  InitCommandAck ack;
  ack.connectionNumber = session->connectionNumber;
  ack.guid = options_.guid;
  ack.name = options_.friendlyName;
  ack.version = kProtocolVersion;
  if (channel.Send(EncodeInitCommandAck(ack)) == IoStatus::kOk) ServeCommands(session, channel);
  EndSession(session);
}

bool Server::ClaimCamera(const std::shared_ptr<Session>& session, int commandFd) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An initiator that closes and at once reconnects must not find itself
  // still in the way.
  std::shared_ptr<Session> leaving = active_;
  if (leaving && leaving->PeerLeft()) {
    activeEnded_.wait_for(lock, std::chrono::milliseconds(options_.initTimeout),
                          [&] { return active_ != leaving; });
  }
  // One that holds the camera and no longer answers gives way.
  std::shared_ptr<Session> holder = active_;
  if (holder && !stopping_) {
    lock.unlock();
    bool answers = HolderAnswers(holder);
    lock.lock();
    if (!answers) {
      holder->Evict();
      activeEnded_.wait_for(lock, std::chrono::milliseconds(options_.initTimeout),
                            [&] { return active_ != holder; });
    }
  }
  if (active_ || stopping_ || !session->wake.valid()) return false;
  session->connectionNumber = nextConnection_;
  nextConnection_ = NextId(nextConnection_);
  session->commandFd = commandFd;
  active_ = session;
  return true;
}

void Server::ServeEventConnection(Channel& channel, const Incoming& init) {
  uint32_t number = 0;
  std::shared_ptr<Session> session;
  if (ParseU32Body(init.body.data(), init.body.size(), &number)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_ && active_->connectionNumber == number) {
      std::lock_guard<std::mutex> sessionLock(active_->mutex);
      if (!active_->eventAttached && !active_->ended) {
        active_->eventAttached = true;
        active_->eventFd = channel.socket().fd();
        session = active_;
      }
    }
  }
  if (!session) {
    // An unknown connection number, or a second event connection.
    channel.Send(EncodeInitFail(kFailRejectedInitiator));
    return;
  }
  if (channel.Send(EncodeEmpty(kInitEventAck)) == IoStatus::kOk) ServeEvents(session, channel);
  // Either connection gone ends the session: wake the command thread.
  std::lock_guard<std::mutex> lock(session->mutex);
  session->eventFd = -1;
  if (session->commandFd >= 0) host::ShutdownSocket(session->commandFd);
}

void Server::ServeCommands(const std::shared_ptr<Session>& session, Channel& channel) {
  Incoming in;
  for (;;) {
    // Between operations the initiator may stay silent up to the idle time;
    // a peer that vanished is found sooner by TCP keep-alive.
    if (channel.Read(&in, options_.sessionIdleTimeout) != ReadStatus::kOk) return;
    switch (in.type) {
      case kOperationRequest: {
        ptpcore::OperationRequest request;
        uint32_t dataPhase = 0;
        if (!ParseOperationRequest(in.body.data(), in.body.size(), &request, &dataPhase)) return;
        if (!RunOperation(*session, channel, request, dataPhase)) return;
        break;
      }
      case kProbeRequest:
        if (channel.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) return;
        break;
      case kProbeResponse:
      case kCancel:  // for a transaction that has already ended
        break;
      default:
        return;  // malformed: this connection closes, the server goes on
    }
  }
}

bool Server::RunOperation(Session& session, Channel& channel,
                          const ptpcore::OperationRequest& request, uint32_t dataPhase) {
  if (options_.onOperation) options_.onOperation(request.code);
  std::unique_ptr<IncomingData> incoming;
  if (dataPhase == kDataOut) {
    incoming = StartIncoming(channel, request.transactionId);
    if (!incoming) return false;
  }
  session.cancelPending = false;
  struct Busy {
    std::atomic<bool>& flag;
    explicit Busy(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(session.inOperation);

  // Wakes the accept loop once the responder is free again, when the
  // operation left the camera something to do in time (a session with its
  // own shutter, a chunked read that may go idle).
  struct WakeWhenDue {
    host::Waker& waker;
    bool due = false;
    ~WakeWhenDue() {
      if (due) waker.Wake();
    }
  } wakeWhenDue{wake_};
  std::lock_guard<std::mutex> lock(responderMutex_);
  virtualcam::Answer answer = responder_->Handle(request, incoming.get());
  wakeWhenDue.due = responder_->NextDue() != std::chrono::steady_clock::time_point::max();
  if (answer.dropConnection) return false;  // the camera went away
  bool cancelled = false;
  if (incoming) {
    if (!incoming->Drain()) return false;
    cancelled = incoming->cancelled();
  }
  if (answer.data && !cancelled) {
    switch (SendAnswerData(session, channel, request.transactionId, *answer.data)) {
      case DataOutcome::kSent: break;
      case DataOutcome::kCancelled: cancelled = true; break;
      case DataOutcome::kFailed: return false;
    }
  }
  if (cancelled) {
    ptpcore::OperationResponse refused;
    refused.code = ptpcore::rc::kTransactionCancelled;
    refused.transactionId = request.transactionId;
    return channel.Send(EncodeOperationResponse(refused)) == IoStatus::kOk;
  }
  return channel.Send(EncodeOperationResponse(answer)) == IoStatus::kOk;
}

DataOutcome Server::SendAnswerData(Session& session, Channel& channel, uint32_t transactionId,
                                   virtualcam::DataProducer& data) {
  // Between pieces: a Cancel or Probe on the command connection, or a
  // cancel the event connection brought.
  auto betweenPieces = [&] {
    if (channel.Readable()) {
      Incoming in;
      uint32_t id = 0;
      if (channel.Read(&in, channel.ioTimeout()) != ReadStatus::kOk) return PieceCheck::kFail;
      if (in.type == kCancel && ParseU32Body(in.body.data(), in.body.size(), &id) &&
          id == transactionId) {
        return PieceCheck::kCancel;
      }
      if (in.type != kProbeRequest ||
          channel.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) {
        return PieceCheck::kFail;
      }
    }
    return session.CancelRequested(transactionId) ? PieceCheck::kCancel : PieceCheck::kGoOn;
  };
  return SendDataPhase(channel, transactionId, data, session.buffer, betweenPieces);
}

void Server::ServeEvents(const std::shared_ptr<Session>& session, Channel& channel) {
  Incoming in;
  for (;;) {
    // A packet already received waits in the channel, not on the socket.
    int ready = host::WaitEither(channel.socket().fd(), session->wake, channel.buffered() ? 0 : -1);
    if (ready < 0) return;
    if (ready & 2) session->wake.Drain();
    std::deque<ptpcore::Event> pending;
    bool probe = false;
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      if (session->ended) return;
      pending.swap(session->events);
      probe = session->probeWanted;
      session->probeWanted = false;
    }
    for (const ptpcore::Event& e : pending)
      if (channel.Send(EncodeEvent(e)) != IoStatus::kOk) return;
    if (probe && channel.Send(EncodeEmpty(kProbeRequest)) != IoStatus::kOk) return;
    if (!(ready & 1) && !channel.buffered()) continue;
    if (channel.Read(&in, channel.ioTimeout()) != ReadStatus::kOk) return;
    switch (in.type) {
      case kProbeRequest:
        if (channel.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) return;
        break;
      case kEvent: {
        ptpcore::Event e;
        if (!ParseEvent(in.body.data(), in.body.size(), &e)) return;
        if (e.code == ptpcore::ev::kCancelTransaction) {
          session->cancelTransaction = e.transactionId;
          session->cancelPending = true;
        }
        break;
      }
      case kProbeResponse: {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->probeAnswered = true;
        session->probed.notify_all();
        break;
      }
      default:
        return;  // malformed
    }
  }
}

bool Server::HolderAnswers(const std::shared_ptr<Session>& holder) {
  // An operation in progress shows the initiator at work; a stalled one is
  // bounded by the I/O time-out.
  if (holder->inOperation) return true;
  std::unique_lock<std::mutex> lock(holder->mutex);
  if (holder->ended) return false;
  holder->probeAnswered = false;
  holder->probeWanted = true;
  holder->wake.Wake();
  holder->probed.wait_for(lock, std::chrono::milliseconds(options_.probeTimeout),
                          [&] { return holder->probeAnswered || holder->ended; });
  return holder->probeAnswered || holder->inOperation;
}

void Server::EndSession(const std::shared_ptr<Session>& session) {
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->ended = true;
    session->commandFd = -1;
    if (session->eventFd >= 0) host::ShutdownSocket(session->eventFd);
    session->probed.notify_all();
  }
  session->wake.Wake();
  {
    // An initiator that left without closing its PTP session (it crashed,
    // or went mid-transfer) must not lock out the next one.
    std::lock_guard<std::mutex> lock(responderMutex_);
    responder_->EndSession();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ == session) active_.reset();
  activeEnded_.notify_all();
}

void Server::OnCameraEvent(const virtualcam::CameraEvent& event) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = active_;
  }
  if (!session) return;
  std::lock_guard<std::mutex> lock(session->mutex);
  if (session->ended || session->events.size() >= kMaxQueuedEvents) return;
  session->events.push_back(event);
  session->wake.Wake();
}

}  // namespace ptpip
