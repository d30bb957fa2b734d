#include "text/result_names.h"

#include <cstdio>

namespace ptpctl {
namespace {

struct Named {
  int32_t code;
  const char* id;
  const char* words;
};

constexpr Named kLibraryResults[] = {
    {2, "lock_or_data",
     "the camera is busy or answered too little (device lock not obtained or released, "
     "or too little data came back)"},
    {3, "no_memory", "the library ran out of memory"},
    {7, "not_loaded",
     "the library cannot do this: the transport or camera-data function it needs is not loaded"},
    {10, "load_failed", "a companion library (Brelm.so or Varlisk.so) failed to load"},
    {96, "bad_argument", "bad argument or no open session for the camera"},
    {97, "empty_lock_handle", "internal lock error (empty lock handle)"},
    {100, "buffer_too_small", "the value is larger than the buffer given for it"},
    {kCancelledByUser, "cancelled", "cancelled by the user"},
    {kLocalWriteFailed, "local_write_failed", "writing the local file failed"},
    {kLocalReadFailed, "local_read_failed", "reading the local file failed"},
    {kCallbackFailed, "internal_error", "ptpctl failed while handling the camera's data"},
};

// What the built-in transport reports for its own failures.
constexpr Named kTransportResults[] = {
    {0x10001, "transport_no_session", "the transport has no open session for this camera"},
    {0x10002, "transport_bad_argument", "the transport refused the request (bad argument)"},
    {0x10003, "transport_data_too_large", "the camera sent more data than the request allows"},
    {0x10004, "transport_link_failure", "the connection to the camera failed mid-transfer"},
    {0x10005, "transport_no_memory", "the transport ran out of memory"},
    {0x10006, "transport_no_such_camera", "the camera is no longer attached"},
    {0x10007, "transport_not_supported", "the transport does not support this request"},
    {0x10008, "transport_buffer_too_small", "the transport's buffer is too small for the data"},
    {0x10009, "transport_nothing_captured", "nothing has been captured yet"},
    {0x1000A, "transport_file_error", "the transport could not read the host file"},
    {0x1000E, "usb_unavailable",
     "USB cameras cannot be reached on this system; use the virtual camera or PTP/IP"},
    {kCameraBusy, "camera_busy", "the camera is busy with another program"},
    {kCameraRefused, "camera_refused", "the camera refused the connection"},
    {kNoCameraAnswers, "no_camera_answers", "no camera answers"},
};

std::string& CameraAddress() {
  static std::string address;
  return address;
}

struct PtpName {
  uint16_t code;
  const char* words;
};

constexpr PtpName kPtpResponses[] = {
    {0x2001, "OK"},
    {0x2002, "general error"},
    {0x2003, "session not open"},
    {0x2004, "invalid transaction ID"},
    {0x2005, "operation not supported"},
    {0x2006, "parameter not supported"},
    {0x2007, "incomplete transfer"},
    {0x2008, "invalid storage ID"},
    {0x2009, "invalid object handle"},
    {0x200A, "device property not supported"},
    {0x200B, "invalid object format code"},
    {0x200C, "store full"},
    {0x200D, "object write-protected"},
    {0x200E, "store read-only"},
    {0x200F, "access denied"},
    {0x2010, "no thumbnail present"},
    {0x2011, "self test failed"},
    {0x2012, "partial deletion"},
    {0x2013, "store not available"},
    {0x2014, "selecting objects by format is not supported"},
    {0x2015, "no valid object info"},
    {0x2016, "invalid code format"},
    {0x2017, "unknown vendor code"},
    {0x2018, "capture already terminated"},
    {0x2019, "device busy"},
    {0x201A, "invalid parent object"},
    {0x201B, "invalid device property format"},
    {0x201C, "invalid device property value"},
    {0x201D, "invalid parameter"},
    {0x201E, "session already open"},
    {0x201F, "transaction cancelled"},
    {0x2020, "choosing a destination is not supported"},
};

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

void SetCameraAddress(const std::string& address) { CameraAddress() = address; }

std::string PtpResponseName(uint16_t code) {
  for (const PtpName& n : kPtpResponses)
    if (n.code == code) return n.words;
  return {};
}

std::string DescribeResult(int32_t result) {
  if (result == 0) return "success";
  for (const Named& n : kLibraryResults)
    if (n.code == result) return std::string(n.words) + " [result " + std::to_string(result) + "]";
  for (const Named& n : kTransportResults) {
    if (n.code != result) continue;
    std::string words = n.words;
    if (result == kNoCameraAnswers && !CameraAddress().empty()) {
      words += " at " + CameraAddress() + " (is it switched on, in PTP/IP mode and reachable?)";
    }
    return words + " [transport " + Hex(uint32_t(result), 5) + "]";
  }
  if (result >= 0x2000 && result <= 0x2FFF) {
    std::string name = PtpResponseName(uint16_t(result));
    if (name.empty()) name = "unknown response";
    return "the camera answered: " + name + " [PTP " + Hex(uint32_t(result), 4) + "]";
  }
  if (result >= 0xA000 && result <= 0xAFFF) {
    return "the camera answered with vendor response " + Hex(uint32_t(result), 4);
  }
  return "unknown result " + std::to_string(result) + " (" + Hex(uint32_t(result), 8) + ")";
}

std::string ResultIdentifier(int32_t result) {
  if (result == 0) return "ok";
  for (const Named& n : kLibraryResults)
    if (n.code == result) return n.id;
  for (const Named& n : kTransportResults)
    if (n.code == result) return n.id;
  if (result >= 0x2000 && result <= 0xAFFF) return "ptp_" + Hex(uint32_t(result), 4);
  return "result_" + std::to_string(result);
}

}  // namespace ptpctl
