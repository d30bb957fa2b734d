#include "tracing_link.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "host/files.h"
#include "host/text.h"
#include "host/utc_time.h"
#include "ptpcore/code_names.h"

namespace brelm {
namespace {

// Bytes of a data phase shown in hex; enough to recognise a dataset or a
// file header without turning the trace into a dump.
constexpr size_t kShownBytes = 32;

// "Name (0x1234)", or the kind of code when it has no name.
std::string Named(const char* name, uint16_t code, const char* unknown) {
  char text[64];
  std::snprintf(text, sizeof text, "%s (0x%04X)", name ? name : unknown, code);
  return text;
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  std::tm tm{};
  host::UtcCalendar(us / 1000000, &tm);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(us % 1000000));
  return text;
}

}  // namespace

// One trace file shared by every link of the process; each line goes out in
// one write so lines of concurrent links never interleave.
class TraceFile {
 public:
  explicit TraceFile(host::File file) : file_(std::move(file)) {}
  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A full disk loses trace lines, never a transaction.
    file_.WriteAll(line.data(), line.size());
  }

 private:
  host::File file_;
  std::mutex mutex_;
};

std::string PtpOperationName(uint16_t code) {
  const bool vendor = (code >= 0x9001 && code <= 0x9023) || (code >= 0x9A01 && code <= 0x9A19);
  return Named(ptpcore::OperationName(code), code, vendor ? "VendorOperation" : "UnknownOperation");
}
std::string PtpResponseCodeName(uint16_t code) {
  return Named(ptpcore::ResponseName(code), code, "UnknownResponse");
}
std::string PtpEventName(uint16_t code) { return Named(ptpcore::EventName(code), code, "UnknownEvent"); }

std::string TraceLine(const std::string& label, const char* direction, const char* kind,
                      const std::string& name, uint32_t transactionId, const uint32_t* params,
                      uint32_t paramCount, const uint8_t* data, uint64_t dataSize, size_t shown) {
  std::string line = Timestamp() + ' ' + direction + ' ' + label + ' ' + kind + ' ' + name;
  char text[64];
  std::snprintf(text, sizeof text, " tid %u", transactionId);
  line += text;
  if (paramCount > 0) {
    line += " params";
    for (uint32_t i = 0; i < paramCount && i < 5; ++i) {
      std::snprintf(text, sizeof text, " 0x%08X", params[i]);
      line += text;
    }
  }
  if (data) {
    std::snprintf(text, sizeof text, " data %llu bytes", static_cast<unsigned long long>(dataSize));
    line += text;
    if (shown > 0) line += ':';
    static const char kHex[] = "0123456789abcdef";
    line.reserve(line.size() + shown * 3 + 8);
    for (size_t i = 0; i < shown; ++i) {
      line += ' ';
      line += kHex[data[i] >> 4];
      line += kHex[data[i] & 15];
    }
    if (shown < dataSize) line += " ...";
  }
  line += '\n';
  return line;
}

TracingLink::TracingLink(std::unique_ptr<Link> inner, std::shared_ptr<TraceFile> file,
                         std::string camera, bool wholeData)
    : inner_(std::move(inner)), file_(std::move(file)), shownBytes_(wholeData ? SIZE_MAX : kShownBytes) {
  static std::atomic<uint32_t> links{0};
  label_ = "link " + std::to_string(++links) + " (" + camera + ")";
}

TracingLink::~TracingLink() = default;

int32_t TracingLink::Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                              LinkReply* reply) {
  const std::string operation = PtpOperationName(command.code);
  file_->Write(TraceLine(label_, "->", "command", operation, command.transactionId, command.params,
                         command.paramCount, nullptr, 0, 0));
  if (command.hasOutData) {
    const uint8_t* out = command.outData;
    const size_t shown = out ? std::min(command.outSize, shownBytes_) : 0;
    static const uint8_t kNone = 0;
    file_->Write(TraceLine(label_, "->", "data", operation, command.transactionId, nullptr, 0,
                           out ? out : &kNone, command.outSize, shown));
  }
  const int32_t result = inner_->Transact(command, inData, capacity, reply);
  if (reply->dataSize > 0 || reply->stored > 0) {
    // Only what reached the buffer is shown; the size is what the camera sent.
    const size_t stored = std::min(reply->stored, capacity);
    const size_t shown = inData ? std::min(stored, shownBytes_) : 0;
    static const uint8_t kNone = 0;
    file_->Write(TraceLine(label_, "<-", "data", operation, command.transactionId, nullptr, 0,
                           inData ? inData : &kNone, reply->dataSize, shown));
  }
  if (result != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "link failure (transport result 0x%X)", unsigned(result));
    file_->Write(TraceLine(label_, "<-", "response", std::string(text) + " for " + operation,
                           command.transactionId, nullptr, 0, nullptr, 0, 0));
  } else {
    file_->Write(TraceLine(label_, "<-", "response", PtpResponseCodeName(reply->code) + " for " + operation,
                           command.transactionId, reply->params,
                           ptpcore::CarriedParams(reply->paramCount), nullptr, 0, 0));
  }
  return result;
}

void TracingLink::SetEventHandler(std::function<void(const LinkEvent&)> handler) {
  std::shared_ptr<TraceFile> file = file_;
  const std::string label = label_;
  inner_->SetEventHandler([file, label, handler = std::move(handler)](const LinkEvent& e) {
    file->Write(TraceLine(label, "<-", "event", PtpEventName(e.code), e.transactionId, e.params, 3,
                          nullptr, 0, 0));
    if (handler) handler(e);
  });
}

std::unique_ptr<Link> TraceWhenAsked(std::unique_ptr<Link> link, const std::string& camera) {
  const char* path = std::getenv("PTPCLASS_TRACE");
  if (!link || !path || !*path) return link;
  // Every session of the process writes to one open file per path.
  static std::mutex& mutex = *new std::mutex;
  static auto& files = *new std::map<std::string, std::weak_ptr<TraceFile>>;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<TraceFile> file = files[path].lock();
  if (!file) {
    // The trace holds image bytes and camera names: readable by its owner only.
    host::File trace = host::OpenFile(host::NarrowToUtf8(path), host::OpenMode::kAppend);
    if (!trace.valid()) return link;
    file = std::make_shared<TraceFile>(std::move(trace));
    files[path] = file;
  }
  const char* data = std::getenv("PTPCLASS_TRACE_DATA");
  const bool whole = data && (std::string(data) == "1" || std::string(data) == "full");
  return std::make_unique<TracingLink>(std::move(link), std::move(file), camera, whole);
}

}  // namespace brelm
