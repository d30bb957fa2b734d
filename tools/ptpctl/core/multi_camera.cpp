/*
 * Runs one piece of work on each selected camera and gathers the results. A single camera uses the
 * context's own session on the calling thread. Several are opened one after another, then each
 * gets a thread, and a StartGate lets the threads go on together once all have prepared. Failures
 * are stored per camera in a CameraOutcome, and ReportOutcomes later turns them into one
 * ToolError.
 */
#include "core/multi_camera.h"

#include <iostream>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/camera_selection.h"
#include "core/command_context.h"
#include "files/file_names.h"
#include "text/output.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// One mutex serves both PrintLine and PrintDocument, so text lines and JSON records do not mix on
// standard output.
std::mutex& OutputMutex() {
  static std::mutex mutex;
  return mutex;
}

// Names are counted first, so that the first of several equal ones is numbered too: X, X, Y become
// "X 1", "X 2", "Y".
std::vector<std::string> Labels(const std::vector<const ListedCamera*>& cameras) {
  std::map<std::string, int> seen, total;
  for (const ListedCamera* c : cameras) ++total[c->name];
  std::vector<std::string> labels;
  for (const ListedCamera* c : cameras) {
    const int n = ++seen[c->name];
    labels.push_back(total[c->name] > 1 ? c->name + " " + std::to_string(n) : c->name);
  }
  return labels;
}

// Releases the cameras together: the last to get ready sets a moment just
// ahead, and each thread wakes for it on its own timer, so none waits for
// the others to be woken one by one.
class StartGate {
 public:
  static constexpr auto kSpin = std::chrono::milliseconds(2);
  explicit StartGate(size_t cameras) : waiting_(cameras) {}
  // Each counted thread must call either Ready or Leave, and only once; a missing call would leave
  // the others waiting for ever.
  void Ready() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) Open();
    // The predicate lets the thread that opened the gate pass straight through and guards against
    // spurious wake-ups.
    opened_.wait(lock, [this] { return open_; });
    const auto at = releaseAt_;
    lock.unlock();
    // A timer wakes late by a scheduler tick or so on a busy machine; the
    // last stretch is spun out so that every camera goes within microseconds.
    std::this_thread::sleep_until(at - kSpin);
    while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
  }
  // A camera that failed before it got ready holds nobody up.
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--waiting_ == 0 && !open_) Open();
  }

 private:
  // Call with mutex_ held. The release lies 10 ms ahead to give all threads time to wake: they
  // sleep for about 8 ms and spin through the last 2.
  void Open() {
    releaseAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    open_ = true;
    opened_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable opened_;
  size_t waiting_;
  bool open_ = false;
  std::chrono::steady_clock::time_point releaseAt_;
};

}  // namespace

std::vector<CameraOutcome> ForEachCamera(const std::function<void(CameraTarget&)>& work) {
  CommandContext& ctx = Context();
  const std::vector<const ListedCamera*> cameras = SelectCameras(ctx.Cameras(), ctx.options.camera);
  const std::vector<std::string> labels = Labels(cameras);
  // Here an exception from the work goes straight to the caller instead of into the outcome. The
  // ready callback keeps its default, which does nothing.
  if (cameras.size() == 1) {
    CameraTarget target{cameras[0], &ctx.OpenSession(), &ctx.Info(), labels[0], ""};
    work(target);
    return {{labels[0], "", 0}};
  }

  // The vectors get their full size up front, so pointers to their elements stay valid and each
  // thread writes only its own slot without a lock.
  std::vector<CameraOutcome> outcomes(cameras.size());
  std::vector<std::optional<sdk::Session>> sessions(cameras.size());
  std::vector<sdk::DeviceInfo> infos(cameras.size());
  size_t opened = 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    outcomes[i].label = labels[i];
    try {
      sessions[i].emplace(OpenCameraSession(ctx.Library(), *cameras[i]));
      infos[i] = Take(sessions[i]->GetDeviceInfo(), "reading the camera's sdk::DeviceInfo");
      ++opened;
    } catch (const ToolError& e) {
      // The session may have opened before reading its info failed. Clearing the slot closes it
      // and marks the camera to be skipped below.
      sessions[i].reset();
      outcomes[i].error = e.what();
      outcomes[i].status = e.status();
    }
  }
  if (opened == 0) {
    throw ToolError(ExitStatus(outcomes[0].status), labels[0] + ": " + outcomes[0].error);
  }
  // Only opened cameras are counted, since the others get no thread to report to the gate.
  StartGate gate(opened);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (!sessions[i]) continue;
    threads.emplace_back([&, i] {
      bool ready = false;
      CameraTarget target{cameras[i], &*sessions[i], &infos[i], labels[i], SafeComponent(labels[i], uint32_t(i))};
      target.ready = [&] {
        // Work may call ready before every shot; only the first call waits, and a second must not
        // lower the gate's count again.
        if (ready) return;
        ready = true;
        gate.Ready();
      };
      try {
        work(target);
      } catch (const ToolError& e) {
        outcomes[i].error = e.what();
        outcomes[i].status = e.status();
      } catch (const std::exception& e) {
        outcomes[i].error = e.what();
        outcomes[i].status = kExitCameraError;
      }
      // Work that failed or finished without calling ready still has to be taken off the count.
      if (!ready) gate.Leave();
    });
  }
  // The threads use the gate, sessions and outcomes by reference, so all must end before these
  // locals go away.
  for (std::thread& t : threads) t.join();
  return outcomes;
}

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::cout << line << std::endl;
}

void PrintDocument(const nlohmann::json& document) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  StreamJson(document);
}

// An empty error text means success, whatever the status. With one camera nothing is printed here,
// as the exception carries the message. With two failures among three, each is printed and the
// exception says "2 of 3 cameras failed" with the first one's status.
void ReportOutcomes(const std::vector<CameraOutcome>& outcomes) {
  const CameraOutcome* first = nullptr;
  size_t failed = 0;
  for (const CameraOutcome& o : outcomes) {
    if (o.error.empty()) continue;
    if (outcomes.size() > 1) std::cerr << "ptpctl: " << Printable(o.label) << ": " << o.error << '\n';
    if (!first) first = &o;
    ++failed;
  }
  if (!first) return;
  if (outcomes.size() == 1) throw ToolError(ExitStatus(first->status), first->error);
  throw ToolError(ExitStatus(first->status), std::to_string(failed) + " of " + std::to_string(outcomes.size()) +
                                                 " cameras failed; first: " + first->label + ": " + first->error);
}

}  // namespace ptpctl
