/*
 * Plays a recorded session back as a camera. The factory taking a path reads the file, has
 * ReadRecordedTrace parse it and passes the session to a ReplayCamera, which owns it from then on.
 * Handle drains the incoming data, lets Match choose a recorded transaction, copies its response
 * and streams its data straight from the recording. Events of a first-time match wait in due_
 * until Release hands them to the sink, from Handle or from Poll, and NextDue tells when the next
 * one is due. EndSession does nothing, so used_ and cursor_ carry on from one session to the next.
 */
#include "replay_camera.h"

#include <algorithm>
#include <cstring>

#include "host/files.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

using Clock = std::chrono::steady_clock;

// The recorded bytes, then zeros up to the recorded size (a trace without
// the data level holds only the first bytes); nothing is allocated for the
// zeros, whatever size the trace claims.
class RecordedData final : public DataProducer {
 public:
  RecordedData(const std::vector<uint8_t>& bytes, uint64_t size) : bytes_(bytes), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t Read(void* out, size_t max) override {
    // Read and Skip both stop at size_, so this cannot wrap. With 3 recorded bytes, a size of 10
    // and max 8, the first call gives 3 bytes and 5 zeros, the second 2 zeros, the third 0.
    const uint64_t left = size_ - at_;
    size_t n = size_t(std::min<uint64_t>(max, left));
    uint8_t* to = static_cast<uint8_t*>(out);
    size_t copied = 0;
    // Past the recorded bytes the subtraction below would wrap, so only zeros are given.
    if (at_ < bytes_.size()) {
      copied = std::min(n, bytes_.size() - size_t(at_));
      std::memcpy(to, bytes_.data() + at_, copied);
    }
    std::memset(to + copied, 0, n - copied);
    at_ += n;
    return n;
  }
  void Skip(size_t n) override { at_ += std::min<uint64_t>(n, size_ - at_); }

 private:
  // The camera's recording: a link finishes with an answer before the
  // camera that gave it goes.
  const std::vector<uint8_t>& bytes_;
  uint64_t size_;
  uint64_t at_ = 0;
};

class ReplayCamera final : public Device {
 public:
  ReplayCamera(RecordedSession session, EventSink events)
      : session_(std::move(session)), sink_(std::move(events)), used_(session_.transactions.size(), false) {
    for (const RecordedEvent& e : session_.leadingEvents) Schedule(e, Clock::now());
  }

  Answer Handle(const OperationRequest& raw, DataSource* incoming) override {
    const OperationRequest request = ptpcore::Bounded(raw);
    // What the initiator sends is taken and let go: the recording decides.
    if (incoming) {
      uint8_t piece[65536];
      // A read of 0 ends the loop too, so a source that stops short of what it announced cannot
      // hold it forever.
      while (incoming->Remaining() > 0 && incoming->Read(piece, sizeof piece) > 0) {}
    }
    Answer answer;
    bool fresh = false;
    const RecordedTransaction* t = Match(request, &fresh);
    if (!t) {
      answer.code = rc::kOperationNotSupported;
    } else {
      // Only the response part is assigned; data and dropConnection keep their defaults.
      static_cast<ptpcore::OperationResponse&>(answer) = t->response;
      if (t->hasData) answer.data = std::make_unique<RecordedData>(t->data, t->dataSize);
      if (fresh) {
        const Clock::time_point now = Clock::now();
        for (const RecordedEvent& e : t->events) Schedule(e, now);
      }
    }
    // The initiator's own number goes back, as the recording's numbering need not be the same.
    answer.transactionId = request.transactionId;
    // Comes after the scheduling, so an event with an offset of zero or less reaches the sink
    // before Handle returns.
    Release(Clock::now(), false);
    return answer;
  }

  void EndSession() override {}
  void Poll(Clock::time_point now) override { Release(now, true); }
  Clock::time_point NextDue() const override {
    Clock::time_point due = Clock::time_point::max();
    for (const Due& d : due_) due = std::min(due, d.at);
    return due;
  }
  const CameraSettings& settings() const override { return settings_; }

 private:
  struct Due {
    Clock::time_point at;
    CameraEvent event;
  };

  static bool SameParams(const OperationRequest& a, const OperationRequest& b) {
    if (a.paramCount != b.paramCount) return false;
    return std::equal(a.params, a.params + a.paramCount, b.params);
  }
  static int Likeness(const OperationRequest& a, const OperationRequest& b) {
    // An equal parameter weighs 2 and an equal count 1, so the count decides only between requests
    // with equally many matching parameters.
    int n = a.paramCount == b.paramCount ? 1 : 0;
    for (uint32_t i = 0; i < ptpcore::kMaxOperationParams; ++i) n += a.params[i] == b.params[i] ? 2 : 0;
    return n;
  }

  const RecordedTransaction* Match(const OperationRequest& request, bool* fresh) {
    const auto& all = session_.transactions;
    auto usable = [&](size_t i) {
      return !used_[i] && all[i].answered && all[i].request.code == request.code &&
             SameParams(all[i].request, request);
    };
    for (size_t pass = 0; pass < 2; ++pass) {
      // Searches from the cursor to the end, then from the start up to the cursor: with 4
      // transactions and the cursor at 2 the order is 2, 3, 0, 1.
      const size_t from = pass == 0 ? cursor_ : 0, to = pass == 0 ? all.size() : cursor_;
      for (size_t i = from; i < to; ++i) {
        if (!usable(i)) continue;
        used_[i] = true;
        cursor_ = i + 1;
        *fresh = true;
        return &all[i];
      }
    }
    // The nearest recorded answer of the same code.
    const RecordedTransaction* best = nullptr;
    // Below any likeness, so the first answered transaction of the same code is taken even if
    // nothing else matches.
    int bestLikeness = -1;
    size_t bestDistance = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!all[i].answered || all[i].request.code != request.code) continue;
      const int likeness = Likeness(all[i].request, request);
      // Those ahead of the cursor rank before those behind it: with 4 transactions and the cursor
      // at 2, index 3 is at distance 1, index 1 at 5 and index 0 at 6.
      const size_t distance = i >= cursor_ ? i - cursor_ : cursor_ - i + all.size();
      if (likeness > bestLikeness || (likeness == bestLikeness && distance < bestDistance)) {
        best = &all[i];
        bestLikeness = likeness;
        bestDistance = distance;
      }
    }
    *fresh = false;
    return best;
  }

  void Schedule(const RecordedEvent& e, Clock::time_point now) {
    // An event recorded before its answer has a negative offset and is due at once.
    due_.push_back({now + std::max(std::chrono::microseconds(0), e.after), e.event});
  }

  // Events already due go out with the answer, as the core raises them;
  // later ones from Poll.
  void Release(Clock::time_point now, bool fromPoll) {
    (void)fromPoll;
    // Stable, so events due at the same moment keep the order in which they were scheduled.
    std::stable_sort(due_.begin(), due_.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
    size_t n = 0;
    while (n < due_.size() && due_[n].at <= now) ++n;
    // Taken out of the queue before the sink runs, so a sink that calls back into the camera
    // cannot disturb the loop.
    std::vector<Due> ready(due_.begin(), due_.begin() + long(n));
    due_.erase(due_.begin(), due_.begin() + long(n));
    if (sink_)
      for (const Due& d : ready) sink_(d.event);
  }

  // Declared before used_, because members are initialised in this order and used_ takes its size
  // from the session already moved in.
  RecordedSession session_;
  EventSink sink_;
  std::vector<bool> used_;
  size_t cursor_ = 0;
  std::vector<Due> due_;
  CameraSettings settings_;
};

// On failure the text may hold what was read up to then; the caller drops it.
bool ReadText(const std::string& path, std::string* text) {
  host::File file = host::OpenFile(path, host::OpenMode::kRead);
  if (!file.valid()) return false;
  char buffer[65536];
  for (;;) {
    const int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, size_t(n));
  }
}

}  // namespace

std::unique_ptr<Device> MakeReplayCamera(RecordedSession session, EventSink events) {
  return std::make_unique<ReplayCamera>(std::move(session), std::move(events));
}

std::unique_ptr<Device> MakeReplayCamera(const std::string& tracePath, EventSink events, std::string* error) {
  std::string text;
  if (!ReadText(tracePath, &text)) {
    *error = tracePath + ": cannot read the trace";
    return nullptr;
  }
  RecordedSession session;
  if (!ReadRecordedTrace(text, &session, error)) {
    *error = tracePath + ": " + *error;
    return nullptr;
  }
  return MakeReplayCamera(std::move(session), std::move(events));
}

}  // namespace virtualcam
