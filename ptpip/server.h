// The virtual camera on the network: serves the responder core over PTP/IP
// to one initiator at a time. The server only frames: operations go to the
// responder as they arrive, and the responder keeps the PTP session. Every
// connection has a thread of its own, so a slow or silent peer only ever
// holds up itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "host/sockets.h"
#include "outgoing_data.h"
#include "packets.h"
#include "camera_factory.h"

namespace ptpip {

// Why a session ended, as the server's log names it.
enum class SessionEnd {
  kClosed,           // the initiator closed a connection
  kConnectionLost,   // a connection failed (reset, or a dead peer found by keep-alive)
  kIdle,             // nothing on the command connection for the idle time
  kProbeUnanswered,  // idle past the limit, and silent to a probe while another initiator asked
  kDeadline,         // a packet or a data phase did not finish within the I/O time-out
  kProtocolError,    // the initiator sent something PTP/IP does not allow
  kStopped,          // the server stopped
};
const char* Describe(SessionEnd reason);

// One line of the server's session log: a session began, or ended and why.
struct SessionLogEntry {
  bool started = false;
  uint32_t connectionNumber = 0;
  std::string peer;           // the initiator's address
  std::string initiatorName;  // as its Init Command Request gave it
  SessionEnd reason = SessionEnd::kClosed;  // when it ended
  std::string text;           // the whole entry, for a person
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultPort;  // 0: any free port (see Server::port)
  std::u16string friendlyName = u"Virtual Camera";
  Guid guid{};                   // all zero: derived from the name
  Millis initTimeout = 5000;     // for a new connection's whole first packet
  Millis ioTimeout = 15000;      // for a packet's header and body once it began, and for
                                 // each bit of progress within a data phase
  // An initiator that sends nothing on its command connection this long is
  // ended, so that it cannot hold the camera for ever; negative: never.
  Millis sessionIdleTimeout = 300000;
  // While one initiator holds the camera, a new one makes the server probe
  // it, but only one that has sent no command for the idle time and runs no
  // operation: no Probe Response within this time then ends the old session.
  // Any other holder keeps the camera, and the newcomer is told it is busy.
  Millis probeTimeout = 2000;
  // Connections that have not yet sent their whole first packet, in all and
  // from one address; more are closed on arrival, unless they come with a
  // whole Init request at once: then the oldest unfinished one makes room.
  // Connections past their first packet count apart (as many again).
  size_t maxConnections = 16;
  size_t maxConnectionsPerPeer = 4;
  // Called with each operation as it arrives, before the camera runs it
  // (for measurements); on the connection's thread.
  std::function<void(uint16_t code)> onOperation;
  // Told when a session starts and ends; on a connection's thread.
  std::function<void(const SessionLogEntry&)> onSessionLog;
};

class Server {
 public:
  // The camera of the settings; a profile named by PTPCLASS_VIRTUAL_PROFILE
  // takes their place.
  Server(ServerOptions options, virtualcam::CameraSettings camera,
         std::vector<virtualcam::StorageConfig> storages);
  // The camera a profile describes (a replay when it names a trace); its
  // friendly name, when it has one, stands in for the options' default.
  Server(ServerOptions options, const virtualcam::CameraProfile& profile,
         std::vector<virtualcam::StorageConfig> storages);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Start(std::string* error);
  // Closes every connection and waits for all threads; idempotent.
  void Stop();
  uint16_t port() const { return port_; }

  // Serves one connection from peer (an address) to its end, on the calling
  // thread: the server's protocol without sockets. Start need not have run.
  void ServeConnection(std::unique_ptr<ByteStream> stream, const std::string& peer);

 private:
  struct Session;
  using Clock = std::chrono::steady_clock;
  struct Worker {
    std::thread thread;
    ByteStream* stream = nullptr;  // shut down by Stop, or to make room
    std::string peer;  // the remote address, without the port
    Clock::time_point arrived;
    std::atomic<bool> identified{false};  // its whole first packet came
    std::atomic<bool> done{false};
  };
  // A connection that came when there was no room, waiting a moment to show
  // a whole first packet; no thread of its own.
  struct Newcomer {
    Socket socket;
    std::string peer;
    Clock::time_point until;
    std::vector<uint8_t> bytes;
  };

  void AcceptLoop();
  // Runs what the camera has due; how long the accept loop may then sleep
  // (milliseconds, -1: until woken).
  int RunTimedWork();
  // Admits a new connection or closes it (under mutex_).
  void Admit(Socket socket, std::string peer, std::vector<uint8_t> early);
  // Newcomers that showed a whole first packet are admitted, the rest wait
  // or go; how long the accept loop may sleep while some wait.
  int CheckNewcomers();
  void Serve(Worker* worker, Channel& channel, const std::string& peer);
  void ServeCommandConnection(Channel& channel, const Incoming& init, const std::string& peer);
  void ServeEventConnection(Channel& channel, const Incoming& init, const std::string& peer);
  // Makes session the one that holds the camera, once a holder that left or
  // no longer answers gave way; false: the camera stays busy.
  bool ClaimCamera(const std::shared_ptr<Session>& session, ByteStream* command);
  SessionEnd ServeCommands(const std::shared_ptr<Session>& session, Channel& channel);
  void ServeEvents(const std::shared_ptr<Session>& session, Channel& channel);
  // false: the session ends, for *reason.
  bool RunOperation(Session& session, Channel& channel, const ptpcore::OperationRequest& request,
                    uint32_t dataPhase, SessionEnd* reason);
  // The camera's data phase, piece by piece, watching for the initiator's cancel.
  DataOutcome SendAnswerData(Session& session, Channel& channel, uint32_t transactionId,
                             virtualcam::DataProducer& data);
  void EndSession(const std::shared_ptr<Session>& session, SessionEnd reason);
  void Log(const Session& session, bool started, SessionEnd reason);
  // Whether the initiator that holds the camera answers a probe; false ends it.
  bool HolderAnswers(const std::shared_ptr<Session>& holder);
  void OnCameraEvent(const virtualcam::CameraEvent& event);
  void ReapWorkers(bool all);

  ServerOptions options_;
  // The responder takes one operation at a time; whoever holds this may
  // call it (the active session's command thread, the accept loop's timed
  // work, the end of a connection). The PTP session itself is the responder's.
  std::mutex responderMutex_;
  std::unique_ptr<virtualcam::Device> responder_;
  std::string cameraError_;  // why the profile's camera could not be made
  // A camera that must be asked twice: when the first ask came.
  Millis secondAskWindow_ = 0;
  std::chrono::steady_clock::time_point firstAsk_{};

  std::mutex mutex_;  // the fields below
  std::shared_ptr<Session> active_;
  std::condition_variable activeEnded_;
  uint32_t lastConnection_ = 0;
  std::list<Worker> workers_;
  std::list<Newcomer> newcomers_;  // the accept loop's alone

  Socket listener_;
  host::Waker wake_;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
};

}  // namespace ptpip
