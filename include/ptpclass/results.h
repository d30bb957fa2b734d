// Every result code a call can return and every event flag, each with its
// script identifier and its words, in one table that the library, the
// transport, the C++ wrapper, ptpctl, the Python module and the docs read.
#pragma once

/**
 * @file results.h
 * @brief The results table: code, identifier and words of every result and event flag.
 *
 * A result is the library's own (0–100), the built-in transport's (0x10001–0x1000E), a PTP
 * response code the transport passes on (0x2001–0x2FFF, vendor codes from 0xA000), or a code
 * that an application's callback stored to stop an operation (the wrapper's and ptpctl's,
 * 0x7F000001–0x7F000004). The ranges never meet, so a code names its cause without doubt.
 * Usable from C++17.
 */

#include <cstdint>
#include <cstdio>
#include <string>

#include "ptpclass/records.h"

namespace ptpclass {

/// @name The built-in transport's own results
/// @{
inline constexpr int32_t kTransportNoSession = 0x10001;      ///< the handle names no open session
inline constexpr int32_t kTransportBadArgument = 0x10002;    ///< null pointer, short block, bad phase
inline constexpr int32_t kTransportDataTooLarge = 0x10003;   ///< data phase above the response capacity
inline constexpr int32_t kTransportLinkFailure = 0x10004;    ///< link not made, or failed mid-transfer
inline constexpr int32_t kTransportNoMemory = 0x10005;       ///< out of memory
inline constexpr int32_t kTransportNoSuchCamera = 0x10006;   ///< the entry matches no listed camera
inline constexpr int32_t kTransportNotSupported = 0x10007;   ///< unknown setting id or selector
inline constexpr int32_t kTransportBufferTooSmall = 0x10008; ///< the caller's buffer cannot hold the data
inline constexpr int32_t kTransportNothingCaptured = 0x10009;///< released data asked for before a release
inline constexpr int32_t kTransportFileError = 0x1000A;      ///< a host file to upload could not be read
inline constexpr int32_t kTransportCameraBusy = 0x1000B;     ///< a network camera serves another initiator
inline constexpr int32_t kTransportCameraRefused = 0x1000C;  ///< a network camera refused us
inline constexpr int32_t kTransportNoAnswer = 0x1000D;       ///< nothing answers at the camera's address
inline constexpr int32_t kTransportUsbUnavailable = 0x1000E; ///< USB asked for where none is reached
/// @}

/// @name Codes an application's callback stores to stop an operation (the wrapper and ptpctl)
/// @{
inline constexpr int32_t kCancelled = 0x7F000001;         ///< a cancel token fired or progress said stop
inline constexpr int32_t kLocalWriteFailed = 0x7F000002;  ///< writing a download's file or stream failed
inline constexpr int32_t kLocalReadFailed = 0x7F000003;   ///< reading an upload's file failed
inline constexpr int32_t kCallbackFailed = 0x7F000004;    ///< a callable of the application failed
inline constexpr int32_t kNoNewObject = 0x7F000005;       ///< a capture was taken but no new file was found
inline constexpr int32_t kCameraGone = 0x7F000006;        ///< the camera stopped answering and did not come back
/// @}

/// @name Event flags (TransportEventFn's @c flags)
/// @{
inline constexpr uint32_t kEventFromCamera = 0x00010000;          ///< a camera event; its code in the low 16 bits
inline constexpr uint32_t kEventReleasesParkedLock = 0x00040000;  ///< a chunked read ended; its lock is released
/// @}

/// What a row of the table is.
enum class ResultKind : uint8_t {
  kLibrary,       ///< the library's own result
  kTransport,     ///< the built-in transport's own result
  kPtpResponse,   ///< a PTP response code the camera answered with
  kCallbackStop,  ///< stored by an application's callback (wrapper, ptpctl)
  kEventFlag,     ///< an event flag bit, not a result
};

/// One row: the code, its identifier for scripts (unique) and its words.
struct ResultEntry {
  int32_t code;            ///< the result code (an event flag's bit)
  ResultKind kind;         ///< what the code is
  const char* identifier;  ///< lower-case, for scripts: ptpctl's --json "name", the wrapper's ResultName
  const char* words;       ///< a reader's description; for a PTP response, its name
};

/// The table, in order of code within each kind.
inline constexpr ResultEntry kResultTable[] = {
    {kOk, ResultKind::kLibrary, "ok", "success"},
    {kLockOrData, ResultKind::kLibrary, "lock_or_data",
     "the camera is busy or answered too little (device lock not obtained or released, or too "
     "little data came back)"},
    {kNoMemory, ResultKind::kLibrary, "no_memory", "the library ran out of memory"},
    {kNotLoaded, ResultKind::kLibrary, "not_loaded",
     "the library cannot do this: the transport or camera-data function it needs is not loaded"},
    {kLoadFailed, ResultKind::kLibrary, "load_failed",
     "a companion library (the transport or the camera data) failed to load"},
    {kBadArgument, ResultKind::kLibrary, "bad_argument", "bad argument, or no open session for the camera"},
    {kEmptyLockHandle, ResultKind::kLibrary, "empty_lock_handle", "internal lock error (empty lock handle)"},
    {kBufferTooSmall, ResultKind::kLibrary, "buffer_too_small", "the value is larger than the buffer given for it"},

    {kTransportNoSession, ResultKind::kTransport, "transport_no_session",
     "the transport has no open session for this camera"},
    {kTransportBadArgument, ResultKind::kTransport, "transport_bad_argument",
     "the transport refused the request (bad argument)"},
    {kTransportDataTooLarge, ResultKind::kTransport, "transport_data_too_large",
     "the camera sent more data than the request allows"},
    {kTransportLinkFailure, ResultKind::kTransport, "transport_link_failure",
     "the connection to the camera could not be made or failed mid-transfer"},
    {kTransportNoMemory, ResultKind::kTransport, "transport_no_memory", "the transport ran out of memory"},
    {kTransportNoSuchCamera, ResultKind::kTransport, "transport_no_such_camera", "the camera is no longer attached"},
    {kTransportNotSupported, ResultKind::kTransport, "transport_not_supported",
     "the transport does not support this request"},
    {kTransportBufferTooSmall, ResultKind::kTransport, "transport_buffer_too_small",
     "the buffer given is too small for the data"},
    {kTransportNothingCaptured, ResultKind::kTransport, "transport_nothing_captured", "nothing has been captured yet"},
    {kTransportFileError, ResultKind::kTransport, "transport_file_error", "the transport could not read the host file"},
    {kTransportCameraBusy, ResultKind::kTransport, "camera_busy", "the camera is busy with another program"},
    {kTransportCameraRefused, ResultKind::kTransport, "camera_refused", "the camera refused the connection"},
    {kTransportNoAnswer, ResultKind::kTransport, "no_camera_answers", "no camera answers"},
    {kTransportUsbUnavailable, ResultKind::kTransport, "usb_unavailable",
     "USB cameras cannot be reached on this system; use the virtual camera or PTP/IP"},

    // A PTP response's identifier is its code, so naming one more never renames it.
    {0x2001, ResultKind::kPtpResponse, "ptp_0x2001", "OK"},
    {0x2002, ResultKind::kPtpResponse, "ptp_0x2002", "general error"},
    {0x2003, ResultKind::kPtpResponse, "ptp_0x2003", "session not open"},
    {0x2004, ResultKind::kPtpResponse, "ptp_0x2004", "invalid transaction ID"},
    {0x2005, ResultKind::kPtpResponse, "ptp_0x2005", "operation not supported"},
    {0x2006, ResultKind::kPtpResponse, "ptp_0x2006", "parameter not supported"},
    {0x2007, ResultKind::kPtpResponse, "ptp_0x2007", "incomplete transfer"},
    {0x2008, ResultKind::kPtpResponse, "ptp_0x2008", "invalid storage ID"},
    {0x2009, ResultKind::kPtpResponse, "ptp_0x2009", "invalid object handle"},
    {0x200A, ResultKind::kPtpResponse, "ptp_0x200A", "device property not supported"},
    {0x200B, ResultKind::kPtpResponse, "ptp_0x200B", "invalid object format code"},
    {0x200C, ResultKind::kPtpResponse, "ptp_0x200C", "store full"},
    {0x200D, ResultKind::kPtpResponse, "ptp_0x200D", "object write-protected"},
    {0x200E, ResultKind::kPtpResponse, "ptp_0x200E", "store read-only"},
    {0x200F, ResultKind::kPtpResponse, "ptp_0x200F", "access denied"},
    {0x2010, ResultKind::kPtpResponse, "ptp_0x2010", "no thumbnail present"},
    {0x2011, ResultKind::kPtpResponse, "ptp_0x2011", "self test failed"},
    {0x2012, ResultKind::kPtpResponse, "ptp_0x2012", "partial deletion"},
    {0x2013, ResultKind::kPtpResponse, "ptp_0x2013", "store not available"},
    {0x2014, ResultKind::kPtpResponse, "ptp_0x2014", "selecting objects by format is not supported"},
    {0x2015, ResultKind::kPtpResponse, "ptp_0x2015", "no valid object info"},
    {0x2016, ResultKind::kPtpResponse, "ptp_0x2016", "invalid code format"},
    {0x2017, ResultKind::kPtpResponse, "ptp_0x2017", "unknown vendor code"},
    {0x2018, ResultKind::kPtpResponse, "ptp_0x2018", "capture already terminated"},
    {0x2019, ResultKind::kPtpResponse, "ptp_0x2019", "device busy"},
    {0x201A, ResultKind::kPtpResponse, "ptp_0x201A", "invalid parent object"},
    {0x201B, ResultKind::kPtpResponse, "ptp_0x201B", "invalid device property format"},
    {0x201C, ResultKind::kPtpResponse, "ptp_0x201C", "invalid device property value"},
    {0x201D, ResultKind::kPtpResponse, "ptp_0x201D", "invalid parameter"},
    {0x201E, ResultKind::kPtpResponse, "ptp_0x201E", "session already open"},
    {0x201F, ResultKind::kPtpResponse, "ptp_0x201F", "transaction cancelled"},
    {0x2020, ResultKind::kPtpResponse, "ptp_0x2020", "choosing a destination is not supported"},

    {kCancelled, ResultKind::kCallbackStop, "cancelled", "cancelled"},
    {kLocalWriteFailed, ResultKind::kCallbackStop, "local_write_failed", "writing the local file or stream failed"},
    {kLocalReadFailed, ResultKind::kCallbackStop, "local_read_failed", "reading the local file failed"},
    {kCallbackFailed, ResultKind::kCallbackStop, "internal_error",
     "the application failed while handling the camera's data"},
    {kNoNewObject, ResultKind::kCallbackStop, "no_new_object",
     "the camera took the picture but no new file was found on it"},
    {kCameraGone, ResultKind::kCallbackStop, "camera_gone",
     "the camera stopped answering; switch it off and on"},

    {int32_t(kEventFromCamera), ResultKind::kEventFlag, "event_from_camera",
     "a camera event; its PTP event code is in the low 16 bits"},
    {int32_t(kEventReleasesParkedLock), ResultKind::kEventFlag, "event_releases_chunked_read",
     "the camera ended a chunked read; the lock it held is released"},
};

/**
 * The row of a result code.
 * @param code A result code (event flags are not results and are never found).
 * @return The row, or nullptr for a code the table does not name.
 */
constexpr const ResultEntry* FindResult(int32_t code) {
  for (const ResultEntry& entry : kResultTable)
    if (entry.code == code && entry.kind != ResultKind::kEventFlag) return &entry;
  return nullptr;
}

/**
 * Whether a result is a PTP response code the camera answered with, named or not.
 * @param code A result code.
 * @return True for standard (0x2000–0x2FFF) and vendor (0xA000–0xAFFF) response codes.
 */
constexpr bool IsPtpResponse(int32_t code) {
  return (code >= 0x2000 && code <= 0x2FFF) || (code >= 0xA000 && code <= 0xAFFF);
}

/// Text helpers of ResultName, ResultTag and ResultMessage.
namespace result_text {
/// @param value A code. @param digits At least this many hex digits. @return "0x" and the digits.
inline std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, unsigned(value));
  return text;
}
}  // namespace result_text

/**
 * A short identifier for a result code, for scripts: "ok", "bad_argument", "ptp_0x2009",
 * "cancelled", ...; "ptp_0x2ABC" for any PTP response, "result_<n>" for a code the table does not
 * name.
 * @param code A result code.
 * @return The identifier.
 */
inline std::string ResultName(int32_t code) {
  if (const ResultEntry* n = FindResult(code)) return n->identifier;
  if (IsPtpResponse(code)) return "ptp_" + result_text::Hex(uint32_t(code), 4);
  return "result_" + std::to_string(code);
}

/**
 * Where a result came from and its code, as ResultMessage ends: "PTP 0x2009",
 * "transport 0x10004", "result 96".
 * @param code A result code.
 * @return The tag, without brackets.
 */
inline std::string ResultTag(int32_t code) {
  if (IsPtpResponse(code)) return "PTP " + result_text::Hex(uint32_t(code), 4);
  const ResultEntry* n = FindResult(code);
  if (n && n->kind == ResultKind::kTransport) return "transport " + result_text::Hex(uint32_t(code), 5);
  if (n && n->kind == ResultKind::kCallbackStop) return "result " + result_text::Hex(uint32_t(code), 8);
  return "result " + std::to_string(code);
}

/**
 * The result in words with its tag: "the camera answered: invalid object handle [PTP 0x2009]",
 * "bad argument, or no open session for the camera [result 96]".
 * @param code A result code.
 * @return The description; "success" for 0.
 */
inline std::string ResultMessage(int32_t code) {
  if (code == kOk) return "success";
  const ResultEntry* n = FindResult(code);
  if (code >= 0xA000 && IsPtpResponse(code) && !n)
    return "the camera answered with vendor response " + result_text::Hex(uint32_t(code), 4);
  if (IsPtpResponse(code))
    return std::string("the camera answered: ") + (n ? n->words : "unknown response") + " [" + ResultTag(code) + "]";
  if (!n) return "unknown result " + std::to_string(code) + " (" + result_text::Hex(uint32_t(code), 8) + ")";
  return std::string(n->words) + " [" + ResultTag(code) + "]";
}

}  // namespace ptpclass
