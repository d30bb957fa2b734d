#include "server.h"

#include <deque>
#include <limits>

#include "host/secure_random.h"
#include "outgoing_data.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace ptpip {
namespace {

constexpr size_t kMaxQueuedEvents = 256;
// Newcomers that came when there was no room: at most this many wait, for at
// most this long, to show a whole first packet (one sent at once is there
// at once).
constexpr size_t kMaxNewcomers = 32;
constexpr Millis kNewcomerGrace = 500;
constexpr Millis kNewcomerTick = 5;

// The session's end a failed send stands for.
SessionEnd EndFor(IoStatus s) {
  switch (s) {
    case IoStatus::kClosed: return SessionEnd::kClosed;
    case IoStatus::kTimeout: return SessionEnd::kDeadline;
    case IoStatus::kOk:
    case IoStatus::kError: break;
  }
  return SessionEnd::kConnectionLost;
}

SessionEnd EndFor(ReadStatus s) {
  switch (s) {
    case ReadStatus::kClosed: return SessionEnd::kClosed;
    case ReadStatus::kTimeout: return SessionEnd::kIdle;
    case ReadStatus::kStalled: return SessionEnd::kDeadline;
    case ReadStatus::kMalformed: return SessionEnd::kProtocolError;
    case ReadStatus::kOk:
    case ReadStatus::kError: break;
  }
  return SessionEnd::kConnectionLost;
}

// Whether bytes hold a whole Init Command or Init Event Request.
bool WholeInitRequest(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const uint32_t length = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
  const uint32_t type = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                        uint32_t(bytes[7]) << 24;
  return (type == kInitCommandRequest || type == kInitEventRequest) && length >= kHeaderSize &&
         length - kHeaderSize <= kMaxControlBody && bytes.size() >= length;
}

std::string Utf8Name(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) {  // for a log line: anything but printable ASCII becomes '?'
    out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
  }
  return out;
}

}  // namespace

const char* Describe(SessionEnd reason) {
  switch (reason) {
    case SessionEnd::kClosed: return "closed by the initiator";
    case SessionEnd::kConnectionLost: return "connection lost";
    case SessionEnd::kIdle: return "idle past the time-out";
    case SessionEnd::kProbeUnanswered: return "idle, and no answer to a probe while another initiator asked";
    case SessionEnd::kDeadline: return "a transfer did not finish within the I/O time-out";
    case SessionEnd::kProtocolError: return "protocol error";
    case SessionEnd::kStopped: return "the server stopped";
  }
  return "unknown";
}

namespace {

}  // namespace

// The one initiator connected, with its two connections.
struct Server::Session {
  uint32_t connectionNumber = 0;
  std::string peer;  // the event connection must come from here too
  std::string name;  // the initiator's, for the log
  // When the initiator last sent a command (or its operation ended).
  std::atomic<Clock::rep> lastCommand{Clock::now().time_since_epoch().count()};
  std::mutex mutex;  // the fields below
  ByteStream* commandStream = nullptr;
  ByteStream* eventStream = nullptr;
  bool evicted = false;  // ended by the server for a newcomer
  bool eventEnded = false;  // the event connection ended first, for eventEnd
  SessionEnd eventEnd = SessionEnd::kClosed;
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
    for (ByteStream* stream : {commandStream, eventStream}) {
      if (stream && stream->PeerHasClosed()) return true;
    }
    return ended;
  }
  // Wakes both threads of the session, which then end it.
  void Evict() {
    std::lock_guard<std::mutex> lock(mutex);
    evicted = true;
    for (ByteStream* stream : {commandStream, eventStream})
      if (stream) stream->Shutdown();
  }
  void CommandArrived() { lastCommand = Clock::now().time_since_epoch().count(); }
  // Whether the last command came within limit (negative: no limit).
  bool CommandWithin(Millis limit) const {
    if (limit < 0) return true;
    const Clock::time_point last{Clock::duration(lastCommand.load())};
    return Clock::now() - last < std::chrono::milliseconds(limit);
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
        if ((status_ = channel_.ReadPayload(&current_, out, n)) != ReadStatus::kOk) {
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
        if ((status_ = channel_.SkipPayload(&current_)) != ReadStatus::kOk) failed_ = true;
        continue;
      }
      Next();
    }
    return !failed_;
  }

  bool cancelled() const { return cancelled_; }
  // Why the data phase failed: the connection's state, or kMalformed.
  ReadStatus failure() const { return status_; }

 private:
  bool stopped() const { return failed_ || cancelled_; }

  void Next() {
    if (ended_) {  // End Data came before the announced length
      failed_ = true;
      return;
    }
    if ((status_ = channel_.Read(&current_, channel_.ioTimeout())) != ReadStatus::kOk) {
      failed_ = true;
      return;
    }
    status_ = ReadStatus::kMalformed;  // what a failure below stands for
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
        if (channel_.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) {
          status_ = ReadStatus::kError;
          failed_ = true;
        }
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
  ReadStatus status_ = ReadStatus::kMalformed;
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
  newcomers_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Worker& w : workers_)
      if (w.stream) w.stream->Shutdown();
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
    const int newcomerWait = CheckNewcomers();
    int r = host::WaitEither(listener_.fd(), wake_,
                             newcomerWait >= 0 && (wait < 0 || newcomerWait < wait) ? newcomerWait
                                                                                    : wait);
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
    Admit(std::move(s), std::move(peer), {});
  }
}

void Server::Admit(Socket socket, std::string peer, std::vector<uint8_t> early) {
  // Connections that have not yet said who they are count apart from those
  // that have, and one address cannot take every unfinished slot however
  // many connections it opens.
  size_t unfinished = 0, fromPeer = 0, finished = 0;
  Worker* oldestAnywhere = nullptr;
  Worker* oldestFromPeer = nullptr;
  for (Worker& w : workers_) {
    if (w.done) continue;
    if (w.identified) {
      ++finished;
      continue;
    }
    ++unfinished;
    if (!oldestAnywhere || w.arrived < oldestAnywhere->arrived) oldestAnywhere = &w;
    if (w.peer == peer) {
      ++fromPeer;
      if (!oldestFromPeer || w.arrived < oldestFromPeer->arrived) oldestFromPeer = &w;
    }
  }
  const bool peerFull = fromPeer >= options_.maxConnectionsPerPeer;
  const bool allFull = unfinished >= options_.maxConnections;
  if (finished >= options_.maxConnections) return;  // closed on the spot
  if (peerFull || allFull) {
    if (!WholeInitRequest(early)) {
      // It may yet show a whole request; a connection that dribbles never
      // will. The oldest waiting one goes first when too many wait.
      if (newcomers_.size() >= kMaxNewcomers) newcomers_.pop_front();
      newcomers_.push_back(
          {std::move(socket), std::move(peer), Clock::now() + std::chrono::milliseconds(kNewcomerGrace),
           std::move(early)});
      return;
    }
    // A whole request at once: the oldest that has not finished its own
    // makes room. It stays counted until its thread has gone.
    Worker* victim = peerFull ? oldestFromPeer : oldestAnywhere;
    if (victim) {
      if (victim->stream) victim->stream->Shutdown();
      victim->identified = true;  // no longer in anyone's way
    }
  }
  workers_.emplace_back();
  Worker* w = &workers_.back();
  auto stream = std::make_unique<SocketStream>(std::move(socket));
  w->stream = stream.get();
  w->peer = std::move(peer);
  w->arrived = Clock::now();
  w->thread = std::thread([this, w, stream = std::move(stream), early = std::move(early)]() mutable {
    {
      Channel channel(std::move(stream), options_.ioTimeout);
      if (!early.empty()) channel.Preload(early.data(), early.size());
      Serve(w, channel, w->peer);
      // The stream closes when channel goes; nobody may shut it down after.
      std::lock_guard<std::mutex> lock(mutex_);
      w->stream = nullptr;
    }
    w->done = true;
    wake_.Wake();  // to be reaped
  });
}

int Server::CheckNewcomers() {
  const Clock::time_point now = Clock::now();
  for (auto it = newcomers_.begin(); it != newcomers_.end();) {
    Newcomer& n = *it;
    bool gone = false;
    while (n.bytes.size() < kHeaderSize + kMaxControlBody && !WholeInitRequest(n.bytes)) {
      uint8_t piece[kHeaderSize + kMaxControlBody];
      size_t got = 0;
      IoStatus r = RecvWaiting(n.socket.fd(), piece, sizeof piece - n.bytes.size(), &got);
      if (r == IoStatus::kTimeout) break;
      if (r != IoStatus::kOk) {
        gone = true;
        break;
      }
      n.bytes.insert(n.bytes.end(), piece, piece + got);
    }
    if (!gone && WholeInitRequest(n.bytes)) {
      Newcomer taken = std::move(n);
      it = newcomers_.erase(it);
      ReapWorkers(false);
      std::lock_guard<std::mutex> lock(mutex_);
      Admit(std::move(taken.socket), std::move(taken.peer), std::move(taken.bytes));
      continue;
    }
    // A first packet that is not a whole Init request by now never will be.
    if (gone || now >= n.until || n.bytes.size() >= kHeaderSize + kMaxControlBody) {
      it = newcomers_.erase(it);
      continue;
    }
    ++it;
  }
  return newcomers_.empty() ? -1 : kNewcomerTick;
}

void Server::ServeConnection(std::unique_ptr<ByteStream> stream, const std::string& peer) {
  Channel channel(std::move(stream), options_.ioTimeout);
  Serve(nullptr, channel, peer);
}

void Server::Serve(Worker* worker, Channel& channel, const std::string& peer) {
  Incoming in;
  // The whole first packet within the time-out: a peer that sends it a byte
  // at a time holds its slot no longer than one that sends nothing.
  if (channel.ReadWithin(&in, options_.initTimeout) != ReadStatus::kOk) return;
  if (worker) worker->identified = true;
  if (in.type == kInitCommandRequest) {
    ServeCommandConnection(channel, in, peer);
  } else if (in.type == kInitEventRequest) {
    ServeEventConnection(channel, in, peer);
  } else if (in.type == kProbeRequest) {
    channel.Send(EncodeEmpty(kProbeResponse));
  }
  // Anything else as a first packet is malformed: the connection closes.
}

void Server::ServeCommandConnection(Channel& channel, const Incoming& init,
                                    const std::string& peer) {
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
  session->peer = peer;
  session->name = Utf8Name(request.name);
  if (!ClaimCamera(session, &channel.stream())) {
    channel.Send(EncodeInitFail(kFailBusy));
    return;
  }
  Log(*session, true, SessionEnd::kClosed);
  InitCommandAck ack;
  ack.connectionNumber = session->connectionNumber;
  ack.guid = options_.guid;
  ack.name = options_.friendlyName;
  ack.version = kProtocolVersion;
  IoStatus sent = channel.Send(EncodeInitCommandAck(ack));
  EndSession(session, sent == IoStatus::kOk ? ServeCommands(session, channel) : EndFor(sent));
}

bool Server::ClaimCamera(const std::shared_ptr<Session>& session, ByteStream* command) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An initiator that closes and at once reconnects must not find itself
  // still in the way.
  std::shared_ptr<Session> leaving = active_;
  if (leaving && leaving->PeerLeft()) {
    activeEnded_.wait_for(lock, std::chrono::milliseconds(options_.initTimeout),
                          [&] { return active_ != leaving; });
  }
  // One that holds the camera, idle past the limit, and no longer answers
  // gives way.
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
  // A number nobody can guess, so that no other peer can take the
  // initiator's event connection.
  uint32_t number = 0;
  while (number == 0 || number == lastConnection_) {
    if (!host::SecureRandom(&number, sizeof number)) return false;
  }
  lastConnection_ = number;
  session->connectionNumber = number;
  session->commandStream = command;
  active_ = session;
  return true;
}

void Server::ServeEventConnection(Channel& channel, const Incoming& init,
                                  const std::string& peer) {
  uint32_t number = 0;
  std::shared_ptr<Session> session;
  if (ParseU32Body(init.body.data(), init.body.size(), &number)) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request names its session only by number, so the number and the
    // peer's address together bind it to its command connection.
    if (active_ && active_->connectionNumber == number && active_->peer == peer) {
      std::lock_guard<std::mutex> sessionLock(active_->mutex);
      if (!active_->eventAttached && !active_->ended) {
        active_->eventAttached = true;
        active_->eventStream = &channel.stream();
        session = active_;
      }
    }
  }
  if (!session) {
    // An unknown connection number, a peer elsewhere, or a second event connection.
    channel.Send(EncodeInitFail(kFailRejectedInitiator));
    return;
  }
  if (channel.Send(EncodeEmpty(kInitEventAck)) == IoStatus::kOk) ServeEvents(session, channel);
  // Either connection gone ends the session: wake the command thread.
  std::lock_guard<std::mutex> lock(session->mutex);
  session->eventStream = nullptr;
  if (session->commandStream) session->commandStream->Shutdown();
}

SessionEnd Server::ServeCommands(const std::shared_ptr<Session>& session, Channel& channel) {
  Incoming in;
  for (;;) {
    // Between operations the initiator may stay silent up to the idle time;
    // a peer that vanished is found sooner by TCP keep-alive.
    ReadStatus r = channel.Read(&in, options_.sessionIdleTimeout);
    if (r != ReadStatus::kOk) return EndFor(r);
    SessionEnd reason = SessionEnd::kProtocolError;
    switch (in.type) {
      case kOperationRequest: {
        ptpcore::OperationRequest request;
        uint32_t dataPhase = 0;
        if (!ParseOperationRequest(in.body.data(), in.body.size(), &request, &dataPhase)) {
          return SessionEnd::kProtocolError;
        }
        if (!RunOperation(*session, channel, request, dataPhase, &reason)) return reason;
        break;
      }
      case kProbeRequest: {
        IoStatus sent = channel.Send(EncodeEmpty(kProbeResponse));
        if (sent != IoStatus::kOk) return EndFor(sent);
        break;
      }
      case kProbeResponse:
      case kCancel:  // for a transaction that has already ended
        break;
      default:
        return SessionEnd::kProtocolError;  // this connection closes, the server goes on
    }
  }
}

bool Server::RunOperation(Session& session, Channel& channel,
                          const ptpcore::OperationRequest& request, uint32_t dataPhase,
                          SessionEnd* reason) {
  if (options_.onOperation) options_.onOperation(request.code);
  session.CommandArrived();
  std::unique_ptr<IncomingData> incoming;
  if (dataPhase == kDataOut) {
    incoming = StartIncoming(channel, request.transactionId);
    if (!incoming) {
      *reason = SessionEnd::kProtocolError;
      return false;
    }
  }
  session.cancelPending = false;
  // The end counts as a command too: a long transfer is work, not silence.
  struct Busy {
    Session& session;
    explicit Busy(Session& s) : session(s) { session.inOperation = true; }
    ~Busy() {
      session.CommandArrived();
      session.inOperation = false;
    }
  } busy(session);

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
    if (!incoming->Drain()) {
      *reason = EndFor(incoming->failure());
      return false;
    }
    cancelled = incoming->cancelled();
  }
  if (answer.data && !cancelled) {
    switch (SendAnswerData(session, channel, request.transactionId, *answer.data)) {
      case DataOutcome::kSent: break;
      case DataOutcome::kCancelled: cancelled = true; break;
      case DataOutcome::kFailed:
        *reason = SessionEnd::kConnectionLost;
        return false;
    }
  }
  ptpcore::OperationResponse refused;
  if (cancelled) {
    refused.code = ptpcore::rc::kTransactionCancelled;
    refused.transactionId = request.transactionId;
  }
  IoStatus sent = channel.Send(EncodeOperationResponse(cancelled ? refused : answer));
  *reason = EndFor(sent);
  return sent == IoStatus::kOk;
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
  SessionEnd reason = SessionEnd::kConnectionLost;
  // Why the event connection ended, for the session's end.
  auto ended = [&](SessionEnd why) {
    std::lock_guard<std::mutex> lock(session->mutex);
    if (!session->ended && !session->eventEnded) {
      session->eventEnded = true;
      session->eventEnd = why;
    }
  };
  for (;;) {
    // A packet already received waits in the channel, not on the stream.
    int ready = channel.stream().WaitEither(session->wake, channel.buffered() ? 0 : -1);
    if (ready < 0) return ended(SessionEnd::kConnectionLost);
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
    for (const ptpcore::Event& e : pending) {
      IoStatus sent = channel.Send(EncodeEvent(e));
      if (sent != IoStatus::kOk) return ended(EndFor(sent));
    }
    if (probe) {
      IoStatus sent = channel.Send(EncodeEmpty(kProbeRequest));
      if (sent != IoStatus::kOk) return ended(EndFor(sent));
    }
    if (!(ready & 1) && !channel.buffered()) continue;
    ReadStatus r = channel.Read(&in, channel.ioTimeout());
    if (r != ReadStatus::kOk) return ended(EndFor(r));
    reason = SessionEnd::kProtocolError;
    switch (in.type) {
      case kProbeRequest: {
        IoStatus sent = channel.Send(EncodeEmpty(kProbeResponse));
        if (sent != IoStatus::kOk) return ended(EndFor(sent));
        break;
      }
      case kEvent: {
        ptpcore::Event e;
        if (!ParseEvent(in.body.data(), in.body.size(), &e)) return ended(reason);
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
        return ended(reason);  // malformed
    }
  }
}

bool Server::HolderAnswers(const std::shared_ptr<Session>& holder) {
  // An initiator at work, or one that sent a command within the idle limit,
  // keeps the camera whatever it does with probes (some never answer them).
  // A stalled operation is bounded by the I/O time-out.
  if (holder->inOperation || holder->CommandWithin(options_.sessionIdleTimeout)) return true;
  std::unique_lock<std::mutex> lock(holder->mutex);
  if (holder->ended) return false;
  holder->probeAnswered = false;
  holder->probeWanted = true;
  holder->wake.Wake();
  holder->probed.wait_for(lock, std::chrono::milliseconds(options_.probeTimeout),
                          [&] { return holder->probeAnswered || holder->ended; });
  return holder->probeAnswered || holder->inOperation ||
         holder->CommandWithin(options_.sessionIdleTimeout);
}

void Server::EndSession(const std::shared_ptr<Session>& session, SessionEnd reason) {
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    // The first cause wins: the command connection only notices the others.
    if (stopping_) reason = SessionEnd::kStopped;
    else if (session->evicted) reason = SessionEnd::kProbeUnanswered;
    else if (session->eventEnded) reason = session->eventEnd;
    session->ended = true;
    session->commandStream = nullptr;
    if (session->eventStream) session->eventStream->Shutdown();
    session->probed.notify_all();
  }
  session->wake.Wake();
  {
    // An initiator that left without closing its PTP session (it crashed,
    // or went mid-transfer) must not lock out the next one.
    std::lock_guard<std::mutex> lock(responderMutex_);
    responder_->EndSession();
  }
  Log(*session, false, reason);
  std::lock_guard<std::mutex> lock(mutex_);
  if (active_ == session) active_.reset();
  activeEnded_.notify_all();
}

void Server::Log(const Session& session, bool started, SessionEnd reason) {
  if (!options_.onSessionLog) return;
  SessionLogEntry entry;
  entry.started = started;
  entry.connectionNumber = session.connectionNumber;
  entry.peer = session.peer;
  entry.initiatorName = session.name;
  entry.reason = reason;
  entry.text = "session with " + (session.name.empty() ? std::string("an initiator") : "\"" + session.name + "\"") +
               " from " + session.peer + (started ? " started" : std::string(" ended: ") + Describe(reason));
  options_.onSessionLog(entry);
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
