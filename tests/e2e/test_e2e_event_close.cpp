// An event function that calls the library while another thread closes its
// session: the close waits for the event function, which must get an answer
// instead of waiting on the lock the close holds.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

struct CallingBack {
  ptpclass::CPTPClass* api = nullptr;
  uint32_t device = 0;
  std::atomic<bool> first{true};
  std::promise<void> entered;
  std::atomic<bool> closeCalled{false};
  std::atomic<int32_t> result{-1};
};

int32_t PTPCLASS_STDCALL ReadBatteryOnFirstEvent(uint32_t, uint32_t, uint32_t, uintptr_t userData) {
  auto* state = reinterpret_cast<CallingBack*>(userData);
  if (!state->first.exchange(false)) return 0;
  state->entered.set_value();
  // Calls in once the close is under way (and so holds the lock and waits).
  for (int i = 0; i < 1000 && !state->closeCalled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  uint16_t level = 0;
  uint32_t size = sizeof level;
  state->result = state->api->GetDevicePropValue(state->device, 0x5001, &level, &size, 0);
  return 0;
}

TEST_F(VirtualCamera, EventFunctionCallingInWhileItsSessionClosesGetsAnAnswer) {
  ASSERT_EQ(lib->CloseSession(device), 0);
  device = 0;
  CallingBack state;
  state.api = lib.api();
  ASSERT_EQ(lib->OpenSession(&entry, &ReadBatteryOnFirstEvent, reinterpret_cast<uintptr_t>(&state),
                             &state.device, 0),
            0);
  ASSERT_EQ(lib->InitiateCapture(state.device, kStorage, 0x3801), 0);
  ASSERT_EQ(state.entered.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);

  std::promise<int32_t> closed;
  std::future<int32_t> closing = closed.get_future();
  std::thread([&] {
    state.closeCalled = true;
    closed.set_value(lib->CloseSession(state.device));
  }).detach();
  if (closing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "CloseSession and the event function wait on each other\n");
    std::_Exit(1);
  }
  EXPECT_EQ(closing.get(), 0);
  // Refused without waiting: the session is going.
  EXPECT_NE(state.result.load(), 0);
  EXPECT_NE(state.result.load(), -1);
}

}  // namespace
}  // namespace e2e
