// How long a camera event takes from the camera to the session's event
// function: over loopback PTP/IP (the virtual camera served in this process)
// and from the in-process virtual camera, for events an operation raises and
// for the camera's own timed shutter. Each iteration is one event; the
// median and the 99th percentile are the figures that count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "event_pump.h"
#include "in_process_link.h"
#include "initiator.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/property_codes.h"
#include "ptpip_link.h"
#include "server.h"
#include "transport_results.h"
#include "summary_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the camera raised events, and what the event function saw of them.
struct Latencies {
  std::atomic<int64_t> emittedNs{0};
  std::mutex mutex;
  std::condition_variable arrived;
  uint32_t seen = 0;
  std::vector<double> micros;
  std::vector<Clock::time_point> arrivals;
  uint16_t code = 0;

  void Emitted() { emittedNs = Clock::now().time_since_epoch().count(); }
};

int32_t PTPCLASS_STDCALL OnEvent(uint32_t flags, uint32_t, uint32_t, void* context) {
  const Clock::time_point now = Clock::now();
  auto* l = static_cast<Latencies*>(context);
  if ((flags & 0xFFFF) != l->code) return 0;
  std::lock_guard<std::mutex> lock(l->mutex);
  l->micros.push_back(double(now.time_since_epoch().count() - l->emittedNs.load()) / 1e3);
  l->arrivals.push_back(now);
  ++l->seen;
  l->arrived.notify_all();
  return 0;
}

struct Figures {
  double median = 0, p99 = 0;
};

Figures Percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  return {at(0.5), at(0.99)};
}

std::vector<std::pair<std::string, Figures>>& Results() {
  static std::vector<std::pair<std::string, Figures>> results;
  return results;
}

void Report(benchmark::State& state, const std::string& label, const std::vector<double>& micros) {
  Figures f = Percentiles(micros);
  state.counters["median_us"] = f.median;
  state.counters["p99_us"] = f.p99;
  Results().emplace_back(label, f);
}

// A session on the link with its event pump, wired as the transport wires one.
struct PumpedSession {
  std::unique_ptr<brelm::Link> link;
  std::unique_ptr<brelm::EventPump> pump;
  uint32_t nextId = 1;

  PumpedSession(std::unique_ptr<brelm::Link> l, Latencies* latencies) : link(std::move(l)) {
    pump = std::make_unique<brelm::EventPump>(OnEvent, latencies);
    link->SetEventHandler(pump->Sink());
  }
  ~PumpedSession() { pump->Stop(); }

  uint16_t Run(uint16_t code, std::initializer_list<uint32_t> params) {
    brelm::LinkCommand c;
    c.code = code;
    c.sessionId = 1;
    c.transactionId = code == ptpcore::op::kOpenSession ? 0 : nextId++;
    for (uint32_t p : params) c.params[c.paramCount++] = p;
    brelm::LinkReply reply;
    if (link->Transact(c, nullptr, 0, &reply) != brelm::kOk) return 0;
    return reply.code;
  }
};

// One event per iteration: the camera raises DevicePropChanged as it resets
// a property; emitted marks the moment it does.
void MeasureRaisedEvents(benchmark::State& state, PumpedSession& session, Latencies& l,
                         bool markBeforeTransaction, const std::string& label) {
  l.code = ptpcore::ev::kDevicePropChanged;
  if (session.Run(ptpcore::op::kOpenSession, {1}) != 0x2001) {
    state.SkipWithError("OpenSession failed");
    return;
  }
  for (auto _ : state) {
    uint32_t before;
    {
      std::lock_guard<std::mutex> lock(l.mutex);
      before = l.seen;
    }
    if (markBeforeTransaction) l.Emitted();
    session.Run(ptpcore::op::kResetDevicePropValue, {ptpcore::prop::kWhiteBalance});
    std::unique_lock<std::mutex> lock(l.mutex);
    if (!l.arrived.wait_for(lock, std::chrono::seconds(2), [&] { return l.seen > before; })) {
      state.SkipWithError("the event never arrived");
      return;
    }
    state.SetIterationTime(l.micros.back() / 1e6);
  }
  Report(state, label, l.micros);
}

void PtpIpLoopback(benchmark::State& state) {
  Latencies l;
  ptpip::ServerOptions options;
  options.port = 0;
  // The server hands the operation to the camera right after this: close
  // enough to the moment the camera raises the event.
  options.onOperation = [&l](uint16_t code) {
    if (code == ptpcore::op::kResetDevicePropValue) l.Emitted();
  };
  ptpip::Server server(options, virtualcam::CameraSettings{}, {});
  std::string error;
  if (!server.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ptpip::InitiatorOptions connect;
  connect.port = server.port();
  ptpip::ConnectStatus status;
  auto initiator = ptpip::Initiator::Connect(connect, &status, &error);
  if (!initiator) {
    state.SkipWithError(error.c_str());
    return;
  }
  PumpedSession session(std::make_unique<brelm::PtpIpLink>(std::move(initiator)), &l);
  MeasureRaisedEvents(state, session, l, false, "event latency, loopback PTP/IP");
}
BENCHMARK(PtpIpLoopback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void InProcessRaised(benchmark::State& state) {
  Latencies l;
  PumpedSession session(std::make_unique<brelm::InProcessLink>(virtualcam::CameraSettings{},
                                                               std::vector<virtualcam::StorageConfig>{}),
                        &l);
  MeasureRaisedEvents(state, session, l, true, "event latency, in-process camera");
}
BENCHMARK(InProcessRaised)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The camera's own shutter fires every interval with nobody asking: each
// shot's lateness is how much longer than the interval its event took after
// the one before.
void InProcessTimedShutter(benchmark::State& state) {
  constexpr auto kInterval = std::chrono::milliseconds(20);
  Latencies l;
  l.code = ptpcore::ev::kObjectAdded;
  virtualcam::CameraSettings camera;
  camera.shutterInterval = kInterval;
  std::vector<virtualcam::StorageConfig> storages{
      {0x00010001, std::shared_ptr<virtualcam::StorageBackend>(virtualcam::MakeMemoryStorage(64 << 20))}};
  PumpedSession session(std::make_unique<brelm::InProcessLink>(camera, storages), &l);
  if (session.Run(ptpcore::op::kOpenSession, {1}) != 0x2001) {
    state.SkipWithError("OpenSession failed");
    return;
  }
  std::vector<double> lateness;
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(l.mutex);
    const uint32_t before = l.seen;
    if (!l.arrived.wait_for(lock, std::chrono::seconds(2), [&] { return l.seen > before + (before == 0); })) {
      state.SkipWithError("the shutter never fired");
      return;
    }
    auto gap = l.arrivals[l.arrivals.size() - 1] - l.arrivals[l.arrivals.size() - 2];
    double late = std::chrono::duration<double, std::micro>(gap - kInterval).count();
    lateness.push_back(late < 0 ? 0 : late);
    state.SetIterationTime(lateness.back() / 1e6);
  }
  Report(state, "timed-shutter lateness, in-process camera", lateness);
}
BENCHMARK(InProcessTimedShutter)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsummary::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [label, f] : Results()) {
    benchsummary::AppendSummaryLine(label + " median", f.median, f.median, "us", "goal", 1000, 1000,
                                    false);
    benchsummary::AppendSummaryLine(label + " p99", f.p99, f.p99, "us", "goal", 5000, 5000, false);
  }
  benchmark::Shutdown();
  return 0;
}
