// A USB bus in a umockdev test bed with one still-image camera on it, which
// can be unplugged and plugged in again while programs use the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace usbemu {

struct BusOptions {
  std::string storage;  // the camera's storage folder
  std::string serial = "EMU00001";
  std::string logPath;  // what the device saw, a line each; nothing when empty
  // The camera as one set to mass storage: its one interface is class 08
  // (SCSI, bulk-only) and nothing answers PTP on it.
  bool massStorage = false;
};

class EmulatedBus {
 public:
  // Null, with the reason in *error, when no test bed can be made.
  static std::unique_ptr<EmulatedBus> Create(const BusOptions& options, std::string* error);
  ~EmulatedBus();

  // The camera comes on the bus at a new address, with a fresh session.
  bool Plug(std::string* error);
  void Unplug();
  bool plugged();
  // Counted from now: after this many more bulk-in bytes the camera is
  // unplugged, or falls silent until the host cancels.
  void UnplugAfter(uint64_t bytes);
  void FallSilentAfter(uint64_t bytes);
  void HaltBulkIn();
  void Log(const std::string& line);

  std::string root() const;

  struct State;

 private:
  explicit EmulatedBus(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace usbemu
