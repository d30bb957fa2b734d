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
  // it: no Probe Response within this time ends the old session.
  Millis probeTimeout = 2000;
  size_t maxConnections = 16;    // more at once are closed on arrival
  size_t maxConnectionsPerPeer = 4;  // from one address; an initiator needs two
  // Called with each operation as it arrives, before the camera runs it
  // (for measurements); on the connection's thread.
  std::function<void(uint16_t code)> onOperation;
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

 private:
  struct Session;
  struct Worker {
    std::thread thread;
    int fd = -1;  // shut down by Stop to wake the thread
    std::string peer;  // the remote address, without the port
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  // Runs what the camera has due; how long the accept loop may then sleep
  // (milliseconds, -1: until woken).
  int RunTimedWork();
  void Serve(Worker* worker, Socket socket);
  void ServeCommandConnection(Channel& channel, const Incoming& init);
  void ServeEventConnection(Channel& channel, const Incoming& init);
  // Makes session the one that holds the camera, once a holder that left or
  // no longer answers gave way; false: the camera stays busy.
  bool ClaimCamera(const std::shared_ptr<Session>& session, int commandFd);
  void ServeCommands(const std::shared_ptr<Session>& session, Channel& channel);
  void ServeEvents(const std::shared_ptr<Session>& session, Channel& channel);
  bool RunOperation(Session& session, Channel& channel, const ptpcore::OperationRequest& request,
                    uint32_t dataPhase);
  // The camera's data phase, piece by piece, watching for the initiator's cancel.
  DataOutcome SendAnswerData(Session& session, Channel& channel, uint32_t transactionId,
                             virtualcam::DataProducer& data);
  void EndSession(const std::shared_ptr<Session>& session);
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
  uint32_t nextConnection_ = 1;
  std::list<Worker> workers_;

  Socket listener_;
  host::Waker wake_;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
};

}  // namespace ptpip
