// One camera described as a whole: who it is, what it supports, its
// storages, how fast it answers and how it misbehaves. A JSON file
// (docs/camera-profiles.md) read into this; every form of the virtual camera
// (in process, served over PTP/IP, the emulated USB camera) is built from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera_settings.h"

namespace virtualcam {

struct StorageProfile {
  uint32_t id = 0x00010001;
  std::string description;     // empty: the backend's own
  uint64_t capacity = 0;       // bytes; 0: the backend's own
  bool removable = true;
  bool readOnly = false;
};

// A property the profile brings with its recorded descriptor; the camera
// answers it from the descriptor and keeps values set to it.
struct RecordedProperty {
  uint16_t code = 0;
  std::vector<uint8_t> descriptor;
};

// What happens to one event code on its way out: dropped, delayed or sent
// twice, every N-th or by probability (from the plan's seed).
struct EventFault {
  uint32_t dropEvery = 0;
  double dropProbability = 0;
  uint32_t duplicateEvery = 0;
  double duplicateProbability = 0;
  std::chrono::milliseconds delay{0};
};

struct TimingProfile {
  std::chrono::milliseconds defaultLatency{0};
  std::map<uint16_t, std::chrono::milliseconds> latency;  // by operation code
  double readBytesPerSecond = 0;   // data phases to the initiator; 0: unlimited
  double writeBytesPerSecond = 0;  // data phases from the initiator
  // Exposure of a capture; 0: taken from ExposureTime (0x500D) when the
  // camera has it. Long-exposure noise reduction takes as long again.
  std::chrono::milliseconds exposure{0};
  bool longExposureNoiseReduction = false;
  std::chrono::milliseconds longExposureThreshold{1000};
  std::chrono::milliseconds objectAddedDelay{0};      // after the capture time
  std::chrono::milliseconds captureCompleteDelay{0};  // after ObjectAdded
};

struct FaultProfile {
  uint64_t seed = 1;
  std::chrono::milliseconds busyAfterCapture{0};  // DeviceBusy to every operation but a few
  double busyRate = 0;                            // DeviceBusy by probability per operation
  std::map<uint16_t, EventFault> events;          // by event code
  uint32_t stallAtOperation = 0;                  // 1-based count over the camera's life
  uint32_t stallAtCapture = 0;
  std::chrono::milliseconds stall{0};
  uint32_t dropAtOperation = 0;
  uint32_t dropAtCapture = 0;
  uint32_t shotLimit = 0;         // captures refused after this many in one session
  uint32_t storageFullAfter = 0;  // captures answered StoreFull after this many
  uint32_t cardRemovedAfter = 0;  // shots; the first removable storage goes away
  std::chrono::milliseconds cardReinsertedAfter{0};  // 0: stays out
  std::chrono::milliseconds secondConnectionWindow{0};  // PTP/IP: ask twice within it
};

struct CameraProfile {
  std::string name;          // where it came from, for messages
  std::string friendlyName;  // empty: the model
  bool serialFixed = false;  // false: each instance makes a serial of its own
  CameraSettings settings;
  // Empty: what the camera itself answers.
  std::vector<uint16_t> operations;
  std::vector<uint16_t> events;
  std::vector<uint16_t> captureFormats;
  std::vector<uint16_t> imageFormats;
  std::vector<RecordedProperty> properties;
  std::vector<StorageProfile> storages;  // empty: one card
  TimingProfile timing;
  FaultProfile faults;
  std::string replayTrace;  // a recorded trace to answer from instead
};

// Reads and checks a profile; false with a message naming the file and the
// key at fault (e.g. "faults.stall.ms: expected a number of milliseconds").
bool LoadCameraProfile(const std::string& path, CameraProfile* profile, std::string* error);
bool ParseCameraProfile(const std::string& text, CameraProfile* profile, std::string* error);

// A serial for one camera instance, 12 hex digits: the same for the same
// place (its storage, its address), so a host that remembers the camera by
// serial recognises it next run; random when place is empty.
std::string InstanceSerial(const std::string& place);

}  // namespace virtualcam
