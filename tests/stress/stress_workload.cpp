/*
 * Drives one camera from several threads at once and checks what comes back. A worker opens a
 * session per round, runs one operation chosen by its thread index and round, compares data with
 * the files in the virtual camera's storage folder and closes the session. Results go into one
 * Tally shared by the threads, whose list of failures is guarded by a mutex. Two further functions
 * deal with locks: one leaves a chunked read half done, the other finds out whether the camera
 * still answers within a time limit.
 */
#include "stress_workload.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "support/event_log.h"
#include "support/host.h"
#include "support/library_under_test.h"

namespace stress {
namespace {

// Serves both as the virtual camera's read limit and as the size ParkedRead asks for. The two must
// agree, because the last chunk is recognised by this size.
constexpr uint32_t kMaxRead = 8192;
constexpr uint32_t kFromCamera = ptpclass::kEventFromCamera;
// A value that the callback returns itself, so finding it as GetObject's result shows that the
// code was passed through unchanged.
constexpr int32_t kCancelCode = 0x7E57;
// Counted as a refusal and not as a failure, since another session may rightly hold the camera.
constexpr int32_t kNetworkCameraBusy = 0x1000B;
constexpr auto kEventPatience = std::chrono::seconds(20);

// A file that cannot be opened gives an empty vector and no error; the mismatch then shows up in
// the comparison with the downloaded bytes.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes the first camera whose name starts with the given text, so "Virtual" matches longer names
// too. The name is measured with strnlen because it may fill its field without a terminator. When
// nothing matches, entry may hold the last camera looked at, so use it only after true.
bool FindCamera(ptpclass::CPTPClass* api, const std::string& name, ptpclass::CameraModelEntry* entry) {
  testenv::Recorder cameras;
  auto cb = cameras.callbacks();
  uint32_t count = 0;
  if (api->GetCameraModels(&count, &cb) != 0) return false;
  for (const auto& item : cameras.items) {
    if (item.bytes.size() != 12 + sizeof *entry) continue;
    // Skips the item's 12-byte header. Copying avoids reading the struct in place from a byte
    // buffer that need not be aligned for it.
    std::memcpy(entry, item.bytes.data() + 12, sizeof *entry);
    if (std::string(entry->name, strnlen(entry->name, sizeof entry->name)).rfind(name, 0) == 0) return true;
  }
  return false;
}

struct Sample {
  uint32_t handle = 0;
  std::vector<uint8_t> bytes;  // as the camera's storage folder holds them
};

// One thread's work: a session per round, one operation in each.
class Worker {
 public:
  Worker(ptpclass::CPTPClass* api, const std::string& cameraName, const std::string& storage, int index,
         bool takesPictures, Tally* tally)
      : api_(api), cameraName_(cameraName), storage_(storage), index_(index),
        takesPictures_(takesPictures), tally_(tally) {}

  // A round whose open fails or is refused is used up, not repeated. After a successful open,
  // CloseSession is called whatever the operation did, so opens and closes stay equal unless a
  // close fails.
  void Run(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      if (!Open()) continue;
      ++tally_->operations;
      Operate(round);
      const int32_t r = api_->CloseSession(device_);
      if (r == 0) ++tally_->closes;
      else Fail("CloseSession", r);
      device_ = 0;
    }
  }

 private:
  std::string Where() const { return cameraName_ + " thread " + std::to_string(index_) + ": "; }
  void Fail(const std::string& what, int32_t result) {
    std::ostringstream s;
    s << Where() << what << " returned 0x" << std::hex << result;
    tally_->Fail(s.str());
  }
  void Check(bool ok, const std::string& what) {
    if (!ok) tally_->Fail(Where() + what);
  }

  bool Open() {
    ptpclass::CameraModelEntry entry{};
    if (!FindCamera(api_, cameraName_, &entry)) {
      tally_->Fail(Where() + "the camera is not listed");
      return false;
    }
    // A new log for each session keeps events of earlier rounds from satisfying this round's
    // waits. The old log is freed here, after its session has been closed, because the library
    // holds its address as the callback's context.
    events_ = std::make_unique<testenv::EventLog>();
    const int32_t r = api_->OpenSession(&entry, &testenv::EventLog::Record,
                                        reinterpret_cast<uintptr_t>(events_.get()), &device_, 0);
    if (r == kNetworkCameraBusy) {
      ++tally_->busy;
      return false;
    }
    if (r != 0) {
      Fail("OpenSession", r);
      return false;
    }
    ++tally_->opens;
    return true;
  }

  // The three sample images, with their bytes from the storage folder.
  std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    testenv::Recorder r;
    auto cb = r.callbacks();
    // 0xFFFFFFFF asks for all storages and 0x3801 is PTP's format code for JPEG images. The
    // handles arrive as one array item.
    const int32_t result = api_->GetObjectHandles(device_, 0xFFFFFFFF, 0x3801, 0, &cb);
    if (result != 0 || r.items.size() != 1) {
      Fail("GetObjectHandles", result);
      return samples;
    }
    for (uint32_t handle : r.items[0].U32s()) {
      ptpclass::ObjectInfoRecord info{};
      if (api_->GetObjectInfo(device_, handle, &info) != 0) continue;
      const std::string name = info.filename;
      // Pictures taken meanwhile may still be being written.
      if (name != "IMG_0001.JPG" && name != "IMG_0002.JPG" && name != "IMG_0003.JPG") continue;
      samples.push_back({handle, FileBytes(storage_ + "/DCIM/100VIRT/" + name)});
    }
    // Records a failure but still returns the samples found, so the round goes on unless there are
    // none.
    Check(samples.size() == 3, "the three sample images are not all there");
    return samples;
  }

  void Operate(int round) {
    const std::vector<Sample> samples = Samples();
    if (samples.empty()) return;
    // Sample and operation both follow from index plus round, so in the same round neighbouring
    // threads do different things: in round 0, thread 0 downloads while thread 1 reads in chunks.
    // As 6 is a multiple of 3, an operation meets the same sample position each time.
    const Sample& sample = samples[size_t(index_ + round) % samples.size()];
    switch ((index_ + round) % 6) {
      case 0: Download(sample); break;
      case 1: ParkedRead(sample); break;
      case 2: Cancel(sample); break;
      case 3: Enumerate(); break;
      case 4: Range(sample); break;
      default: takesPictures_ ? Capture() : ReadBattery(); break;
    }
  }

  void Download(const Sample& sample) {
    testenv::Recorder r;
    auto cb = r.callbacks(3);
    const int32_t result = api_->GetObject(device_, sample.handle, uint32_t(sample.bytes.size()), &cb, 0);
    if (result != 0) return Fail("GetObject", result);
    Check(r.Joined() == sample.bytes, "a download differs from the file");
    // Counts completed calls, including one whose bytes differed, and also the downloads made by
    // Capture.
    ++tally_->downloads;
  }

  // The vendor chunked read: the lock stays held from the first chunk to the last.
  void ParkedRead(const Sample& sample) {
    std::vector<uint8_t> joined, piece(kMaxRead);
    const uint32_t size = uint32_t(sample.bytes.size());
    for (uint32_t done = 0; done < size;) {
      // For 20000 bytes the offsets are 0 (first), 8192 (middle, as 16384 is still short of the
      // end) and 16384 (last, as 24576 reaches it).
      const uint32_t sequence = done == 0 ? ptpclass::kChunkFirst
                                : done + kMaxRead >= size ? ptpclass::kChunkLast
                                                          : ptpclass::kChunkMiddle;
      uint32_t got = 0;
      const int32_t result = api_->ReadObjectChunk(device_, sample.handle, done, kMaxRead, sequence, &got,
                                                   piece.data());
      if (result != 0) return Fail("ReadObjectChunk", result);
      // Without this check an empty chunk would repeat the loop forever, and an overlong one would
      // be copied from beyond the end of piece.
      if (got == 0 || got > kMaxRead) return Check(false, "a chunk of no or too many bytes");
      joined.insert(joined.end(), piece.begin(), piece.begin() + got);
      done += got;
    }
    Check(joined == sample.bytes, "a parked chunked read differs from the file");
    ++tally_->parkedReads;
  }

  // A callback that stops the download after its first chunk; the camera is
  // usable at once afterwards.
  void Cancel(const Sample& sample) {
    testenv::Recorder r;
    r.itemError = kCancelCode;
    // Position 0 makes the recorder refuse the very first item it is handed.
    r.itemErrorAt = 0;
    auto cb = r.callbacks();
    const int32_t result = api_->GetObject(device_, sample.handle, uint32_t(sample.bytes.size()), &cb, 0);
    Check(result == kCancelCode, "a cancelled download did not end with the callback's code");
    uint32_t count = 0;
    // A further call on the same session shows that the stopped transfer left it in working order.
    const int32_t after = api_->GetNumObjects(device_, 0xFFFFFFFF, 0, 0, &count);
    if (after != 0) return Fail("GetNumObjects after a cancel", after);
    ++tally_->cancels;
  }

  void Enumerate() {
    ptpclass::CameraModelEntry entry{};
    Check(FindCamera(api_, cameraName_, &entry), "enumeration does not list the camera");
    ++tally_->enumerations;
  }

  void Range(const Sample& sample) {
    constexpr uint32_t kOffset = 1000;
    // The subtraction is unsigned, so a sample has to be longer than the offset.
    const uint32_t count = uint32_t(sample.bytes.size()) - kOffset;
    testenv::Recorder r;
    auto cb = r.callbacks();
    const int32_t result = api_->ReadObjectRange(device_, sample.handle, kOffset, count, &cb);
    if (result != 0) return Fail("ReadObjectRange", result);
    Check(r.Joined() == std::vector<uint8_t>(sample.bytes.begin() + kOffset, sample.bytes.end()),
          "a range read differs from the file");
    ++tally_->downloads;
  }

  // A capture, announced by events from the transport's thread; the picture
  // downloads as it was written.
  void Capture() {
    const int32_t result = api_->InitiateCapture(device_, 0, 0);
    if (result != 0) return Fail("InitiateCapture", result);
    // Both events are needed before the file is read from the storage folder, since until then the
    // picture may not be complete.
    if (!events_->WaitFor(kFromCamera | 0x4002, ~0u, kEventPatience) ||
        !events_->WaitFor(kFromCamera | 0x400D, ~0u, kEventPatience)) {
      return Check(false, "no ObjectAdded and CaptureComplete after a capture");
    }
    uint32_t handle = 0;
    {
      // The transport's thread appends to this list, so it is read under the log's mutex. The last
      // ObjectAdded wins, which picks the picture if something else was announced before it.
      std::lock_guard<std::mutex> lock(events_->mutex);
      for (const auto& e : events_->events)
        if (e[0] == (kFromCamera | 0x4002)) handle = e[1];
    }
    ptpclass::ObjectInfoRecord info{};
    const int32_t r = api_->GetObjectInfo(device_, handle, &info);
    if (r != 0) return Fail("GetObjectInfo of the new picture", r);
    Download({handle, FileBytes(storage_ + "/DCIM/100VIRT/" + info.filename)});
    ++tally_->captures;
  }

  void ReadBattery() {
    uint8_t level = 0;
    // Tells the call how much room the buffer has.
    uint32_t size = sizeof level;
    const int32_t result = api_->GetDevicePropValue(device_, 0x5001, &level, &size, 0);
    if (result != 0) Fail("GetDevicePropValue", result);
  }

  ptpclass::CPTPClass* api_;
  std::string cameraName_, storage_;
  int index_;
  bool takesPictures_;
  // Shared with the other threads' workers and not owned, so it must live until they have been
  // joined.
  Tally* tally_;
  uint32_t device_ = 0;
  std::unique_ptr<testenv::EventLog> events_;
};

}  // namespace

void Tally::Fail(const std::string& what) {
  // Threads report at the same time, and push_back on a shared vector needs the lock.
  std::lock_guard<std::mutex> lock(mutex);
  failures.push_back(what);
}

// Does not take the mutex, so call it after the workers have been joined. Failures are not
// included and have to be printed separately.
std::string Tally::Summary() const {
  std::ostringstream s;
  s << operations << " operations in " << opens << " opens / " << closes << " closes (" << downloads
    << " downloads, " << parkedReads << " parked chunked reads, " << cancels << " cancels, "
    << enumerations << " enumerations, " << captures << " captures; " << busy << " busy refusals)";
  return s.str();
}

// Changes the environment of the whole process. The stress worker calls it before it loads the
// library, so the settings are in place from the start.
void ConfigureVirtualCamera(const std::string& storage) {
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
  testhost::SetEnvironment("PTPCLASS_USB", "0");
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", storage.c_str());
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_MAX_READ", std::to_string(kMaxRead).c_str());
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_CHUNK_TIMEOUT_MS", "60000");
}

void Run(ptpclass::CPTPClass* api, const std::string& cameraName, const std::string& storage,
         const Volume& volume, bool takesPictures, Tally* tally) {
  std::vector<std::thread> threads;
  for (int i = 0; i < volume.threads; ++i) {
    // Captures by value, so a thread has its own copies of the names and the volume; api and tally
    // are pointers to shared objects. Only thread 0 may take pictures, the others read the battery
    // instead. Returns once all threads have been joined.
    threads.emplace_back([=] {
      Worker(api, cameraName, storage, i, takesPictures && i == 0, tally).Run(volume.rounds);
    });
  }
  for (std::thread& t : threads) t.join();
}

// A call stuck on a lock cannot be interrupted, so the probe runs on a detached thread and the
// caller waits for its answer for a limited time. An empty why means success.
bool CameraAnswers(ptpclass::CPTPClass* api, const std::string& cameraName, int seconds,
                   std::string* why) {
  // Shared with the probe, which may set its answer long after this function has given up and
  // returned.
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = done->get_future();
  std::thread([api, cameraName, done] {
    ptpclass::CameraModelEntry entry{};
    if (!FindCamera(api, cameraName, &entry)) return done->set_value("not listed");
    uint32_t device = 0, count = 0;
    if (api->OpenSession(&entry, &testenv::EventLog::Record, 0, &device, 0) != 0) {
      return done->set_value("OpenSession failed");
    }
    const int32_t read = api->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count);
    const int32_t close = api->CloseSession(device);
    done->set_value(read == 0 && close == 0 ? "" : "GetNumObjects or CloseSession failed");
  }).detach();
  if (answer.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    *why = "no answer within " + std::to_string(seconds) + " s: a lock is left held";
    return false;
  }
  *why = answer.get();
  return why->empty();
}

// Leaves the session open and the chunk sequence unfinished on purpose, so the camera lock is
// still held on return. The results 3 to 6 tell which step failed, and the stress worker passes
// them on as its exit code.
int ParkAChunkedRead(ptpclass::CPTPClass* api, const std::string& cameraName) {
  ptpclass::CameraModelEntry entry{};
  if (!FindCamera(api, cameraName, &entry)) return 3;
  uint32_t device = 0;
  static testenv::EventLog* events = new testenv::EventLog;  // until the process is killed
  if (api->OpenSession(&entry, &testenv::EventLog::Record, reinterpret_cast<uintptr_t>(events), &device,
                       0) != 0) {
    return 4;
  }
  testenv::Recorder r;
  auto cb = r.callbacks();
  if (api->GetObjectHandles(device, 0xFFFFFFFF, 0x3801, 0, &cb) != 0 || r.items.size() != 1 ||
      r.items[0].U32s().empty()) {
    return 5;
  }
  std::vector<uint8_t> piece(kMaxRead);
  uint32_t got = 0;
  // Sends the first chunk with no last one to follow, which is what keeps the lock held.
  return api->ReadObjectChunk(device, r.items[0].U32s()[0], 0, kMaxRead, ptpclass::kChunkFirst, &got,
                              piece.data()) == 0
             ? 0
             : 6;
}

}  // namespace stress
