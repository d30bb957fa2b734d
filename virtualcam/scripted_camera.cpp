/*
 * Puts a profile's timing, limits, faults and recorded properties around a Responder. Handle
 * applies stalls, dropped connections and latency, then Plan refuses the operation, answers it
 * from the recorded properties or passes it to the core through Inner, with Rewrite fitting some
 * of the core's datasets to the profile. What is refused or answered here within a session is
 * still counted in the core, or the next transaction would be out of order. The core's events come
 * in through OnCoreEvent; Emit filters, drops, doubles or delays them, and Release sends the
 * queued ones from Handle or Poll. Capture sets the counters, busy time and card state that later
 * calls go by.
 */
#include "scripted_camera.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "property_table.h"
#include "ptp_codes.h"
#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"

namespace virtualcam {
namespace {

// Bounds what a SetDevicePropValue may pile up in memory: reading stops once the value has grown
// past it.
constexpr size_t kMaxValueBytes = 1 << 16;
constexpr uint16_t kStoreNotAvailable = 0x2013;

Answer Plain(uint16_t code, std::initializer_list<uint32_t> params = {}) {
  Answer a;
  static_cast<ptpcore::OperationResponse&>(a) = ptpcore::MakeResponse(code, params);
  return a;
}

Answer WithData(std::vector<uint8_t> data) {
  Answer a = Plain(rc::kOK);
  a.data = MakeProducer(std::move(data));
  return a;
}

// Gives nothing if the announced size is over the limit, and fewer bytes than announced if the
// producer ends early, so callers must cope with a short dataset.
std::vector<uint8_t> Drain(DataProducer& data, size_t limit) {
  std::vector<uint8_t> out;
  uint64_t size = data.Size();
  if (size > limit) return out;
  out.resize(size_t(size));
  size_t got = 0;
  while (got < out.size()) {
    // A read may give less than was asked for, so it goes on until the buffer is full or nothing
    // more comes.
    size_t n = data.Read(out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

bool Contains(const std::vector<uint16_t>& list, uint16_t code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// Blocks the calling thread, and with it the link that waits for the answer.
void Wait(std::chrono::steady_clock::duration d) {
  if (d > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(d);
}

// The data phase to the initiator at the profile's rate.
class ThrottledProducer final : public DataProducer {
 public:
  // The rate is a divisor and must be above zero; Handle wraps the data only then.
  ThrottledProducer(std::unique_ptr<DataProducer> inner, double bytesPerSecond)
      : inner_(std::move(inner)), rate_(bytesPerSecond) {}
  uint64_t Size() const override { return inner_->Size(); }
  size_t Read(void* out, size_t max) override {
    // At most 65536 bytes at a time, which spreads the waiting over the transfer: at 1,000,000
    // bytes per second such a piece takes about 66 ms.
    size_t n = inner_->Read(out, std::min<size_t>(max, 1 << 16));
    Wait(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(double(n) / rate_)));
    return n;
  }
  bool Failed() const override { return inner_->Failed(); }
  void Skip(size_t n) override { inner_->Skip(n); }
  void Fail() override { inner_->Fail(); }

 private:
  std::unique_ptr<DataProducer> inner_;
  double rate_;
};

// The data phase from the initiator at the profile's rate.
class ThrottledSource final : public DataSource {
 public:
  // Borrows the source without owning it; Inner keeps the wrapper on its stack for a single call.
  ThrottledSource(DataSource* inner, double bytesPerSecond) : inner_(inner), rate_(bytesPerSecond) {}
  uint64_t Remaining() const override { return inner_->Remaining(); }
  size_t Read(void* out, size_t max) override {
    size_t n = inner_->Read(out, std::min<size_t>(max, 1 << 16));
    Wait(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(double(n) / rate_)));
    return n;
  }

 private:
  DataSource* inner_;
  double rate_;
};

// Where a recorded descriptor holds its current value.
bool CurrentValueAt(const std::vector<uint8_t>& d, size_t* at, size_t* size) {
  // The layout is the property code in bytes 0 and 1, the type in 2 and 3 (low byte first), the
  // get/set flag in 4, then the default value and the current one. With a two-byte type the
  // default is at 5 and the current value at 7.
  if (d.size() < 5) return false;
  const uint16_t type = uint16_t(d[2] | d[3] << 8);
  const size_t def = WireValueSize(type, d.data() + 5, d.size() - 5);
  // A default whose size cannot be told hides where the current value starts.
  if (def == 0) return false;
  *at = 5 + def;
  *size = WireValueSize(type, d.data() + *at, d.size() - *at);
  return *size != 0;
}

}  // namespace

ScriptedCamera::ScriptedCamera(const CameraProfile& profile, std::vector<StorageConfig> storages,
                               EventSink events)
    : profile_(profile), sink_(std::move(events)), random_(profile.faults.seed) {
  // The card that a scripted removal takes out is the first storage that is removable or that the
  // profile does not list.
  for (const StorageConfig& s : storages) {
    auto p = std::find_if(profile_.storages.begin(), profile_.storages.end(),
                          [&](const StorageProfile& sp) { return sp.id == s.storageId; });
    if (p == profile_.storages.end() || p->removable) {
      cardId_ = s.storageId;
      break;
    }
  }
  for (const RecordedProperty& p : profile_.properties) {
    size_t at = 0, size = 0;
    // A descriptor whose current value cannot be located gets no entry here, and Supports then
    // leaves that property to the core.
    if (CurrentValueAt(p.descriptor, &at, &size)) {
      recordedValues_[p.code].assign(p.descriptor.begin() + long(at), p.descriptor.begin() + long(at + size));
    }
  }
  // Comes last: the loop above still needs the storages that are moved here, and the callback uses
  // members that must be set up by then. It holds this, so the camera has to stay at its address.
  inner_ = std::make_unique<Responder>(profile_.settings, std::move(storages),
                                       [this](const CameraEvent& e) { OnCoreEvent(e); });
}

ScriptedCamera::~ScriptedCamera() = default;

bool ScriptedCamera::Chance(double probability) {
  // No number is drawn for a fault that is off, so switching one on shifts the draws of the others
  // under the same seed.
  if (probability <= 0) return false;
  // splitmix64: one draw per question, so a seed gives one run.
  uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The upper 53 bits give a value from 0 up to but not including 1, so a probability of 1 is met
  // each time.
  return double(z >> 11) / double(1ull << 53) < probability;
}

std::chrono::milliseconds ScriptedCamera::CaptureTime() const {
  const TimingProfile& t = profile_.timing;
  std::chrono::milliseconds exposure = t.exposure;
  if (exposure.count() == 0) {
    // ExposureTime counts tenths of a millisecond.
    auto v = recordedValues_.find(prop::kExposureTime);
    // The value is the one last set, not just the recorded one, so a changed exposure time changes
    // the capture. The bytes 88 13 00 00 are 5000, which makes 500 ms; anything below 10 becomes
    // 0.
    if (v != recordedValues_.end() && v->second.size() == 4) {
      const auto& b = v->second;
      exposure = std::chrono::milliseconds((uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                            uint32_t(b[3]) << 24) / 10);
    }
  }
  // The second, dark exposure takes as long as the first: 2000 ms with a threshold of 1000 becomes
  // 4000.
  if (t.longExposureNoiseReduction && exposure >= t.longExposureThreshold) exposure *= 2;
  return exposure;
}

bool ScriptedCamera::Writable(uint32_t storageId) const {
  // Storage 0 leaves the choice to the camera and is judged by the profile's first storage. An id
  // the profile does not list counts as writable here.
  if (storageId == 0 && !profile_.storages.empty()) storageId = profile_.storages.front().id;
  for (const StorageProfile& s : profile_.storages)
    if (s.id == storageId) return !s.readOnly;
  return true;
}

void ScriptedCamera::OnCoreEvent(const CameraEvent& event) {
  // Set only while Capture is inside the core, so this singles out the events raised by that very
  // operation.
  if (!capturing_) {
    Emit(event, Clock::now(), {});
    return;
  }
  // A capture's events come once the picture is taken.
  Clock::duration after = CaptureTime() + profile_.timing.objectAddedDelay;
  // Comes on top of the other delay: 500 ms of exposure, 100 for the object and 50 for the
  // completion put this event at 650 ms.
  if (event.code == ev::kCaptureComplete) after += profile_.timing.captureCompleteDelay;
  Emit(event, captureNow_, after);
}

void ScriptedCamera::Emit(const CameraEvent& event, Clock::time_point now, Clock::duration after) {
  if (!sink_) return;
  // An empty list lets each event through. One that is filtered out here does not count for the
  // faults below.
  if (!profile_.events.empty() && !Contains(profile_.events, event.code)) return;
  int copies = 1;
  auto fault = profile_.faults.events.find(event.code);
  if (fault != profile_.faults.events.end()) {
    const EventFault& f = fault->second;
    // Counted per event code, dropped ones included: with dropEvery 3 and duplicateEvery 2 the
    // sixth event is dropped, not doubled.
    const uint32_t n = ++eventCounts_[event.code];
    // A drop decided by the count draws no random number, as the second half of the condition is
    // then not evaluated.
    if ((f.dropEvery && n % f.dropEvery == 0) || Chance(f.dropProbability)) return;
    if ((f.duplicateEvery && n % f.duplicateEvery == 0) || Chance(f.duplicateProbability)) copies = 2;
    after += f.delay;
  }
  for (int i = 0; i < copies; ++i) {
    // Without a delay the event goes out at once, even ahead of others still waiting in the queue.
    if (after <= Clock::duration::zero()) {
      sink_(event);
    } else {
      due_.push_back({now + after, event});
    }
  }
}

void ScriptedCamera::Release(Clock::time_point now) {
  // Stable, so the two copies of an event and others due at the same time go out in the order they
  // were queued.
  std::stable_sort(due_.begin(), due_.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
  size_t n = 0;
  while (n < due_.size() && due_[n].at <= now) ++n;
  // Moved out of the queue first, as the sink may call back into the camera and add to it. The
  // sink needs no check here: Emit queues nothing without one.
  std::vector<Due> ready(due_.begin(), due_.begin() + long(n));
  due_.erase(due_.begin(), due_.begin() + long(n));
  for (const Due& d : ready) sink_(d.event);
}

void ScriptedCamera::Poll(Clock::time_point now) {
  if (now >= inner_->NextDue()) inner_->Poll(now);
  // An empty reinsertAt_ means that the card stays out for good.
  if (cardOut_ && reinsertAt_ != Clock::time_point{} && now >= reinsertAt_) {
    cardOut_ = false;
    reinsertAt_ = {};
    // Transaction 0, as no operation caused this event.
    Emit(CameraEvent{ev::kStoreAdded, 0, {cardId_}, 1}, now, {});
  }
  Release(now);
}

std::chrono::steady_clock::time_point ScriptedCamera::NextDue() const {
  Clock::time_point due = inner_->NextDue();
  // The queue is sorted only in Release, so all of it has to be looked through.
  for (const Due& d : due_) due = std::min(due, d.at);
  if (cardOut_ && reinsertAt_ != Clock::time_point{}) due = std::min(due, reinsertAt_);
  return due;
}

void ScriptedCamera::EndSession() {
  inner_->EndSession();
  sessionOpen_ = false;
}

Answer ScriptedCamera::Inner(const OperationRequest& request, DataSource* incoming) {
  if (incoming && profile_.timing.writeBytesPerSecond > 0) {
    // Lives until the core's Handle returns, so the data phase has to be consumed within that
    // call.
    ThrottledSource slow(incoming, profile_.timing.writeBytesPerSecond);
    return inner_->Handle(request, &slow);
  }
  return inner_->Handle(request, incoming);
}

Answer ScriptedCamera::Handle(const OperationRequest& raw, DataSource* incoming) {
  const OperationRequest request = ptpcore::Bounded(raw);
  const Clock::time_point now = Clock::now();
  const FaultProfile& f = profile_.faults;
  // What fell due goes out by the next operation at the latest, also for a
  // link that never polls.
  Release(now);
  const bool capture = request.code == op::kInitiateCapture;
  ++operations_;
  // The number this capture will have if it succeeds. Refused ones are not counted, so with 2
  // taken and stallAtCapture 3, each attempt stalls until the third picture is made. Zero marks
  // any other operation.
  const uint32_t captureRequest = capture ? captures_ + 1 : 0;
  const bool stall = (f.stallAtOperation && operations_ == f.stallAtOperation) ||
                     (f.stallAtCapture && captureRequest == f.stallAtCapture);
  // The stall comes before the drop, so a profile that sets both for one operation gets a camera
  // that hangs and then goes away.
  if (stall) Wait(f.stall);
  const bool drop = (f.dropAtOperation && operations_ == f.dropAtOperation) ||
                    (f.dropAtCapture && captureRequest == f.dropAtCapture);
  if (drop) {
    // Gone like a camera switched off: its session with it.
    inner_->EndSession();
    sessionOpen_ = false;
    Answer a = Plain(rc::kGeneralError);
    a.dropConnection = true;
    a.transactionId = request.transactionId;
    return a;
  }
  auto latency = profile_.timing.latency.find(request.code);
  // An entry for the operation replaces the default latency and is not added to it.
  Wait(latency != profile_.timing.latency.end() ? latency->second : profile_.timing.defaultLatency);

  Answer answer = Plan(request, incoming, now);
  answer.transactionId = request.transactionId;
  // Wrapped last, so that datasets rebuilt by Rewrite and recorded property values are slowed down
  // as well.
  if (answer.data && profile_.timing.readBytesPerSecond > 0) {
    answer.data = std::make_unique<ThrottledProducer>(std::move(answer.data), profile_.timing.readBytesPerSecond);
  }
  return answer;
}

Answer ScriptedCamera::Plan(const OperationRequest& request, DataSource* incoming, Clock::time_point now) {
  const uint16_t code = request.code;
  if (code == op::kOpenSession || code == op::kCloseSession) {
    Answer a = Inner(request, incoming);
    // A refused open or close leaves the session as it was. The shots per session start again at
    // zero, while captures_ runs on for as long as the camera exists.
    if (a.code == rc::kOK) {
      sessionOpen_ = code == op::kOpenSession;
      sessionShots_ = 0;
    }
    return a;
  }
  // Without a session the core gives its own refusal, and GetDeviceInfo is kept free of the faults
  // and limits below.
  if (code == op::kGetDeviceInfo || !sessionOpen_) return Rewrite(request, Inner(request, incoming));
  // Refused here: the core still counts the transaction.
  auto refuse = [&](uint16_t response) {
    // The core has not seen this request; left uncounted, it would take the next number for one
    // out of order.
    inner_->CountTransaction(request);
    return Plain(response);
  };
  if (!profile_.operations.empty() && !Contains(profile_.operations, code)) {
    return refuse(rc::kOperationNotSupported);
  }
  // Asked only after the operation is known to be supported, so an unsupported one uses up no
  // random number.
  if (Chance(profile_.faults.busyRate)) return refuse(rc::kDeviceBusy);
  const uint32_t storage = request.params[0];
  const bool namesStorage = code == op::kGetStorageInfo || code == op::kGetNumObjects ||
                            code == op::kGetObjectHandles || code == op::kFormatStore ||
                            code == op::kSendObjectInfo || code == op::kInitiateCapture;
  // For a capture or an upload, storage 0 means that the camera chooses, which is treated as the
  // missing card. In the other operations only the card's own id is refused, and the rest goes to
  // the core.
  if (cardOut_ && namesStorage &&
      (storage == cardId_ || (storage == 0 && (code == op::kInitiateCapture || code == op::kSendObjectInfo)))) {
    return refuse(kStoreNotAvailable);
  }
  if ((code == op::kFormatStore || code == op::kSendObjectInfo || code == op::kInitiateCapture) &&
      !Writable(storage)) {
    return refuse(rc::kStoreReadOnly);
  }
  if (code == op::kInitiateCapture) {
    // The order decides which refusal is seen: busy first, then the limit per session, then the
    // full storage. With a shotLimit of 2 the third capture is denied until the session is opened
    // again.
    if (now < busyUntil_) return refuse(rc::kDeviceBusy);
    const FaultProfile& f = profile_.faults;
    if (f.shotLimit && sessionShots_ >= f.shotLimit) return refuse(rc::kAccessDenied);
    if (f.storageFullAfter && captures_ >= f.storageFullAfter) return refuse(rc::kStoreFull);
    return Capture(request, incoming, now);
  }
  Answer own = Supports(request, incoming);
  // A code of 0 is no PTP response; it is how Supports says that the operation is not one for it.
  if (own.code != 0) {
    inner_->CountTransaction(request);
    return own;
  }
  return Rewrite(request, Inner(request, incoming));
}

Answer ScriptedCamera::Capture(const OperationRequest& request, DataSource* incoming, Clock::time_point now) {
  // The core raises its events during the call below, so the flag and the time must be set before
  // it and the flag cleared right after.
  capturing_ = true;
  captureNow_ = now;
  Answer a = Inner(request, incoming);
  capturing_ = false;
  // A failed capture neither counts nor makes the camera busy.
  if (a.code != rc::kOK) return a;
  ++captures_;
  ++sessionShots_;
  const Clock::duration taken = CaptureTime();
  // Counted from the arrival of the request: an exposure of 500 ms and 200 ms of busyAfterCapture
  // refuse captures for 700 ms.
  busyUntil_ = now + taken + profile_.faults.busyAfterCapture;
  const FaultProfile& f = profile_.faults;
  // Equality makes the removal happen once, as the count passes each number a single time. Without
  // a card id there is nothing to remove.
  if (f.cardRemovedAfter && captures_ == f.cardRemovedAfter && cardId_ && !cardOut_) {
    // The card counts as out right away, while the event waits until the picture is taken.
    cardOut_ = true;
    Emit(CameraEvent{ev::kStoreRemoved, request.transactionId, {cardId_}, 1}, now, taken);
    if (f.cardReinsertedAfter.count() > 0) reinsertAt_ = now + taken + f.cardReinsertedAfter;
  }
  return a;
}

Answer ScriptedCamera::Supports(const OperationRequest& request, DataSource* incoming) {
  const uint16_t code = request.code;
  if (code != op::kGetDevicePropDesc && code != op::kGetDevicePropValue &&
      code != op::kSetDevicePropValue && code != op::kResetDevicePropValue) {
    return Answer{};
  }
  // Property codes have 16 bits, while the parameter that carries them has 32.
  const uint16_t property = uint16_t(request.params[0]);
  auto recorded = std::find_if(profile_.properties.begin(), profile_.properties.end(),
                               [&](const RecordedProperty& p) { return p.code == property; });
  auto value = recordedValues_.find(property);
  // With an entry in both, the constructor has already located the current value, so the type and
  // flag bytes exist and the result of CurrentValueAt below needs no check. This counts on one
  // descriptor per code.
  if (recorded == profile_.properties.end() || value == recordedValues_.end()) return Answer{};
  const std::vector<uint8_t>& d = recorded->descriptor;
  size_t at = 0, size = 0;
  CurrentValueAt(d, &at, &size);
  const uint16_t type = uint16_t(d[2] | d[3] << 8);
  switch (code) {
    case op::kGetDevicePropValue: return WithData(value->second);
    case op::kGetDevicePropDesc: {
      // Puts the live value in place of the recorded one and keeps what surrounds it. The two may
      // differ in length, as with strings, so the tail is taken from the recorded size.
      std::vector<uint8_t> out(d.begin(), d.begin() + long(at));
      out.insert(out.end(), value->second.begin(), value->second.end());
      out.insert(out.end(), d.begin() + long(at + size), d.end());
      return WithData(std::move(out));
    }
    case op::kResetDevicePropValue:
    case op::kSetDevicePropValue: {
      std::vector<uint8_t> wanted;
      if (code == op::kSetDevicePropValue) {
        // Read before the checks, so a refused value has been taken from the link as well.
        while (incoming && incoming->Remaining() > 0 && wanted.size() <= kMaxValueBytes) {
          uint8_t piece[4096];
          size_t n = incoming->Read(piece, sizeof piece);
          if (n == 0) break;
          wanted.insert(wanted.end(), piece, piece + n);
        }
        // A get/set flag of 0 marks a property that can only be read.
        if (d[4] == 0) return Plain(rc::kAccessDenied);
        // The bytes must be exactly one value of the property's type: 3 bytes for a two-byte type
        // are refused, as is an empty data phase.
        if (wanted.empty() || WireValueSize(type, wanted.data(), wanted.size()) != wanted.size()) {
          return Plain(rc::kInvalidDevicePropValue);
        }
      } else {
        wanted.assign(d.begin() + 5, d.begin() + long(at));  // the factory default
      }
      // Setting the value it already has succeeds without an event. After a change the event goes
      // out before the answer, unless a fault delays it.
      if (wanted != value->second) {
        value->second = std::move(wanted);
        Emit(CameraEvent{ev::kDevicePropChanged, request.transactionId, {property}, 1}, Clock::now(), {});
      }
      return Plain(rc::kOK);
    }
    default: return Answer{};
  }
}

Answer ScriptedCamera::Rewrite(const OperationRequest& request, Answer answer) {
  // A refusal and an answer without data have nothing to adapt.
  if (answer.code != rc::kOK || !answer.data) return answer;
  if (request.code == op::kGetDeviceInfo) {
    std::vector<uint8_t> bytes = Drain(*answer.data, 1 << 20);
    ptpcore::DatasetReader r(bytes.data(), bytes.size());
    ptpcore::DatasetWriter w;
    // The dataset has no field tags, so each field must be read and written in exactly this order,
    // including those that only pass through.
    w.U16(r.U16());
    w.U32(r.U32());
    w.U16(r.U16());
    w.String(r.String());
    w.U16(r.U16());
    auto list = [&] {
      std::vector<uint16_t> out;
      uint32_t n = r.U32();
      // The count comes from the data, so the loop also ends when the bytes run out.
      for (uint32_t i = 0; i < n && r.ok() && r.remaining() >= 2; ++i) out.push_back(r.U16());
      return out;
    };
    auto either = [](const std::vector<uint16_t>& mine, std::vector<uint16_t> core) {
      // The core's list is read as an argument even when the profile's replaces it; skipping that
      // read would leave the reader standing before the wrong field.
      return mine.empty() ? core : mine;
    };
    w.U16Array(either(profile_.operations, list()));
    w.U16Array(either(profile_.events, list()));
    std::vector<uint16_t> properties = list();
    // Added to the core's properties instead of replacing them, since the core still answers for
    // those that were not recorded.
    for (const RecordedProperty& p : profile_.properties)
      if (!Contains(properties, p.code)) properties.push_back(p.code);
    w.U16Array(properties);
    w.U16Array(either(profile_.captureFormats, list()));
    w.U16Array(either(profile_.imageFormats, list()));
    // Manufacturer, model, device version and serial number pass unchanged.
    for (int i = 0; i < 4; ++i) w.String(r.String());
    if (!r.ok()) return Plain(rc::kGeneralError);
    answer.data = MakeProducer(w.Take());
    return answer;
  }
  // The count is written from the ids that are left, so it stays right whether or not the card was
  // among them.
  if (request.code == op::kGetStorageIDs && cardOut_) {
    std::vector<uint8_t> bytes = Drain(*answer.data, 1 << 16);
    ptpcore::DatasetReader r(bytes.data(), bytes.size());
    std::vector<uint32_t> ids;
    uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.remaining() >= 4; ++i)
      if (uint32_t id = r.U32(); id != cardId_) ids.push_back(id);
    ptpcore::DatasetWriter w;
    w.U32(uint32_t(ids.size()));
    for (uint32_t id : ids) w.U32(id);
    answer.data = MakeProducer(w.Take());
    return answer;
  }
  if (request.code == op::kGetStorageInfo) {
    auto p = std::find_if(profile_.storages.begin(), profile_.storages.end(),
                          [&](const StorageProfile& s) { return s.id == request.params[0]; });
    // Applies to whichever storage is asked about, also one that the profile does not list.
    const bool full = profile_.faults.storageFullAfter && captures_ >= profile_.faults.storageFullAfter;
    if (p == profile_.storages.end() && !full) return answer;
    std::vector<uint8_t> bytes = Drain(*answer.data, 1 << 16);
    ptpcore::DatasetReader r(bytes.data(), bytes.size());
    // Each variable in a declaration is initialised before the next, so these reads follow the
    // order of the dataset.
    uint16_t type = r.U16(), filesystem = r.U16(), access = r.U16();
    uint64_t capacity = r.U64(), free = r.U64();
    uint32_t images = r.U32();
    std::string description = r.String(), label = r.String();
    if (!r.ok()) return Plain(rc::kGeneralError);
    if (p != profile_.storages.end()) {
      type = p->removable ? 0x0004 : 0x0003;  // removable or fixed RAM
      // 0 is read and write, 1 is read-only without deleting objects.
      access = p->readOnly ? 0x0001 : 0x0000;
      if (!p->description.empty()) description = p->description;
    }
    // Both the free bytes and the free images go to zero, matching the refusal that Plan gives a
    // capture; the capacity stays.
    if (full) free = images = 0;
    ptpcore::DatasetWriter w;
    w.U16(type);
    w.U16(filesystem);
    w.U16(access);
    w.U64(capacity);
    w.U64(free);
    w.U32(images);
    w.String(description);
    w.String(label);
    answer.data = MakeProducer(w.Take());
  }
  return answer;
}

}  // namespace virtualcam
