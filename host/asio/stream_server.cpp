// The stream server on standalone Asio: the only code of the tree that
// reaches sockets through Asio, kept in this folder.
#include "host/stream_server.h"

#include <asio.hpp>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace host {

// Handlers and serving threads hold the state by plain pointer: the server's
// destructor outlives every serving thread, and the I/O context destroys its
// pending handlers with it.
struct StreamServer::State {
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io), deadline(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    std::unique_ptr<StreamProtocol> protocol;
    uint8_t buffer[16 * 1024];
    std::list<std::shared_ptr<Connection>>::iterator waitingAt;
    bool waiting = false;
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  class Writer : public StreamWriter {
   public:
    Writer(State& state, Connection& c) : state_(state), c_(c) {}
    bool Write(const void* data, size_t size) override {
      if (Stopping()) return false;
      asio::error_code error;
      asio::write(c_.socket, asio::buffer(data, size), error);
      return !error;
    }
    bool Stopping() const override { return state_.stopping; }

   private:
    State& state_;
    Connection& c_;
  };

  NewProtocol newProtocol;
  StreamServerLimits limits;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::list<ConnectionPtr> waiting;  // oldest first; I/O thread only
  std::atomic<bool> stopping{false};
  std::mutex servingMutex;
  std::condition_variable servingEnded;
  std::set<Connection*> serving;  // under servingMutex

  void Accept() {
    auto c = std::make_shared<Connection>(io);
    acceptor.async_accept(c->socket, [self = this, c](const asio::error_code& error) {
      if (self->stopping || !self->acceptor.is_open()) return;
      if (!error) {
        asio::error_code ignored;
        c->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        c->protocol = self->newProtocol();
        self->StartWaiting(c);
      }
      self->Accept();
    });
  }

  void StartWaiting(const ConnectionPtr& c) {
    if (waiting.size() >= limits.waitingConnections) Drop(waiting.front());
    c->waitingAt = waiting.insert(waiting.end(), c);
    c->waiting = true;
    c->deadline.expires_after(std::chrono::milliseconds(limits.requestDeadlineMs));
    c->deadline.async_wait([self = this, c](const asio::error_code& error) {
      if (!error && c->waiting) self->Drop(c);
    });
    Read(c);
  }

  void StopWaiting(const ConnectionPtr& c) {
    if (!c->waiting) return;
    waiting.erase(c->waitingAt);
    c->waiting = false;
    c->deadline.cancel();
  }

  void Drop(const ConnectionPtr& c) {
    StopWaiting(c);
    asio::error_code ignored;
    c->socket.close(ignored);
  }

  // After the last answer the peer may still be sending (a request refused
  // for its size): closing with its bytes unread would reset the connection
  // and could lose the answer on the way, so what it sends is read and
  // dropped for a moment first, within bounds.
  static constexpr int kLingerMs = 2000;
  static constexpr size_t kLingerBytes = 16u << 20;

  void Linger(const ConnectionPtr& c) {
    if (stopping) {
      asio::error_code ignored;
      c->socket.close(ignored);
      return;
    }
    c->deadline.expires_after(std::chrono::milliseconds(kLingerMs));
    c->deadline.async_wait([c](const asio::error_code& error) {
      if (error) return;  // the peer ended first
      asio::error_code ignored;
      c->socket.close(ignored);
    });
    Discard(c, 0);
  }

  void Discard(const ConnectionPtr& c, size_t total) {
    c->socket.async_read_some(asio::buffer(c->buffer), [self = this, c, total](const asio::error_code& error,
                                                                              size_t size) {
      if (error || self->stopping || total + size > kLingerBytes) {
        c->deadline.cancel();
        asio::error_code ignored;
        c->socket.close(ignored);
        return;
      }
      self->Discard(c, total + size);
    });
  }

  void Read(const ConnectionPtr& c) {
    c->socket.async_read_some(asio::buffer(c->buffer), [self = this, c](const asio::error_code& error,
                                                                                       size_t size) {
      if (!c->waiting) return;  // dropped meanwhile
      if (error) return self->Drop(c);
      self->Next(c, c->protocol->Received(c->buffer, size));
    });
  }

  void Next(const ConnectionPtr& c, StreamProtocol::Next next) {
    switch (next) {
      case StreamProtocol::Next::kMore: return Read(c);
      case StreamProtocol::Next::kClose: return Drop(c);
      case StreamProtocol::Next::kServe: return Serve(c);
    }
  }

  void Serve(const ConnectionPtr& c) {
    StopWaiting(c);
    {
      std::lock_guard<std::mutex> lock(servingMutex);
      if (stopping || serving.size() >= limits.servingConnections) {
        asio::error_code ignored;
        c->socket.close(ignored);
        return;
      }
      serving.insert(c.get());
    }
    std::thread([self = this, c] {
      Writer writer(*self, *c);
      const bool keep = c->protocol->Serve(writer) && !self->stopping;
      if (!keep) {
        asio::error_code ignored;
        c->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      }
      // Back to the I/O thread, which owns waiting connections.
      asio::post(self->io, [self, c, keep] {
        if (!keep || self->stopping) return self->Linger(c);
        self->StartWaiting(c);
        self->Next(c, c->protocol->Received(nullptr, 0));
      });
      std::lock_guard<std::mutex> lock(self->servingMutex);
      self->serving.erase(c.get());
      self->servingEnded.notify_all();
    }).detach();
  }
};

StreamServer::StreamServer(NewProtocol newProtocol, StreamServerLimits limits) : state_(std::make_shared<State>()) {
  state_->newProtocol = std::move(newProtocol);
  state_->limits = limits;
}

StreamServer::~StreamServer() {
  Stop();
  std::unique_lock<std::mutex> lock(state_->servingMutex);
  state_->servingEnded.wait(lock, [&] { return state_->serving.empty(); });
}

int StreamServer::Bind(const std::string& address, int port, std::string* error) {
  asio::error_code e;
  const asio::ip::address ip = asio::ip::make_address(address.empty() ? "0.0.0.0" : address, e);
  if (e) {
    *error = "not an address: " + address;
    return -1;
  }
  const asio::ip::tcp::endpoint endpoint(ip, static_cast<uint16_t>(port));
  asio::ip::tcp::acceptor& a = state_->acceptor;
#ifdef _WIN32
  // There the option lets another program take the port as well.
  const bool reuse = false;
#else
  const bool reuse = true;  // a restarted server takes its port back at once
#endif
  a.open(endpoint.protocol(), e);
  if (!e && reuse) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), e);
  if (!e) a.bind(endpoint, e);
  if (!e) a.listen(asio::socket_base::max_listen_connections, e);
  if (!e) return a.local_endpoint().port();
  *error = e.message();
  a.close(e);
  return -1;
}

void StreamServer::Run() {
  state_->Accept();
  state_->io.run();
  // Answers still running end at their next write.
  std::unique_lock<std::mutex> lock(state_->servingMutex);
  state_->servingEnded.wait(lock, [&] { return state_->serving.empty(); });
}

void StreamServer::Stop() {
  if (state_->stopping.exchange(true)) return;
  asio::post(state_->io, [s = state_.get()] {
    asio::error_code ignored;
    s->acceptor.close(ignored);
    while (!s->waiting.empty()) s->Drop(s->waiting.front());
    s->io.stop();
  });
  // A long answer waiting on its peer returns now.
  std::lock_guard<std::mutex> lock(state_->servingMutex);
  for (State::Connection* c : state_->serving) {
    asio::error_code ignored;
    c->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  }
}

}  // namespace host
