// The virtual camera: a PTP responder that takes one operation at a time and
// answers it. It knows nothing of containers, sockets or threads; a link
// frames it (in-process, PTP/IP, USB containers). It keeps the PTP session:
// which is open, the transaction numbering, and what ends with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "data_stream.h"
#include "responder_types.h"
#include "storage_backend.h"

namespace virtualcam {

struct StorageConfig {
  uint32_t storageId;
  std::shared_ptr<StorageBackend> backend;
};

struct CameraState;

class Responder {
 public:
  Responder(const CameraSettings& settings, std::vector<StorageConfig> storages,
            EventSink events);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // One operation. incoming is the initiator's data phase (null or empty
  // when it sent none); it is consumed in pieces. The answer carries the
  // request's transaction id. Never throws.
  Answer Handle(const OperationRequest& request, DataSource* incoming);

  // The initiator is gone without closing its session (it crashed, or its
  // connection dropped mid-transfer): closes it as CloseSession would, so
  // that the next initiator can open one. Nothing happens without a session.
  void EndSession();

  // A transaction that something around the core answered (a profile's
  // fault plan): numbered as if the core had, so the next one is in order.
  void CountTransaction(const OperationRequest& request);

  // Lets time-driven behaviour run (ending an idle chunked read, the
  // camera's own shutter).
  void Poll(std::chrono::steady_clock::time_point now);
  // When Poll next has something to do; time_point::max() while nothing is
  // due. Whoever drives the camera sleeps until then (or until the next
  // operation, which may move it), never on a fixed tick.
  std::chrono::steady_clock::time_point NextDue() const;

  const CameraSettings& settings() const;

 private:
  std::unique_ptr<CameraState> state_;
};

// Fills an empty storage with a few sample images (first use of a new
// host directory).
bool FillWithSamples(StorageBackend* storage);

// The host directory used when none is configured, and its creation with
// samples on first use.
std::string DefaultStorageDirectory();
bool PrepareStorageDirectory(const std::string& path);

}  // namespace virtualcam
