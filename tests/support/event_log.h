// Events as a session's event function receives them, from the transport's
// thread, and a wait for one to arrive.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ptpclass/abi.h"

namespace testenv {

struct EventLog {
  std::mutex mutex;
  std::vector<std::array<uint32_t, 3>> events;

  void Add(uint32_t flags, uint32_t value1, uint32_t value2) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back({flags, value1, value2});
  }
  // The library's event function; user is the log.
  static int32_t PTPCLASS_STDCALL Record(uint32_t flags, uint32_t value1, uint32_t value2,
                                         uintptr_t user) {
    reinterpret_cast<EventLog*>(user)->Add(flags, value1, value2);
    return 0;
  }
  // The transport's, which hands the context over as a pointer.
  static int32_t PTPCLASS_STDCALL Record(uint32_t flags, uint32_t value1, uint32_t value2,
                                         void* context) {
    static_cast<EventLog*>(context)->Add(flags, value1, value2);
    return 0;
  }
  // Waits up to patience for an event with these flags (and value 1, unless ~0).
  bool WaitFor(uint32_t flags, uint32_t value1 = ~0u,
               std::chrono::milliseconds patience = std::chrono::seconds(2)) {
    constexpr std::chrono::milliseconds kPoll{10};
    for (auto waited = std::chrono::milliseconds{0}; waited < patience; waited += kPoll) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& e : events)
          if (e[0] == flags && (value1 == ~0u || e[1] == value1)) return true;
      }
      std::this_thread::sleep_for(kPoll);
    }
    return false;
  }
};

}  // namespace testenv
