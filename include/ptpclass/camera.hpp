// A C++20 layer over the CPTPClass interface: RAII for the loaded library and
// for sessions, typed results, ranges, downloads with progress and cancel,
// and events as a callable. Header-only; every call goes through the slots.
#pragma once

/**
 * @file camera.hpp
 * @brief The C++ wrapper: ptpclass::sdk::Library, ptpclass::sdk::Session and their results.
 *
 * Nothing here adds behaviour to the interface: each member makes the CPTPClass calls its
 * documentation names and turns callbacks and records into C++ values. Results are
 * ptpclass::sdk::Result values carrying the library's result code and its name; nothing throws
 * unless Result::value() is asked for a value that failed.
 */

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ptpclass/cptpclass.h"
#include "ptpclass/results.h"

namespace ptpclass::sdk {

/// Stored by the wrapper's callbacks when a CancelToken fired or a progress callable said stop;
/// kLocalWriteFailed when writing a download to its file or stream failed, kLocalReadFailed when
/// reading an upload's file failed, kCallbackFailed when a callable of the caller threw (the
/// exception is rethrown after the call). All in results.h.
using ptpclass::kCallbackFailed;
using ptpclass::kCancelled;
using ptpclass::kLocalReadFailed;
using ptpclass::kLocalWriteFailed;
using ptpclass::kCameraGone;
using ptpclass::kNoNewObject;

/// Storage ID meaning every storage (GetObjectHandles, GetNumObjects).
inline constexpr uint32_t kAllStorages = 0xFFFFFFFF;
/// Parent handle meaning objects in a storage's root only.
inline constexpr uint32_t kRootOnly = 0xFFFFFFFF;
/// Parent handle meaning objects under any parent.
inline constexpr uint32_t kAnyParent = 0;
/// Object format of a folder (PTP association).
inline constexpr uint16_t kFormatFolder = 0x3001;

/// PTP event codes the camera raises (Event::code()).
namespace event {
/// A chunked read or transaction was ended by the camera.
inline constexpr uint16_t kCancelTransaction = 0x4001;
/// A new object: value1 is its handle.
inline constexpr uint16_t kObjectAdded = 0x4002;
/// An object is gone: value1 was its handle.
inline constexpr uint16_t kObjectRemoved = 0x4003;
/// A storage was added: value1 its ID.
inline constexpr uint16_t kStoreAdded = 0x4004;
/// A storage was removed: value1 its ID.
inline constexpr uint16_t kStoreRemoved = 0x4005;
/// A property changed: value1 its code.
inline constexpr uint16_t kDevicePropChanged = 0x4006;
/// An object's info changed (for instance its protection): value1 its handle.
inline constexpr uint16_t kObjectInfoChanged = 0x4007;
/// The camera's DeviceInfo changed.
inline constexpr uint16_t kDeviceInfoChanged = 0x4008;
/// The camera asks for an object to be transferred: value1 its handle.
inline constexpr uint16_t kRequestObjectTransfer = 0x4009;
/// A storage is full: value1 its ID.
inline constexpr uint16_t kStoreFull = 0x400A;
/// The camera was reset; the session is gone.
inline constexpr uint16_t kDeviceReset = 0x400B;
/// A storage's info changed (after a format): value1 its ID.
inline constexpr uint16_t kStorageInfoChanged = 0x400C;
/// A capture finished: value1 the capture's transaction ID.
inline constexpr uint16_t kCaptureComplete = 0x400D;
}  // namespace event

namespace detail {

inline std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace detail

/// ResultName, ResultTag and ResultMessage: a result's identifier and words (results.h).
using ptpclass::ResultMessage;
using ptpclass::ResultName;
using ptpclass::ResultTag;

/// A failed call: the result code, its name and an optional detail. Thrown by Result::value().
class Error : public std::runtime_error {
 public:
  /// @param code The result code. @param detail What failed, for the message (may be empty).
  explicit Error(int32_t code, const std::string& detail = {})
      : std::runtime_error(detail.empty() ? ResultMessage(code) : detail + ": " + ResultMessage(code)),
        code_(code) {}
  /// @return The result code.
  int32_t code() const noexcept { return code_; }
  /// @return The result's identifier (ResultName).
  std::string name() const { return ResultName(code_); }

 private:
  int32_t code_;
};

/**
 * A value or the Error that prevented it (a small std::expected).
 * @tparam T The value's type; Result<void> carries no value.
 */
template <typename T>
class [[nodiscard]] Result {
 public:
  /// A success. @param value The value.
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  /// A failure. @param error Why.
  Result(Error error) : state_(std::move(error)) {}  // NOLINT
  /// @return True on success.
  bool ok() const noexcept { return state_.index() == 0; }
  /// @return True on success.
  explicit operator bool() const noexcept { return ok(); }
  /// @return 0 on success, else the result code.
  int32_t code() const noexcept { return ok() ? kOk : std::get<1>(state_).code(); }
  /// @return The result's identifier, "ok" on success.
  std::string name() const { return ResultName(code()); }
  /// @return The failure's message, empty on success.
  std::string message() const { return ok() ? std::string() : std::get<1>(state_).what(); }
  /// @return The failure. Only on a failure.
  const Error& error() const { return std::get<1>(state_); }
  /// @return The value; throws the Error when the call failed.
  T& value() & {
    if (!ok()) throw std::get<1>(state_);
    return std::get<0>(state_);
  }
  /// @return The value; throws the Error when the call failed.
  const T& value() const& {
    if (!ok()) throw std::get<1>(state_);
    return std::get<0>(state_);
  }
  /// @return The value, moved out (by value, so `for (auto x : f().value())` is safe); throws the
  /// Error when the call failed.
  T value() && {
    if (!ok()) throw std::get<1>(state_);
    return std::get<0>(std::move(state_));
  }
  /// @return The value; only on success.
  T& operator*() & { return std::get<0>(state_); }
  /// @return The value; only on success.
  const T& operator*() const& { return std::get<0>(state_); }
  /// @return The value; only on success.
  T* operator->() { return &std::get<0>(state_); }
  /// @return The value; only on success.
  const T* operator->() const { return &std::get<0>(state_); }
  /// @param fallback Returned on a failure. @return The value or @p fallback.
  T value_or(T fallback) const& { return ok() ? std::get<0>(state_) : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

/// A result without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  /// A success.
  Result() = default;
  /// A failure. @param error Why.
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  /// @return True on success.
  bool ok() const noexcept { return !error_; }
  /// @return True on success.
  explicit operator bool() const noexcept { return ok(); }
  /// @return 0 on success, else the result code.
  int32_t code() const noexcept { return ok() ? kOk : error_->code(); }
  /// @return The result's identifier.
  std::string name() const { return ResultName(code()); }
  /// @return The failure's message, empty on success.
  std::string message() const { return ok() ? std::string() : error_->what(); }
  /// @return The failure. Only on a failure.
  const Error& error() const { return *error_; }
  /// Throws the Error when the call failed.
  void value() const {
    if (error_) throw *error_;
  }

 private:
  std::optional<Error> error_;
};

/// Turns a result code into a Result<void>.
/// @param code The code. @param detail For the message. @return The result.
inline Result<void> Check(int32_t code, const std::string& detail = {}) {
  if (code == kOk) return {};
  return Error(code, detail);
}

/// Cancels a transfer from any thread: the next callback of the transfer stops it.
class CancelToken {
 public:
  /// Asks the transfers watching this token to stop.
  void Cancel() noexcept { cancelled_.store(true); }
  /// Makes the token usable for another transfer.
  void Reset() noexcept { cancelled_.store(false); }
  /// @return Whether Cancel() was called.
  bool IsCancelled() const noexcept { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

/// How a transfer reports progress and learns that it should stop.
struct TransferOptions {
  /// Called with 0..100 on the calling thread; return false to cancel. May be empty.
  std::function<bool(uint32_t percent)> progress;
  /// Checked before every chunk; may be null.
  const CancelToken* cancel = nullptr;
  /// GetObject mode: 0 chunked (any size), 1 one standard transaction (small objects only).
  uint32_t mode = 0;
  /// A download into a file replaces one already there only when this is set.
  bool overwrite = false;
};

/// One camera event as the transport reported it.
struct Event {
  /// kEventFromCamera | the PTP event code for camera events; plus kEventReleasesParkedLock when a
  /// chunked read ended (results.h).
  uint32_t flags = 0;
  /// The event's first parameter (for ObjectAdded, the new handle).
  uint32_t value1 = 0;
  /// The event's second parameter.
  uint32_t value2 = 0;
  /// When the wrapper received the event from the transport (wall-clock time).
  std::chrono::system_clock::time_point received{};
  /// @return The PTP event code (see the event namespace).
  uint16_t code() const noexcept { return uint16_t(flags & 0xFFFF); }
  /// @return Whether the event came from the camera.
  bool fromCamera() const noexcept { return (flags & kEventFromCamera) != 0; }
};

/// The event callable: runs on the transport's thread, must not block on the session's close.
using EventHandler = std::function<void(const Event&)>;

/**
 * Events handed from the transport's thread to the application's: pass handler() to
 * Library::Open and take the events with Wait(). Holds at most @c capacity events; the oldest go
 * first when nobody takes them.
 */
class EventQueue {
 public:
  /// @param capacity The most events kept.
  explicit EventQueue(size_t capacity = 4096) : capacity_(capacity) {}
  /// @return A handler that queues every event; this queue must outlive the session.
  EventHandler handler() {
    return [this](const Event& e) { Push(e); };
  }
  /// Queues one event. @param e The event.
  void Push(const Event& e) {
    {
      std::lock_guard guard(mutex_);
      if (events_.size() >= capacity_) events_.pop_front();
      events_.push_back(e);
    }
    ready_.notify_all();
  }
  /// Waits for the next event. @param timeout The longest wait.
  /// @return The event, or nothing when the time ran out.
  std::optional<Event> Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
    const Event e = events_.front();
    events_.pop_front();
    return e;
  }
  /// Waits for an event with a PTP code, dropping the others. @param code The event code.
  /// @param timeout The longest wait in all. @return The event, or nothing when the time ran out.
  std::optional<Event> WaitFor(uint16_t code, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) return std::nullopt;
      const std::optional<Event> e = Wait(left);
      if (!e || e->code() == code) return e;
    }
  }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
};

/// One attached camera, as listed.
struct Camera {
  /// The entry that OpenSession takes.
  CameraModelEntry entry{};
  /// @return The camera's name.
  std::string name() const { return std::string(entry.name, strnlen(entry.name, sizeof entry.name)); }
};

/// A property value, decoded by its PTP data type.
struct PropertyValue {
  /// PTP data type (0x0001..0x000A integers, 0x4001..0x400A arrays, 0xFFFF string).
  uint16_t dataType = 0;
  /// Scalars: signed types sign-extended, unsigned ones as they are.
  int64_t integer = 0;
  /// Strings.
  std::string text;
  /// Arrays.
  std::vector<int64_t> elements;
  /// 128-bit scalars: their 16 little-endian bytes.
  std::vector<uint8_t> wide;

  /// @return Whether the type is a string.
  bool isString() const noexcept { return dataType == 0xFFFF; }
  /// @return Whether the type is an array.
  bool isArray() const noexcept { return !isString() && (dataType & 0x4000) != 0; }
  /// @return Bytes of one element (1 to 16), 0 for strings and unknown types.
  uint32_t elementSize() const noexcept {
    const uint16_t base = dataType & 0x00FF;
    if (isString() || base < 1 || base > 10) return 0;
    return 1u << ((base - 1) / 2);
  }
  /// @return Whether the integer type is signed.
  bool isSigned() const noexcept { return (dataType & 0x00FF) % 2 == 1; }
  /// @return The value in the native form SetDevicePropValue takes; empty for a value it cannot
  /// encode (an unknown type, a string over 254 bytes or with a NUL inside).
  std::vector<uint8_t> Native() const;
  /// @return A readable form: the number, the quoted string or "[a, b]".
  std::string ToString() const;
  /// @param other Another value. @return Whether type and value are the same.
  bool operator==(const PropertyValue& other) const = default;
  /// An integer value of a scalar type. @param type The data type. @param value The value.
  /// @return The value.
  static PropertyValue Integer(uint16_t type, int64_t value) {
    PropertyValue v;
    v.dataType = type;
    v.integer = value;
    return v;
  }
  /// A string value. @param value UTF-8 text. @return The value.
  static PropertyValue String(std::string value) {
    PropertyValue v;
    v.dataType = 0xFFFF;
    v.text = std::move(value);
    return v;
  }
};

/// A property's descriptor.
struct PropertyDesc {
  /// The property code.
  uint16_t code = 0;
  /// Its PTP data type.
  uint16_t dataType = 0;
  /// Whether it can be set.
  bool settable = false;
  /// The factory default.
  PropertyValue factoryDefault;
  /// The current value.
  PropertyValue current;
  /// 0 none, 1 range, 2 enumeration.
  uint8_t form = 0;
  /// Range form: the least value.
  PropertyValue minimum;
  /// Range form: the largest value.
  PropertyValue maximum;
  /// Range form: the step.
  PropertyValue step;
  /// Enumeration form: the values the camera accepts (at most kMostEnumeratedValues).
  std::vector<PropertyValue> values;
  /// The most enumerated values kept from a camera.
  static constexpr size_t kMostEnumeratedValues = 65536;

  /// Whether the camera accepts a value: one of the enumeration, or inside the range on its
  /// step; any value for a property of neither form. @param value The value. @return The answer.
  bool allows(const PropertyValue& value) const;
  /**
   * For an integer property, the accepted values next to a wanted number (in the camera's
   * units, maybe between two integers): the largest at or below it and the smallest at or above
   * it, one value when it lies outside them all or on one of them.
   * @param wanted The number. @return The values, none for a string, array or 128-bit property.
   */
  std::vector<PropertyValue> nearestAllowed(double wanted) const;
};

/// The camera's DeviceInfo.
struct DeviceInfo {
  /// PTP version times 100.
  uint16_t standardVersion = 0;
  /// The vendor extension's ID.
  uint32_t vendorExtensionId = 0;
  /// The vendor extension's version.
  uint16_t vendorExtensionVersion = 0;
  /// The vendor extension's description.
  std::string vendorExtensionDesc;
  /// The camera's functional mode.
  uint16_t functionalMode = 0;
  /// Operation codes the camera supports.
  std::vector<uint16_t> operations;
  /// Event codes the camera raises.
  std::vector<uint16_t> events;
  /// Property codes the camera has.
  std::vector<uint16_t> properties;
  /// Formats the camera captures in.
  std::vector<uint16_t> captureFormats;
  /// Formats the camera stores.
  std::vector<uint16_t> imageFormats;
  /// Manufacturer.
  std::string manufacturer;
  /// Model.
  std::string model;
  /// Firmware version.
  std::string deviceVersion;
  /// Serial number.
  std::string serialNumber;
  /// @param operation An operation code. @return Whether the camera lists it.
  bool supports(uint16_t operation) const {
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
  }
  /// The vendor operation that reads an object in chunks.
  static constexpr uint16_t kReadObjectChunk = 0x901B;
  /// The vendor operation that writes an object in chunks.
  static constexpr uint16_t kWriteObjectChunk = 0x9019;
  /// @return The TransferOptions::mode for downloads: chunked (0) when the camera reads in chunks,
  /// else one standard transaction (1).
  uint32_t downloadMode() const { return supports(kReadObjectChunk) ? 0 : 1; }
  /// @return The TransferOptions::mode for uploads: chunked (0) when the camera writes in chunks,
  /// else one standard SendObject (1).
  uint32_t uploadMode() const { return supports(kWriteObjectChunk) ? 0 : 1; }
};

/// One storage's description.
struct StorageInfo {
  /// The storage's ID.
  uint32_t id = 0;
  /// PTP storage type.
  uint16_t type = 0;
  /// PTP filesystem type.
  uint16_t filesystem = 0;
  /// 0 read-write, 1 read-only, 2 read-only with deletion.
  uint16_t access = 0;
  /// Capacity in bytes.
  uint64_t maxCapacity = 0;
  /// Free bytes.
  uint64_t freeBytes = 0;
  /// Images that still fit, as the camera estimates.
  uint32_t freeImages = 0;
  /// Description.
  std::string description;
  /// Volume label.
  std::string volumeLabel;
};

/// One object's description.
struct ObjectInfo {
  /// The object's handle.
  uint32_t handle = 0;
  /// The record as GetObjectInfo filled it.
  ObjectInfoRecord record{};
  /// @return The file name as the camera gives it: camera text, not a safe path.
  std::string filename() const {
    return std::string(record.filename, strnlen(record.filename, sizeof record.filename));
  }
  /// @return The object's keywords as the camera gives them: camera text.
  std::string keywords() const {
    return std::string(record.keywords, strnlen(record.keywords, sizeof record.keywords));
  }
  /// @return The size in bytes (0xFFFFFFFF for 4 GiB or more).
  uint32_t size() const noexcept { return record.ObjectCompressedSize; }
  /// @return The PTP object format.
  uint16_t format() const noexcept { return record.ObjectFormat; }
  /// @return The storage holding the object.
  uint32_t storage() const noexcept { return record.StorageID; }
  /// @return The folder holding the object, 0 in the root.
  uint32_t parent() const noexcept { return record.ParentObject; }
  /// @return Whether the object is a folder.
  bool isFolder() const noexcept { return record.ObjectFormat == kFormatFolder; }
  /// @return Whether the object is write-protected.
  bool isProtected() const noexcept { return record.ProtectionStatus != 0; }
  /// @return The capture time, or nothing when the camera gave none or an unreadable one.
  std::optional<std::chrono::sys_seconds> captured() const { return Time(record.captureTime); }
  /// @return The modification time, likewise.
  std::optional<std::chrono::sys_seconds> modified() const { return Time(record.modificationTime); }

 private:
  static std::optional<std::chrono::sys_seconds> Time(int32_t t) {
    if (t <= 0) return std::nullopt;
    return std::chrono::sys_seconds(std::chrono::seconds(t));
  }
};

namespace detail {

/// @cond
struct CodePointRange {
  char32_t first, last;
};

// Controls, and format characters that are invisible yet change how the text
// around them reads or is laid out (bidirectional overrides, zero widths).
inline constexpr CodePointRange kRefusedCodePoints[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
    {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

inline bool RefusedCodePoint(char32_t c) {
  for (const CodePointRange& r : kRefusedCodePoints)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// The length of the well-formed UTF-8 sequence at text[at] and its code
// point; 0 for a byte that starts none (overlong forms and surrogates too).
inline size_t DecodeUtf8(std::string_view text, size_t at, char32_t* out) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  size_t length;
  char32_t c;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = byte(at + i);
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
    c = c << 6 | (b & 0x3F);
  }
  *out = c;
  return length;
}

// Text with every refused code point and every byte that is not valid UTF-8
// replaced.
inline std::string CleanUtf8(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, at, &c);
    if (length == 0 || RefusedCodePoint(c)) {
      out += replacement;
      at += length ? length : 1;
      continue;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

// Which file system's rules a local name follows: Windows also gives meaning
// to ':' (drives, alternate data streams), to <>"|?* and to device names.
enum class NameRules { kPosix, kWindows };
#ifdef _WIN32
inline constexpr NameRules kHostNameRules = NameRules::kWindows;
#else
inline constexpr NameRules kHostNameRules = NameRules::kPosix;
#endif

// Camera text inside one name: nothing that separates, hides or reorders.
inline std::string CleanNameText(std::string_view text, NameRules rules) {
  std::string out = CleanUtf8(text, '_');
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
    if (rules == NameRules::kWindows && std::strchr(":<>\"|?*", c) != nullptr) c = '_';
  }
  return out;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with superscript digits),
// CONIN$ and CONOUT$: whatever follows the first dot, Windows opens the device.
inline bool WindowsDeviceName(std::string_view name) {
  std::string base(name.substr(0, std::min(name.find('.'), name.size())));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

inline std::string SafeFileNameFor(std::string_view name, std::string_view fallback, NameRules rules) {
  std::string out = CleanNameText(name, rules);
  // Cut first: the tail kept (with the extension) could begin with a dot.
  constexpr size_t kLongest = 200;
  if (out.size() > kLongest) {
    out.erase(0, out.size() - kLongest);
    while (!out.empty() && (uint8_t(out[0]) & 0xC0) == 0x80) out.erase(0, 1);  // no half character
  }
  // Leading dots would hide the file or climb out (".."); Windows drops
  // trailing dots and spaces, so no name relies on them.
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (out.empty()) return std::string(fallback);
  // A program given the name would read it as an option.
  if (out.front() == '-') out.front() = '_';
  if (rules == NameRules::kWindows && WindowsDeviceName(out)) out.insert(0, 1, '_');
  return out;
}
/// @endcond

}  // namespace detail

/**
 * The one filter for local file names made from camera text: every control character, escape,
 * bidirectional override and invisible format character, every byte that is not UTF-8, and every
 * separator becomes '_'; leading dots and trailing dots and spaces go, a leading '-' becomes '_'
 * (no program reads the name as an option), and the name is cut to its last 200 bytes. On Windows
 * also ':' (drives, alternate streams), \<\>\"|?* and device names (CON, NUL, COM1, ...).
 * @param name The camera's name. @param fallback The name when nothing usable is left.
 * @return A name safe to join to a folder: one component, never "", "." or "..".
 */
inline std::string SafeFileName(std::string_view name, std::string_view fallback = "unnamed") {
  return detail::SafeFileNameFor(name, fallback, detail::kHostNameRules);
}

namespace detail {

// C++ callables behind one CallerCallbacks record. An exception from a
// callable never crosses the library: it stops the call and is rethrown.
class Callbacks {
 public:
  std::function<int32_t(std::span<const uint8_t>)> item;
  std::function<int32_t(std::span<uint8_t>, uint32_t*)> supply;
  std::function<int32_t(uint32_t)> progress;
  uint16_t progressMode = 0;

  CallerCallbacks* Record() {
    record_ = {};
    record_.userData = reinterpret_cast<uintptr_t>(this);
    record_.progressMode = progressMode;
    record_.onBegin = &Begin;
    record_.onEnd = &End;
    record_.onItem = &Item;
    record_.onSupply = &Supply;
    record_.onProgress = progress ? &Progress : nullptr;
    failure_ = nullptr;
    return &record_;
  }
  void Rethrow() {
    if (std::exception_ptr f = std::exchange(failure_, nullptr)) std::rethrow_exception(f);
  }

 private:
  template <typename Call>
  static void Guarded(uintptr_t self, int32_t* err, Call call) {
    auto* me = reinterpret_cast<Callbacks*>(self);
    if (me == nullptr || err == nullptr) return;
    if (me->failure_) {
      *err = kCallbackFailed;
      return;
    }
    try {
      if (const int32_t r = call(*me); r != kOk) *err = r;
    } catch (...) {
      me->failure_ = std::current_exception();
      *err = kCallbackFailed;
    }
  }
  static void PTPCLASS_STDCALL Begin(uintptr_t, uint32_t, int32_t*) {}
  static void PTPCLASS_STDCALL End(uintptr_t, int32_t*) {}
  static void PTPCLASS_STDCALL Item(uintptr_t self, const void* data, uint32_t* size, int32_t* err) {
    Guarded(self, err, [&](Callbacks& c) -> int32_t {
      if (size == nullptr || (data == nullptr && *size != 0)) return kCallbackFailed;
      if (!c.item) return kOk;
      return c.item({static_cast<const uint8_t*>(data), *size});
    });
  }
  static void PTPCLASS_STDCALL Supply(uintptr_t self, void* buffer, uint32_t* length, int32_t* err) {
    Guarded(self, err, [&](Callbacks& c) -> int32_t {
      if (length == nullptr) return kCallbackFailed;
      const uint32_t offered = *length;
      if (!c.supply || buffer == nullptr) {
        *length = 0;
        return kCallbackFailed;
      }
      const int32_t r = c.supply({static_cast<uint8_t*>(buffer), offered}, length);
      if (*length > offered) *length = offered;
      return r;
    });
  }
  static void PTPCLASS_STDCALL Progress(uintptr_t self, uint32_t percent, int32_t* err) {
    Guarded(self, err, [&](Callbacks& c) { return c.progress ? c.progress(percent) : kOk; });
  }

  CallerCallbacks record_{};
  std::exception_ptr failure_;
};

// One ItemRecord as handed to onItem, bounds-checked against the size given.
struct Item {
  uint32_t tag = 0, count = 0, elementSize = 0;
  std::span<const uint8_t> values;

  static std::optional<Item> Parse(std::span<const uint8_t> data) {
    if (data.size() < sizeof(ItemRecord)) return std::nullopt;
    ItemRecord header;
    std::memcpy(&header, data.data(), sizeof header);
    const uint64_t bytes = uint64_t(header.count) * header.elementSize;
    if (bytes > data.size() - sizeof header) return std::nullopt;
    // Values of no size would let a count, not the bytes, drive a walk.
    if (header.count != 0 && header.elementSize == 0) return std::nullopt;
    return Item{header.tag, header.count, header.elementSize,
                data.subspan(sizeof header, size_t(bytes))};
  }
  uint64_t Unsigned(uint32_t i) const {
    if (i >= count || elementSize == 0) return 0;
    uint64_t v = 0;
    const uint8_t* at = values.data() + size_t(i) * elementSize;
    for (uint32_t b = elementSize < 8 ? elementSize : 8; b-- > 0;) v = v << 8 | at[b];
    return v;
  }
  std::string Text() const {
    if (count == 0 || elementSize == 0) return {};
    const char* text = reinterpret_cast<const char*>(values.data());
    return std::string(text, strnlen(text, elementSize));
  }
  std::vector<uint16_t> U16s() const {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(uint16_t(Unsigned(i)));
    return out;
  }
  PropertyValue Value(uint16_t type) const {
    PropertyValue v;
    v.dataType = type;
    if (v.isString()) {
      v.text = Text();
    } else if (v.isArray()) {
      for (uint32_t i = 0; i < count; ++i) v.elements.push_back(Signed(i, v.isSigned()));
    } else if (elementSize == 16) {
      v.wide.assign(values.begin(), values.end());
    } else {
      v.integer = Signed(0, v.isSigned());
    }
    return v;
  }

 private:
  int64_t Signed(uint32_t i, bool isSigned) const {
    const uint64_t u = Unsigned(i);
    if (!isSigned || elementSize >= 8 || elementSize == 0) return int64_t(u);
    const uint64_t sign = uint64_t(1) << (elementSize * 8 - 1);
    return int64_t((u ^ sign) - sign);
  }
};

inline std::string Narrow(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

inline int32_t PTPCLASS_STDCALL EventTrampoline(uint32_t flags, uint32_t value1, uint32_t value2, uintptr_t user) {
  auto* handler = reinterpret_cast<EventHandler*>(user);
  if (handler != nullptr && *handler) {
    try {
      (*handler)(Event{flags, value1, value2, std::chrono::system_clock::now()});
    } catch (...) {
      // Nothing may cross back into the transport's thread.
    }
  }
  return 0;
}

// PTPCLASS_MODULE_DIR comes quoted (the CMake package and the pkg-config
// file); a bare spelling, as older pkg-config files gave it, still works.
/// @cond
#define PTPCLASS_SDK_SPELLING2(x) #x
#define PTPCLASS_SDK_SPELLING(x) PTPCLASS_SDK_SPELLING2(x)
/// @endcond
inline std::string Unquoted(std::string_view spelled) {
  if (spelled.size() < 2 || spelled.front() != '"' || spelled.back() != '"') return std::string(spelled);
  std::string out;
  for (size_t i = 1; i + 1 < spelled.size(); ++i) {
    if (spelled[i] == '\\' && i + 2 < spelled.size()) ++i;
    out += spelled[i];
  }
  return out;
}

struct Module {
  void* handle = nullptr;
  CPTPClass* api = nullptr;
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
#ifdef _WIN32
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
#else
    if (handle != nullptr) dlclose(handle);
#endif
  }
};

inline std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return ".";
  return std::filesystem::path(std::wstring(self, n)).parent_path();
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
#endif
}

}  // namespace detail

inline std::vector<uint8_t> PropertyValue::Native() const {
  std::vector<uint8_t> out;
  const auto put = [&out](uint64_t v, uint32_t n) {
    for (uint32_t b = 0; b < n; ++b) out.push_back(uint8_t(b < 8 ? v >> (8 * b) : 0));
  };
  if (isString()) {
    if (text.empty()) return {0};
    // The count byte holds the bytes with the terminator; longer text cannot be sent.
    if (text.size() > 254 || text.find('\0') != std::string::npos) return {};
    out.push_back(uint8_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
  }
  const uint32_t n = elementSize();
  if (n == 0) return {};
  if (isArray()) {
    put(elements.size(), 4);
    for (int64_t e : elements) put(uint64_t(e), n);
  } else if (n == 16) {
    out = wide;
    out.resize(16, 0);
  } else {
    put(uint64_t(integer), n);
  }
  return out;
}

inline std::string PropertyValue::ToString() const {
  if (isString()) return "\"" + text + "\"";
  if (isArray()) {
    std::string s = "[";
    for (size_t i = 0; i < elements.size(); ++i) s += (i ? ", " : "") + std::to_string(elements[i]);
    return s + "]";
  }
  if (elementSize() == 8 && !isSigned()) return std::to_string(uint64_t(integer));
  return std::to_string(integer);
}

inline bool PropertyDesc::allows(const PropertyValue& value) const {
  if (form == 2 && !values.empty()) return std::find(values.begin(), values.end(), value) != values.end();
  const PropertyValue type = PropertyValue::Integer(dataType, 0);
  if (form == 1 && !type.isString() && !type.isArray() && value.wide.empty()) {
    const bool isSigned = type.isSigned();
    const auto less = [isSigned](int64_t x, int64_t y) { return isSigned ? x < y : uint64_t(x) < uint64_t(y); };
    if (less(value.integer, minimum.integer) || less(maximum.integer, value.integer)) return false;
    if (step.integer != 0 && (uint64_t(value.integer) - uint64_t(minimum.integer)) % uint64_t(step.integer) != 0)
      return false;
  }
  return true;
}

inline std::vector<PropertyValue> PropertyDesc::nearestAllowed(double wanted) const {
  const PropertyValue type = PropertyValue::Integer(dataType, 0);
  if (type.isString() || type.isArray() || type.elementSize() == 0 || type.elementSize() > 8) return {};
  const bool isSigned = type.isSigned();
  const auto number = [isSigned](int64_t v) { return isSigned ? double(v) : double(uint64_t(v)); };
  std::optional<int64_t> below, above;
  const auto consider = [&](int64_t v) {
    if (number(v) <= wanted && (!below || number(v) > number(*below))) below = v;
    if (number(v) >= wanted && (!above || number(v) < number(*above))) above = v;
  };
  if (form == 2) {
    for (const PropertyValue& v : values) consider(v.integer);
  } else if (form == 1) {
    const double low = number(minimum.integer), high = number(maximum.integer);
    const double stride = step.integer > 0 ? number(step.integer) : 1;
    if (wanted <= low) {
      consider(minimum.integer);
    } else if (wanted >= high) {
      consider(maximum.integer);
    } else {
      const double under = low + std::floor((wanted - low) / stride) * stride;
      consider(int64_t(under));
      if (under + stride <= high) consider(int64_t(under + stride));
    }
  } else {
    consider(int64_t(std::floor(wanted)));
    consider(int64_t(std::ceil(wanted)));
  }
  std::vector<PropertyValue> out;
  for (const std::optional<int64_t>& v : {below, above}) {
    if (v && (out.empty() || out.back().integer != *v)) out.push_back(PropertyValue::Integer(dataType, *v));
  }
  return out;
}

/// @param code A result code. @return Whether it says the camera is busy for a moment, so that
/// the same request may succeed later: PTP DeviceBusy (0x2019), or a network camera serving
/// another initiator. The library passes these through unchanged; RetryBusy() is the wrapper's
/// answer to them.
inline bool IsBusy(int32_t code) noexcept { return code == 0x2019 || code == kTransportCameraBusy; }

/// How RetryBusy() asks a busy camera again: waits that double from @c firstDelay up to
/// @c maxDelay, at most @c retries times.
struct RetryPolicy {
  /// Tries after the first; 0 asks once.
  uint32_t retries = 8;
  /// The wait before the first retry.
  std::chrono::milliseconds firstDelay{100};
  /// The longest wait between two tries.
  std::chrono::milliseconds maxDelay{2000};
  /// Called before each wait with the retry's number (1..), the busy code and the wait; for
  /// verbose output and traces. May be empty.
  std::function<void(uint32_t retry, int32_t code, std::chrono::milliseconds wait)> onRetry;
  /// Checked before each wait; a cancelled token ends the retries with the last answer. May be null.
  const CancelToken* cancel = nullptr;
  /// @param retry 1 for the first retry. @return The wait before it.
  std::chrono::milliseconds DelayBefore(uint32_t retry) const {
    auto wait = firstDelay;
    for (uint32_t i = 1; i < retry && wait < maxDelay; ++i) wait *= 2;
    return std::min(wait, maxDelay);
  }
};

/**
 * Calls @p call until it answers something other than a busy result (IsBusy), or the policy's
 * retries are spent.
 * @param policy How often and how long to wait. @param call Returns a Result.
 * @return The last answer.
 */
template <typename Call>
auto RetryBusy(const RetryPolicy& policy, Call&& call) -> decltype(call()) {
  for (uint32_t retry = 1;; ++retry) {
    auto answer = call();
    if (answer.ok() || !IsBusy(answer.code()) || retry > policy.retries) return answer;
    if (policy.cancel != nullptr && policy.cancel->IsCancelled()) return answer;
    const std::chrono::milliseconds wait = policy.DelayBefore(retry);
    if (policy.onRetry) policy.onRetry(retry, answer.code(), wait);
    std::this_thread::sleep_for(wait);
  }
}

/// How Session::CaptureNew waits for the files of one capture.
struct CaptureWait {
  /// The exposure time the camera is set to; the wait grows with it.
  std::chrono::milliseconds exposure{0};
  /// Long-exposure noise reduction is on: the camera takes a dark frame as long as the exposure.
  bool longExposureNoiseReduction = false;
  /// Time the camera may take beyond the exposure to write the files.
  std::chrono::milliseconds margin{10000};
  /// InitiateCapture's destination storage (0: the camera's choice).
  uint32_t storage = 0;
  /// InitiateCapture's format (0: the camera's choice).
  uint16_t format = 0;
  /// Busy answers to the capture and the calls around it.
  RetryPolicy busy;
  /// Ends the wait early; may be null.
  const CancelToken* cancel = nullptr;
  /// The queue the camera's events arrive in; null for the session's own (Library::OpenQueued).
  EventQueue* events = nullptr;
  /// Called once just before InitiateCapture, after the list is taken: to release several cameras
  /// at one moment, say. May be empty.
  std::function<void()> beforeShot;
  /// @return How long to wait for the camera to announce its files before looking for them.
  std::chrono::milliseconds deadline() const {
    return exposure * (longExposureNoiseReduction ? 2 : 1) + margin;
  }
};

/// What one capture produced.
struct CaptureResult {
  /// The new files (never folders), in the order they were found.
  std::vector<ObjectInfo> objects;
  /// How many of them were found by comparing the object list, their ObjectAdded never came.
  uint32_t foundByListing = 0;
  /// Whether the camera reported CaptureComplete.
  bool completed = false;
};

/// One file of CaptureAndDownload: where it went, or why it did not.
struct CapturedFile {
  /// The object.
  ObjectInfo object;
  /// The local file, when the download succeeded.
  std::filesystem::path path;
  /// 0 when downloaded, else the download's result.
  int32_t result = 0;
  /// @return Whether the file is on the local disk.
  bool ok() const noexcept { return result == 0; }
};

class Session;

/**
 * An input range over objects: each step asks the camera for the next object's ObjectInfo, so a
 * step can fail (an object deleted meanwhile) without ending the walk.
 */
class ObjectRange {
 public:
  /// The range's iterator; dereferencing makes one GetObjectInfo call.
  class iterator {
   public:
    /// Iterator traits.
    using iterator_concept = std::input_iterator_tag;
    /// Iterator traits.
    using value_type = Result<ObjectInfo>;
    /// Iterator traits.
    using difference_type = std::ptrdiff_t;
    /// A past-the-end iterator.
    iterator() = default;
    /// @return The object's info, or why it could not be read.
    Result<ObjectInfo> operator*() const;
    /// Moves to the next object. @return This iterator.
    iterator& operator++() {
      ++at_;
      return *this;
    }
    /// Moves to the next object.
    void operator++(int) { ++at_; }
    /// @param other Another iterator of the same range. @return Whether both are at the same place.
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class ObjectRange;
    iterator(const ObjectRange* range, size_t at) : range_(range), at_(at) {}
    const ObjectRange* range_ = nullptr;
    size_t at_ = 0;
  };
  /// @return The first object.
  iterator begin() const { return iterator(this, 0); }
  /// @return Past the last object.
  iterator end() const { return iterator(this, handles_.size()); }
  /// @return The number of objects.
  size_t size() const { return handles_.size(); }
  /// @return The objects' handles, in the camera's order.
  const std::vector<uint32_t>& handles() const { return handles_; }

 private:
  friend class Session;
  ObjectRange(Session* session, std::vector<uint32_t> handles)
      : session_(session), handles_(std::move(handles)) {}
  Session* session_;
  std::vector<uint32_t> handles_;
};

/**
 * An open camera session; closing it is the destructor's business (or Close()'s). Move-only.
 * Every member takes the camera's lock for its calls; members of one Session must not be called
 * from that session's own event handler.
 */
class Session {
 public:
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  /// Takes over another session. @param other Left closed.
  Session(Session&& other) noexcept
      : module_(other.module_),  // the moved-from session stays callable, answering 96
        handler_(std::move(other.handler_)),
        queue_(std::move(other.queue_)),
        device_(std::exchange(other.device_, 0)) {}
  /// Closes this session, then takes over another. @param other Left closed. @return This session.
  Session& operator=(Session&& other) noexcept {
    if (this != &other) {
      Release();
      module_ = other.module_;
      handler_ = std::move(other.handler_);
      queue_ = std::move(other.queue_);
      device_ = std::exchange(other.device_, 0);
    }
    return *this;
  }
  /// Closes the session (CloseSession), ignoring its result.
  ~Session() { Release(); }

  /// @return The device handle for direct calls through api().
  uint32_t device() const noexcept { return device_; }
  /// @return The interface, for the operations this class has no member for.
  CPTPClass& api() const noexcept { return *module_->api; }
  /// @return Whether the session is open.
  bool isOpen() const noexcept { return device_ != 0; }
  /// @return The queue this session's events go to when it was opened with one
  /// (Library::Open with an EventQueue), else null.
  EventQueue* events() const noexcept { return queue_.get(); }

  /**
   * Closes the session: CloseSession. Afterwards the event handler is not called any more.
   * @return The close's result; on a failure the session stays open.
   */
  Result<void> Close() {
    if (device_ == 0) return {};
    const int32_t r = module_->api->CloseSession(device_);
    // 96: no such session any more (a close whose lock release failed took effect).
    if (r == kOk || r == kBadArgument) {
      device_ = 0;
      handler_.reset();
    }
    return Check(r, "CloseSession");
  }

  /// The camera's DeviceInfo: GetDeviceInfo. @return The info.
  Result<DeviceInfo> GetDeviceInfo() {
    DeviceInfo info;
    detail::Callbacks cb;
    cb.item = [&info](std::span<const uint8_t> data) -> int32_t {
      const auto item = detail::Item::Parse(data);
      if (!item) return kLockOrData;
      switch (item->tag & 0xFFFF) {
        case 0: info.standardVersion = uint16_t(item->Unsigned(0)); break;
        case 1: info.vendorExtensionId = uint32_t(item->Unsigned(0)); break;
        case 2: info.vendorExtensionVersion = uint16_t(item->Unsigned(0)); break;
        case 3: info.vendorExtensionDesc = item->Text(); break;
        case 4: info.functionalMode = uint16_t(item->Unsigned(0)); break;
        case 5: info.operations = item->U16s(); break;
        case 6: info.events = item->U16s(); break;
        case 7: info.properties = item->U16s(); break;
        case 8: info.captureFormats = item->U16s(); break;
        case 9: info.imageFormats = item->U16s(); break;
        case 10: info.manufacturer = item->Text(); break;
        case 11: info.model = item->Text(); break;
        case 12: info.deviceVersion = item->Text(); break;
        case 13: info.serialNumber = item->Text(); break;
        default: break;
      }
      return kOk;
    };
    const int32_t r = api().GetDeviceInfo(device_, cb.Record());
    cb.Rethrow();
    if (r != kOk) return Error(r, "GetDeviceInfo");
    return info;
  }

  /// The storages' IDs: GetStorageIDs. @return The IDs.
  Result<std::vector<uint32_t>> StorageIds() { return IdList([this](CallerCallbacks* c) {
    return api().GetStorageIDs(device_, c); }, "GetStorageIDs"); }

  /// One storage: GetStorageInfo. @param id The storage's ID. @return Its description.
  Result<StorageInfo> GetStorageInfo(uint32_t id) {
    StorageInfoRecord record{};
    if (const int32_t r = api().GetStorageInfo(device_, id, &record); r != kOk)
      return Error(r, "GetStorageInfo");
    StorageInfo info;
    info.id = id;
    info.type = record.StorageType;
    info.filesystem = record.FilesystemType;
    info.access = record.AccessCapability;
    info.maxCapacity = record.MaxCapacity;
    info.freeBytes = record.FreeSpaceInBytes;
    info.freeImages = record.FreeSpaceInImages;
    info.description = detail::Narrow(record.description, sizeof record.description);
    info.volumeLabel = detail::Narrow(record.volumeLabel, sizeof record.volumeLabel);
    return info;
  }

  /// Every storage: GetStorageIDs, then GetStorageInfo for each. @return The storages.
  Result<std::vector<StorageInfo>> Storages() {
    auto ids = StorageIds();
    if (!ids) return ids.error();
    std::vector<StorageInfo> out;
    for (uint32_t id : *ids) {
      auto info = GetStorageInfo(id);
      if (!info) return info.error();
      out.push_back(std::move(*info));
    }
    return out;
  }

  /**
   * Counts objects: GetNumObjects.
   * @param storage A storage ID or kAllStorages. @param format A format or 0 for any.
   * @param parent kAnyParent, kRootOnly or a folder's handle.
   * @return The count.
   */
  Result<uint32_t> CountObjects(uint32_t storage = kAllStorages, uint16_t format = 0,
                                uint32_t parent = kAnyParent) {
    uint32_t count = 0;
    if (const int32_t r = api().GetNumObjects(device_, storage, format, parent, &count); r != kOk)
      return Error(r, "GetNumObjects");
    return count;
  }

  /**
   * Object handles: GetObjectHandles.
   * @param storage A storage ID or kAllStorages. @param format A format or 0 for any.
   * @param parent kAnyParent, kRootOnly or a folder's handle.
   * @return The handles in the camera's order.
   */
  Result<std::vector<uint32_t>> ObjectHandles(uint32_t storage = kAllStorages, uint16_t format = 0,
                                              uint32_t parent = kAnyParent) {
    return IdList([&](CallerCallbacks* c) {
      return api().GetObjectHandles(device_, storage, format, parent, c);
    }, "GetObjectHandles");
  }

  /// One object: GetObjectInfo. @param handle The object. @return Its description.
  Result<ObjectInfo> GetObjectInfo(uint32_t handle) {
    ObjectInfo info;
    info.handle = handle;
    if (const int32_t r = api().GetObjectInfo(device_, handle, &info.record); r != kOk)
      return Error(r, "GetObjectInfo");
    return info;
  }

  /**
   * A range over objects: GetObjectHandles now, GetObjectInfo as the range is walked.
   * @param storage A storage ID or kAllStorages. @param format A format or 0 for any.
   * @param parent kAnyParent, kRootOnly or a folder's handle.
   * @return The range; it refers to this session, which must outlive it.
   */
  Result<ObjectRange> Objects(uint32_t storage = kAllStorages, uint16_t format = 0,
                              uint32_t parent = kAnyParent) {
    auto handles = ObjectHandles(storage, format, parent);
    if (!handles) return handles.error();
    return ObjectRange(this, std::move(*handles));
  }

  /// Takes the bytes of a download as they come, in order; returns false when it cannot.
  using Sink = std::function<bool(std::span<const uint8_t> bytes)>;

  /**
   * Downloads an object into a sink: GetObject (chunked in mode 0).
   * @param object The object, as GetObjectInfo described it.
   * @param sink Receives the bytes; a false answer stops the download with kLocalWriteFailed.
   * @param options Progress, cancel and mode.
   * @return The bytes delivered; kCancelled when cancelled.
   */
  Result<uint64_t> Download(const ObjectInfo& object, const Sink& sink, const TransferOptions& options = {}) {
    if (object.size() == 0xFFFFFFFF) return Error(kBadArgument, "objects of 4 GiB or more");
    uint64_t delivered = 0;
    if (object.size() == 0) return delivered;  // nothing to read
    detail::Callbacks cb;
    cb.item = [&](std::span<const uint8_t> data) -> int32_t {
      if (Cancelled(options)) return kCancelled;
      if (!sink(data)) return kLocalWriteFailed;
      delivered += data.size();
      return kOk;
    };
    WatchProgress(cb, options);
    const int32_t r = api().GetObject(device_, object.handle, object.size(), cb.Record(), options.mode);
    cb.Rethrow();
    if (r != kOk) return Error(r, "GetObject " + object.filename());
    // The size is all a caller has to tell a whole copy from a cut one (and
    // to decide that the original may go): data of another length is a failure.
    if (delivered != object.size() || ((options.mode & 0xFFFF) != 1 && HoldsMoreThan(object))) {
      return Error(kLockOrData, "GetObject " + object.filename() + ": the camera's data disagree with the " +
                                    std::to_string(object.size()) + " bytes its ObjectInfo gives (" +
                                    (delivered != object.size() ? std::to_string(delivered) + " came"
                                                                : "more follow") + ")");
    }
    return delivered;
  }

  /**
   * Downloads an object into a stream.
   * @param object The object. @param out Receives the bytes. @param options Progress, cancel, mode.
   * @return The bytes written; kCancelled when cancelled, kLocalWriteFailed when the stream fails.
   */
  Result<uint64_t> Download(const ObjectInfo& object, std::ostream& out, const TransferOptions& options = {}) {
    return Download(object, Sink([&out](std::span<const uint8_t> data) {
      out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
      return bool(out);
    }), options);
  }

  /**
   * Downloads an object into a file, written beside it as "<path>.part" and renamed when
   * complete, so a failed or cancelled download leaves no partial file. An existing folder as
   * @p path, or a path ending in a separator (made when missing), receives the object under
   * SafeFileName() of its camera name. A file already there is replaced only with
   * TransferOptions::overwrite; else the download fails with kLocalWriteFailed before it starts.
   * @param object The object. @param path The file or an existing folder.
   * @param options Progress, cancel, mode and overwrite.
   * @return The file's path; a local failure's message carries the system's reason.
   */
  Result<std::filesystem::path> Download(const ObjectInfo& object, std::filesystem::path path,
                                         const TransferOptions& options = {}) {
    std::error_code ec;
    if (!path.has_filename()) {  // "photos/"
      std::filesystem::create_directories(path, ec);
      if (ec) return Error(kLocalWriteFailed, "cannot make the folder " + path.string() + " (" + ec.message() + ")");
    }
    if (std::filesystem::is_directory(path, ec)) path /= SafeFileName(object.filename());
    const auto refuseExisting = [&]() -> std::optional<Error> {
      if (options.overwrite || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
      return Error(kLocalWriteFailed, path.string() + " already exists (TransferOptions::overwrite replaces it)");
    };
    if (auto refused = refuseExisting()) return *refused;
    std::filesystem::path part = path;
    part += ".part";
    {
      errno = 0;
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      if (!file) return Error(kLocalWriteFailed, "cannot write " + part.string() + " (" + LocalReason(part, errno) + ")");
      std::optional<Result<uint64_t>> r;
      try {
        r.emplace(Download(object, file, options));
      } catch (...) {
        // A callable's exception stopped the transfer: no partial file stays behind.
        file.close();
        std::filesystem::remove(part, ec);
        throw;
      }
      errno = 0;
      file.close();
      if (*r && !file) *r = Error(kLocalWriteFailed, "writing " + part.string() + " failed (" + LocalReason(part, errno) + ")");
      if (!*r) {
        std::filesystem::remove(part, ec);
        return r->error();
      }
    }
    // Someone may have made the file meanwhile.
    if (auto refused = refuseExisting()) {
      std::filesystem::remove(part, ec);
      return *refused;
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
      const std::string why = ec.message();
      std::filesystem::remove(part, ec);
      return Error(kLocalWriteFailed, "cannot rename " + part.string() + " to " + path.string() + " (" + why + ")");
    }
    return path;
  }

  /// Downloads an object into memory. @param object The object. @param options Progress etc.
  /// @return The bytes.
  Result<std::vector<uint8_t>> Read(const ObjectInfo& object, const TransferOptions& options = {}) {
    std::vector<uint8_t> bytes;
    auto r = Download(object, Sink([&bytes](std::span<const uint8_t> data) {
      bytes.insert(bytes.end(), data.begin(), data.end());
      return true;
    }), options);
    if (!r) return r.error();
    return bytes;
  }

  /// An object's thumbnail: GetThumb. @param handle The object. @return The thumbnail's bytes.
  Result<std::vector<uint8_t>> Thumbnail(uint32_t handle) {
    std::vector<uint8_t> bytes;
    auto r = Thumbnail(handle, Sink([&bytes](std::span<const uint8_t> data) {
      bytes.insert(bytes.end(), data.begin(), data.end());
      return true;
    }));
    if (!r) return r.error();
    return bytes;
  }

  /**
   * An object's thumbnail into a sink: GetThumb.
   * @param handle The object. @param sink Receives the bytes; a false answer stops with
   * kLocalWriteFailed. @return The bytes delivered.
   */
  Result<uint64_t> Thumbnail(uint32_t handle, const Sink& sink) {
    uint64_t delivered = 0;
    detail::Callbacks cb;
    cb.item = [&](std::span<const uint8_t> data) -> int32_t {
      if (!sink(data)) return kLocalWriteFailed;
      delivered += data.size();
      return kOk;
    };
    const int32_t r = api().GetThumb(device_, handle, cb.Record());
    cb.Rethrow();
    if (r != kOk) return Error(r, "GetThumb");
    return delivered;
  }

  /// Fills the buffer with the next bytes of an upload; returns how many it wrote (0: it cannot).
  using Source = std::function<size_t(std::span<uint8_t> buffer)>;

  /// Where an upload goes and what it is.
  struct UploadTarget {
    /// The object's file name on the camera (UTF-8, at most 254 characters).
    std::string name;
    /// Its PTP format (0x3000 undefined, 0x3801 EXIF/JPEG, ...).
    uint16_t format = 0x3000;
    /// Destination storage, 0 for the camera's choice.
    uint32_t storage = 0;
    /// Destination folder, 0 for the root.
    uint32_t parent = 0;
    /// The object's capture and modification time; the time of the upload when empty.
    std::optional<std::chrono::sys_seconds> modified;
  };

  /// Where an uploaded object landed.
  struct Uploaded {
    /// The new object's handle.
    uint32_t handle = 0;
    /// The storage the camera put it on.
    uint32_t storage = 0;
    /// The folder the camera put it in.
    uint32_t parent = 0;
  };

  /**
   * Uploads an object whose bytes a source supplies: SendObjectInfo, then SendObject in chunks.
   * @param target Name, format and place. @param size The object's size in bytes.
   * @param source Supplies the bytes in order. @param options Progress, cancel and mode.
   * @return The new object's handle.
   */
  Result<uint32_t> Upload(const UploadTarget& target, uint32_t size, const Source& source,
                          const TransferOptions& options = {}) {
    auto r = UploadObject(target, size, source, options);
    if (!r) return r.error();
    return r->handle;
  }

  /**
   * Uploads an object as Upload() does and tells where it landed. An object the camera announced
   * but did not receive whole is deleted again (as far as the camera lets it).
   * @param target Name, format, place and time. @param size The object's size in bytes.
   * @param source Supplies the bytes in order. @param options Progress, cancel and mode.
   * @return The new object's handle, storage and folder.
   */
  Result<Uploaded> UploadObject(const UploadTarget& target, uint32_t size, const Source& source,
                                const TransferOptions& options = {}) {
    if (size == 0xFFFFFFFF) return Error(kBadArgument, "objects of 4 GiB or more");
    ObjectInfoRecord record{};
    record.StorageID = target.storage;
    record.ObjectFormat = target.format;
    record.ObjectCompressedSize = size;
    if (target.name.size() >= sizeof record.filename) return Error(kBadArgument, "a name that long");
    record.filenameLength = uint8_t(std::min<size_t>(target.name.size() + 1, 0xFF));
    std::memcpy(record.filename, target.name.data(), target.name.size());
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const int64_t seconds = target.modified.value_or(now).time_since_epoch().count();
    record.captureTime = record.modificationTime = seconds > 0 && seconds < 0x7FFFFFFF ? int32_t(seconds) : 0;
    Uploaded landed;
    if (const int32_t r = api().SendObjectInfo(device_, target.storage, target.parent, &record,
                                               &landed.storage, &landed.parent, &landed.handle); r != kOk)
      return Error(r, "SendObjectInfo " + target.name);
    detail::Callbacks cb;
    cb.supply = [&](std::span<uint8_t> buffer, uint32_t* length) -> int32_t {
      if (Cancelled(options)) return kCancelled;
      *length = uint32_t(std::min(source(buffer), buffer.size()));
      return *length == 0 ? kLocalReadFailed : kOk;
    };
    WatchProgress(cb, options);
    const int32_t r = api().SendObject(device_, size, cb.Record(), options.mode);
    if (r != kOk && landed.handle != 0) (void)api().DeleteObject(device_, landed.handle, 0);
    cb.Rethrow();
    if (r != kOk) return Error(r, "SendObject " + target.name);
    return landed;
  }

  /**
   * Uploads bytes from memory.
   * @param target Name, format and place. @param bytes The object. @param options Progress etc.
   * @return The new object's handle.
   */
  Result<uint32_t> Upload(const UploadTarget& target, std::span<const uint8_t> bytes,
                          const TransferOptions& options = {}) {
    if (bytes.size() >= 0xFFFFFFFF) return Error(kBadArgument, "objects of 4 GiB or more");
    size_t at = 0;
    return Upload(target, uint32_t(bytes.size()), Source([&](std::span<uint8_t> buffer) {
      const size_t n = std::min(buffer.size(), bytes.size() - at);
      std::memcpy(buffer.data(), bytes.data() + at, n);
      at += n;
      return n;
    }), options);
  }

  /**
   * Uploads a host file under its own name.
   * @param file The host file. @param format Its PTP format (0x3000 undefined, 0x3801 JPEG).
   * @param storage Destination storage or 0. @param parent Destination folder or 0 for the root.
   * @param options Progress and cancel.
   * @return The new object's handle.
   */
  Result<uint32_t> Upload(const std::filesystem::path& file, uint16_t format = 0x3000,
                          uint32_t storage = 0, uint32_t parent = 0,
                          const TransferOptions& options = {}) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return Error(kLocalReadFailed, file.string());
    if (size >= 0xFFFFFFFF) return Error(kBadArgument, "files of 4 GiB or more");
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error(kLocalReadFailed, file.string());
    return Upload({file.filename().string(), format, storage, parent, std::nullopt}, uint32_t(size),
                  Source([&in](std::span<uint8_t> buffer) {
                    in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
                    return size_t(in.gcount());
                  }), options);
  }

  /// Deletes an object: DeleteObject. @param handle The object. @return The result.
  Result<void> Delete(uint32_t handle) { return Check(api().DeleteObject(device_, handle, 0), "DeleteObject"); }

  /**
   * Starts a capture: InitiateCapture. The new object arrives as an ObjectAdded event.
   * @param storage Destination storage or 0. @param format Format or 0 for the camera's choice.
   * @return The result.
   */
  Result<void> Capture(uint32_t storage = 0, uint16_t format = 0) {
    return Check(api().InitiateCapture(device_, storage, format), "InitiateCapture");
  }

  /**
   * Takes a picture and finds its files: InitiateCapture (busy answers retried), then the
   * ObjectAdded events (and CaptureComplete where the camera lists it) for up to wait.deadline();
   * when the camera announced nothing, or CaptureComplete came, the object list is compared with
   * the one taken before the shot, so files whose event was lost are found too. Without an event
   * queue (Library::OpenQueued, or CaptureWait::events) the list is compared a few times a second
   * until a file appears.
   * The events it waits through are taken from the queue.
   * @param wait The deadline, busy retries and cancel.
   * @return The new files; kNoNewObject when the camera took the picture and no file appeared.
   */
  Result<CaptureResult> CaptureNew(const CaptureWait& wait = {}) {
    using Clock = std::chrono::steady_clock;
    auto info = RetryBusy(wait.busy, [&] { return GetDeviceInfo(); });
    if (!info) return info.error();
    const bool announcesCompletion =
        std::find(info->events.begin(), info->events.end(), event::kCaptureComplete) != info->events.end();
    auto listed = RetryBusy(wait.busy, [&] { return ObjectHandles(); });
    if (!listed) return listed.error();
    std::vector<uint32_t> before = std::move(*listed);
    std::sort(before.begin(), before.end());
    auto isOld = [&before](uint32_t h) { return std::binary_search(before.begin(), before.end(), h); };

    if (wait.beforeShot) wait.beforeShot();
    if (auto shot = RetryBusy(wait.busy, [&] { return Capture(wait.storage, wait.format); }); !shot) {
      return shot.error();
    }
    CaptureResult result;
    std::vector<uint32_t> seen;  // files and folders already looked at
    // Reads a new handle's info once; false when it could not be read.
    auto take = [&](uint32_t h, bool byListing) -> Result<void> {
      if (isOld(h) || std::find(seen.begin(), seen.end(), h) != seen.end()) return {};
      auto o = RetryBusy(wait.busy, [&] { return GetObjectInfo(h); });
      if (!o) return o.error();
      seen.push_back(h);
      if (o->isFolder()) return {};
      result.objects.push_back(std::move(*o));
      if (byListing) ++result.foundByListing;
      return {};
    };
    auto compareLists = [&]() -> Result<void> {
      auto after = RetryBusy(wait.busy, [&] { return ObjectHandles(); });
      if (!after) return after.error();
      for (uint32_t h : *after)
        if (auto r = take(h, true); !r) return r;
      return {};
    };
    auto cancelled = [&] { return wait.cancel != nullptr && wait.cancel->IsCancelled(); };

    const auto deadline = Clock::now() + wait.deadline();
    EventQueue* const queue = wait.events != nullptr ? wait.events : queue_.get();
    if (queue != nullptr) {
      // A camera without CaptureComplete is done with its first file, plus a moment for a second
      // one (RAW and JPEG) to be announced.
      std::optional<Clock::time_point> settle;
      while (!cancelled()) {
        const auto until = settle ? std::min(*settle, deadline) : deadline;
        const auto now = Clock::now();
        if (now >= until) break;
        const auto step = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1),
            std::chrono::milliseconds(100));
        const std::optional<Event> e = queue->Wait(step);
        if (!e || !e->fromCamera()) continue;
        if (e->code() == event::kObjectAdded) {
          if (auto r = take(e->value1, false); !r) return r.error();
          if (!announcesCompletion && !result.objects.empty() && !settle) {
            settle = Clock::now() + std::chrono::milliseconds(300);
          }
        } else if (e->code() == event::kCaptureComplete) {
          result.completed = true;
          break;
        }
      }
      if (result.completed || result.objects.empty()) {
        if (auto r = compareLists(); !r) return r.error();
      }
    } else {
      while (result.objects.empty() && !cancelled()) {
        if (auto r = compareLists(); !r) return r.error();
        if (!result.objects.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (result.objects.empty()) {
        if (auto r = compareLists(); !r) return r.error();
      }
    }
    if (result.objects.empty()) return Error(cancelled() ? kCancelled : kNoNewObject, "capture");
    return result;
  }

  /**
   * CaptureNew, then each new file downloaded into @p folder (created when missing) under
   * SafeFileName() of its camera name. A file that could not be downloaded is in the answer with
   * its result: a picture taken and not downloaded is never a silent success, so check each
   * CapturedFile::ok().
   * @param folder The local folder. @param wait As for CaptureNew. @param options For each download.
   * @return The files; CaptureNew's error when no file was found.
   */
  Result<std::vector<CapturedFile>> CaptureAndDownload(const std::filesystem::path& folder,
                                                       const CaptureWait& wait = {},
                                                       const TransferOptions& options = {}) {
    auto shot = CaptureNew(wait);
    if (!shot) return shot.error();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::vector<CapturedFile> files;
    for (const ObjectInfo& o : shot->objects) {
      CapturedFile file{o, {}, 0};
      auto r = RetryBusy(wait.busy, [&] { return Download(o, folder / SafeFileName(o.filename()), options); });
      if (r) file.path = *r;
      else file.result = r.code();
      files.push_back(std::move(file));
    }
    return files;
  }

  /// Write-protects an object or lifts it: SetObjectProtection.
  /// @param handle The object. @param on True to protect. @return The result.
  Result<void> Protect(uint32_t handle, bool on) {
    return Check(api().SetObjectProtection(device_, handle, on ? 1 : 0), "SetObjectProtection");
  }

  /// Formats a storage: FormatStore. @param storage The storage. @return The result.
  Result<void> Format(uint32_t storage) { return Check(api().FormatStore(device_, storage, 0), "FormatStore"); }

  /**
   * A property's descriptor with its current value: GetDevicePropDesc.
   * @param code The property code. @param requireModelData Fail when no camera-data library is
   * loaded. @return The descriptor.
   */
  Result<PropertyDesc> Property(uint16_t code, bool requireModelData = false) {
    PropertyDesc desc;
    desc.code = code;
    detail::Callbacks cb;
    cb.item = [&desc](std::span<const uint8_t> data) -> int32_t {
      const auto item = detail::Item::Parse(data);
      if (!item) return kLockOrData;
      switch (item->tag) {
        case 0x10140000: desc.code = uint16_t(item->Unsigned(0)); break;
        case 0x10140001: desc.dataType = uint16_t(item->Unsigned(0)); break;
        case 0x10140002: desc.settable = item->Unsigned(0) != 0; break;
        case 0x10140003: desc.factoryDefault = item->Value(desc.dataType); break;
        case 0x10140004: desc.current = item->Value(desc.dataType); break;
        case 0x10140005: desc.form = uint8_t(item->Unsigned(0)); break;
        case 0x10140006: desc.minimum = item->Value(desc.dataType); break;
        case 0x10140007: desc.maximum = item->Value(desc.dataType); break;
        case 0x10140008: desc.step = item->Value(desc.dataType); break;
        case 0x10140107:
          // A camera claiming millions of values is not believed past a bound.
          if (desc.values.size() < PropertyDesc::kMostEnumeratedValues) desc.values.push_back(item->Value(desc.dataType));
          break;
        default: break;
      }
      return kOk;
    };
    const int32_t r = api().GetDevicePropDesc(device_, code, cb.Record(), requireModelData ? 1 : 0);
    cb.Rethrow();
    if (r != kOk) return Error(r, "GetDevicePropDesc " + detail::Hex(code));
    return desc;
  }

  /// A property's current value in native form: GetDevicePropValue.
  /// @param code The property code. @return The native bytes.
  Result<std::vector<uint8_t>> PropertyBytes(uint16_t code) {
    std::vector<uint8_t> buffer(4096);
    for (;;) {
      uint32_t size = uint32_t(buffer.size());
      const int32_t r = api().GetDevicePropValue(device_, code, buffer.data(), &size, 0);
      if (r == kBufferTooSmall && buffer.size() < (1u << 24)) {
        buffer.resize(buffer.size() * 4);
        continue;
      }
      if (r != kOk) return Error(r, "GetDevicePropValue " + detail::Hex(code));
      buffer.resize(size);
      return buffer;
    }
  }

  /// Sets a property: its descriptor first (GetDevicePropDesc), then SetDevicePropValue.
  /// @param code The property. @param value The value.
  /// @return The result: kBadArgument naming what the descriptor allows for a read-only property,
  /// a value of another type or one it does not list; the camera's response code when it refuses.
  Result<void> SetProperty(uint16_t code, const PropertyValue& value) {
    // The camera's answer to a value it does not take names nothing; its descriptor does.
    auto desc = Property(code);
    if (!desc) return desc.error();
    if (auto refused = Refusal(*desc, value)) return *refused;
    return SetPropertyUnchecked(code, value);
  }

  /// Sets a property without consulting its descriptor: for a camera that takes values its
  /// descriptor leaves out, or to see its own refusal. @param code The property.
  /// @param value The value. @return The result (the camera's response code when it refuses).
  Result<void> SetPropertyUnchecked(uint16_t code, const PropertyValue& value) {
    const std::vector<uint8_t> native = value.Native();
    if (native.empty()) return Error(kBadArgument, "a value of unknown type");
    return Check(api().SetDevicePropValue(device_, code, native.data()),
                 "SetDevicePropValue " + detail::Hex(code));
  }

  /// Sets an integer property, of the type its descriptor gives (GetDevicePropDesc first).
  /// @param code The property. @param value The value. @return The result.
  Result<void> SetProperty(uint16_t code, int64_t value) {
    auto desc = Property(code);
    if (!desc) return desc.error();
    if (desc->current.isString() || desc->current.isArray())
      return Error(kBadArgument, "property " + detail::Hex(code) + " takes no number");
    const PropertyValue typed = PropertyValue::Integer(desc->dataType, value);
    if (auto refused = Refusal(*desc, typed)) return *refused;
    return SetPropertyUnchecked(code, typed);
  }

  /// Sets a string property. @param code The property. @param value UTF-8 text. @return The result.
  Result<void> SetProperty(uint16_t code, std::string value) {
    return SetProperty(code, PropertyValue::String(std::move(value)));
  }

 private:
  friend class Library;
  Session(std::shared_ptr<detail::Module> module, std::unique_ptr<EventHandler> handler,
          std::shared_ptr<EventQueue> queue, uint32_t device)
      : module_(std::move(module)), handler_(std::move(handler)), queue_(std::move(queue)), device_(device) {}

  // A session that would not close may still raise events until the library's
  // unload closes it, so its handler is left alive rather than freed under it.
  void Release() noexcept {
    if (device_ != 0 && !Close()) (void)handler_.release();
    device_ = 0;
  }
  static bool Cancelled(const TransferOptions& options) {
    return options.cancel != nullptr && options.cancel->IsCancelled();
  }
  // Whether a chunked read past the size ObjectInfo gave still finds data: a
  // camera answering so holds more than it said, and the copy is cut.
  bool HoldsMoreThan(const ObjectInfo& object) {
    bool more = false;
    detail::Callbacks cb;
    cb.item = [&more](std::span<const uint8_t> data) -> int32_t {
      more = more || !data.empty();
      return kOk;
    };
    const int32_t r = api().ReadObjectRange(device_, object.handle, object.size(), 1, cb.Record());
    return r == kOk && more;
  }
  // The system's reason for a local failure: a missing folder named as such.
  static std::string LocalReason(const std::filesystem::path& file, int error) {
    std::error_code ec;
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
      return "the folder " + folder.string() + " does not exist";
    return error != 0 ? std::generic_category().message(error) : "the system gave no reason";
  }
  static std::string Allowed(const PropertyDesc& desc) {
    if (desc.form == 1) {
      return "from " + desc.minimum.ToString() + " to " + desc.maximum.ToString() +
             (desc.step.integer > 1 ? " in steps of " + desc.step.ToString() : std::string());
    }
    std::string list;
    for (size_t i = 0; i < desc.values.size() && i < 32; ++i) list += (i ? ", " : "") + desc.values[i].ToString();
    if (desc.values.size() > 32) list += ", ... (" + std::to_string(desc.values.size()) + " in all)";
    return "one of " + list;
  }
  static std::optional<Error> Refusal(const PropertyDesc& desc, const PropertyValue& value) {
    const std::string what = "property " + detail::Hex(desc.code);
    if (!desc.settable) return Error(kBadArgument, what + " is read-only");
    if (value.dataType != desc.dataType) {
      return Error(kBadArgument, what + " takes data type " + detail::Hex(desc.dataType) + ", not " +
                                     detail::Hex(value.dataType));
    }
    if (!desc.allows(value)) return Error(kBadArgument, what + " takes " + Allowed(desc) + ", not " + value.ToString());
    return std::nullopt;
  }
  static void WatchProgress(detail::Callbacks& cb, const TransferOptions& options) {
    if (!options.progress && options.cancel == nullptr) return;
    cb.progressMode = 3;
    cb.progress = [&options](uint32_t percent) -> int32_t {
      if (Cancelled(options)) return kCancelled;
      if (options.progress && !options.progress(percent)) return kCancelled;
      return kOk;
    };
  }
  template <typename Call>
  Result<std::vector<uint32_t>> IdList(Call call, const char* what) {
    std::vector<uint32_t> ids;
    detail::Callbacks cb;
    cb.item = [&ids](std::span<const uint8_t> data) -> int32_t {
      const auto item = detail::Item::Parse(data);
      if (!item || item->elementSize != 4) return kLockOrData;
      for (uint32_t i = 0; i < item->count; ++i) ids.push_back(uint32_t(item->Unsigned(i)));
      return kOk;
    };
    const int32_t r = call(cb.Record());
    cb.Rethrow();
    if (r != kOk) return Error(r, what);
    return ids;
  }

  std::shared_ptr<detail::Module> module_;
  std::unique_ptr<EventHandler> handler_;
  std::shared_ptr<EventQueue> queue_;
  uint32_t device_ = 0;
};

inline Result<ObjectInfo> ObjectRange::iterator::operator*() const {
  return range_->session_->GetObjectInfo(range_->handles_[at_]);
}

/**
 * The loaded library (kept loaded while this or any Session from it lives) and its object.
 * Copies share the one loaded library.
 */
class Library {
 public:
  /// The library's file name in its folder.
#ifdef _WIN32
  static constexpr const char* kFileName = "ptpclass.dll";
#else
  static constexpr const char* kFileName = "libptpclass.so";
#endif

  /**
   * The folder an application loads the library from by rules of its own: @p chosen when not empty
   * (a command-line option, say); else the environment variable @p variable when it is set and not
   * empty; else the first of @p besideExecutable (folders relative to the running executable's, such
   * as the build tree's "../lib" and the installed "../lib/ptpclass") that holds the library; else
   * the first of them, for the loader to name in its message.
   * @param chosen A folder, or empty. @param variable An environment variable's name, or null.
   * @param besideExecutable Relative folders in the order they are tried; may be empty.
   * @return The folder; DefaultDirectory() when no rule gives one.
   */
  static std::filesystem::path FindDirectory(const std::filesystem::path& chosen, const char* variable,
                                             std::initializer_list<std::filesystem::path> besideExecutable) {
    if (!chosen.empty()) return chosen;
    if (variable != nullptr) {
      if (const char* env = std::getenv(variable); env != nullptr && *env != '\0') return env;
    }
    if (besideExecutable.size() == 0) return DefaultDirectory();
    const std::filesystem::path self = detail::ExecutableDirectory();
    for (const std::filesystem::path& relative : besideExecutable) {
      std::error_code ec;
      if (std::filesystem::exists(self / relative / kFileName, ec)) return self / relative;
    }
    return self / *besideExecutable.begin();
  }

  /**
   * Where Load() looks by default: $PTPCLASS_LIBRARY_DIR; else the folder that the build gave as
   * PTPCLASS_MODULE_DIR (the CMake package and the pkg-config file define it as the installed
   * lib/ptpclass); else ../lib/ptpclass beside the executable.
   * @return The folder.
   */
  static std::filesystem::path DefaultDirectory() {
    if (const char* env = std::getenv("PTPCLASS_LIBRARY_DIR"); env != nullptr && *env != '\0') return env;
#ifdef PTPCLASS_MODULE_DIR
    return detail::Unquoted(PTPCLASS_SDK_SPELLING(PTPCLASS_MODULE_DIR));
#else
    return detail::ExecutableDirectory() / ".." / "lib" / "ptpclass";
#endif
  }

  /**
   * Loads the library from a folder (with its companions beside it) and takes its object.
   * @param directory The folder holding libptpclass.so (ptpclass.dll).
   * @return The library; kLoadFailed with the loader's message when it cannot be loaded.
   */
  static Result<Library> Load(const std::filesystem::path& directory = DefaultDirectory()) {
    auto module = std::make_shared<detail::Module>();
#ifdef _WIN32
    const std::filesystem::path file = directory / kFileName;
    module->handle = LoadLibraryW(file.c_str());
    if (module->handle == nullptr) return Error(kLoadFailed, "cannot load " + file.string());
    // Through void(*)(): FARPROC has another signature than the factory.
    auto factory = reinterpret_cast<CPTPClass* (*)()>(reinterpret_cast<void (*)()>(
        GetProcAddress(static_cast<HMODULE>(module->handle), "pGet_qxCPTPClass")));
#else
    const std::filesystem::path file = directory / kFileName;
    module->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr) {
      const char* why = dlerror();
      return Error(kLoadFailed, "cannot load " + file.string() + (why ? std::string(" (") + why + ")" : ""));
    }
    auto factory = reinterpret_cast<CPTPClass* (*)()>(dlsym(module->handle, "pGet_qxCPTPClass"));
#endif
    if (factory == nullptr) return Error(kLoadFailed, file.string() + " lacks pGet_qxCPTPClass");
    module->api = factory();
    if (module->api == nullptr) return Error(kLoadFailed, file.string() + " gave no object");
    return Library(std::move(module));
  }

  /// @return The interface, for the operations this class has no member for.
  CPTPClass& api() const noexcept { return *module_->api; }

  /// The attached cameras: GetCameraModels. @return The cameras.
  Result<std::vector<Camera>> Cameras() const {
    std::vector<Camera> cameras;
    detail::Callbacks cb;
    cb.item = [&cameras](std::span<const uint8_t> data) -> int32_t {
      if (data.size() < sizeof(ItemRecord) + sizeof(CameraModelEntry)) return kLockOrData;
      Camera camera;
      std::memcpy(&camera.entry, data.data() + sizeof(ItemRecord), sizeof camera.entry);
      cameras.push_back(camera);
      return kOk;
    };
    uint32_t count = 0;
    const int32_t r = api().GetCameraModels(&count, cb.Record());
    cb.Rethrow();
    if (r != kOk) return Error(r, "GetCameraModels");
    return cameras;
  }

  /**
   * Opens a session: OpenSession.
   * @param camera A camera from Cameras().
   * @param events Called for each camera event on the transport's thread; may be empty.
   * @return The session.
   */
  Result<Session> Open(const Camera& camera, EventHandler events = {}) const {
    auto handler = std::make_unique<EventHandler>(std::move(events));
    uint32_t device = 0;
    const int32_t r = api().OpenSession(&camera.entry, &detail::EventTrampoline,
                                        reinterpret_cast<uintptr_t>(handler.get()), &device, 0);
    if (r != kOk) {
      // A failed release after the open leaves the session open: close it again, and keep the
      // handler if even that fails, since events may still come.
      if (device != 0 && api().CloseSession(device) != kOk) (void)handler.release();
      if (r == kBadArgument || r == kTransportNoSuchCamera) return Error(r, NotAttached(camera.name()));
      return Error(r, "OpenSession " + camera.name());
    }
    return Session(module_, std::move(handler), nullptr, device);
  }

  /**
   * Opens a session whose events wait in a queue of its own, reached through Session::events().
   * The queue lives as long as anything may still deliver to it, also past a close that failed;
   * each session of several open at once has its own.
   * @param camera A camera from Cameras(). @param capacity The most events kept.
   * @return The session.
   */
  Result<Session> OpenQueued(const Camera& camera, size_t capacity = 4096) const {
    auto queue = std::make_shared<EventQueue>(capacity);
    auto session = Open(camera, [queue](const Event& e) { queue->Push(e); });
    if (!session) return session.error();
    session->queue_ = std::move(queue);
    return session;
  }

  /**
   * What to tell someone who asked for a camera that is not there: its name, the cameras that
   * are attached, and how to reach the virtual camera.
   * @param wanted The name asked for, empty for any. @return The message.
   */
  std::string NotAttached(const std::string& wanted) const {
    std::string text = wanted.empty() ? "OpenSession: no camera is attached"
                                      : "OpenSession: no camera \"" + wanted + "\" is attached";
    auto cameras = Cameras();
    std::string names;
    if (cameras) {
      for (const Camera& c : *cameras) names += (names.empty() ? "" : ", ") + ("\"" + c.name() + "\"");
    }
    if (!wanted.empty()) text += names.empty() ? "; none is attached" : "; attached: " + names;
    return text + " (PTPCLASS_VIRTUAL_CAMERA=1 adds the virtual camera)";
  }

 private:
  explicit Library(std::shared_ptr<detail::Module> module) : module_(std::move(module)) {}
  std::shared_ptr<detail::Module> module_;
};

}  // namespace ptpclass::sdk
