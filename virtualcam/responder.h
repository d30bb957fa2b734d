// The virtual camera: a PTP responder that takes one operation at a time and
// answers it. It knows nothing of containers, sockets or threads; a link
// frames it (in-process now, PTP/IP or USB containers later).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "data_stream.h"
#include "storage_backend.h"

namespace virtualcam {

struct OperationRequest {
  uint16_t code = 0;
  uint32_t sessionId = 0;  // as the initiator sent it; informational
  uint32_t transactionId = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
};

struct OperationResponse {
  uint16_t code = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  // The data phase to the initiator, pulled in pieces; null without one.
  std::unique_ptr<DataProducer> data;
};

struct CameraEvent {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[3] = {};
};

using EventSink = std::function<void(const CameraEvent&)>;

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
  // when it sent none); it is consumed in pieces. Never throws.
  OperationResponse Handle(const OperationRequest& request, DataSource* incoming);

  // Lets time-driven behaviour run (ending an idle chunked read).
  void Poll(std::chrono::steady_clock::time_point now);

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
