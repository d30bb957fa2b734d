// A TCP server for request/response protocols. One I/O thread reads every
// connection's bytes until the protocol holds a whole request; only then does
// the connection get a thread of its own to answer it. A peer that sends its
// request slowly costs a buffer, never a thread, and is dropped when its
// request is not whole in time, or when newer peers need its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// Where an answer goes: blocking writes on the serving thread.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False once the peer is gone or the server stops.
  virtual bool Write(const void* data, size_t size) = 0;
  // True once the server stops: a long answer ends at its next step.
  virtual bool Stopping() const = 0;
};

// One connection's protocol state, bytes in and bytes out.
class StreamProtocol {
 public:
  enum class Next {
    kMore,   // the request is not whole yet
    kServe,  // a request (or a refusal of one) is ready for Serve
    kClose,  // drop the connection
  };
  virtual ~StreamProtocol() = default;
  // Bytes received; size 0 looks again at what is kept (after an answer).
  virtual Next Received(const uint8_t* data, size_t size) = 0;
  // Answers the ready request on a thread of its own; true keeps the
  // connection open for the next request.
  virtual bool Serve(StreamWriter& out) = 0;
};

struct StreamServerLimits {
  // From a connection's start (or its last answer) to a whole request.
  int requestDeadlineMs = 10000;
  // Connections still sending a request; beyond this the oldest is dropped.
  size_t waitingConnections = 256;
  // Requests being answered at once; beyond this a new one is dropped.
  size_t servingConnections = 256;
};

class StreamServer {
 public:
  using NewProtocol = std::function<std::unique_ptr<StreamProtocol>()>;
  StreamServer(NewProtocol newProtocol, StreamServerLimits limits);
  ~StreamServer();
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // Listens; port 0 picks a free one. The port, or -1 with the reason in *error.
  int Bind(const std::string& address, int port, std::string* error);
  // Serves until Stop (from another thread); returns once every answer ended.
  void Run();
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace host
