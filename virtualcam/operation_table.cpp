// Opcode -> handler. DeviceInfo's OperationsSupported is this table, so the
// camera lists exactly what it answers.
#include "camera_state.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

Answer SessionHandledByDispatch(CameraState&, const OperationRequest&, DataSource*) {
  return Respond(rc::kGeneralError);  // never reached: Dispatch answers these
}

}  // namespace

std::vector<uint16_t> VendorOperationCodes() {
  std::vector<uint16_t> codes;
  for (const OperationEntry& e : OperationTable())
    if (e.code >= 0x9000) codes.push_back(e.code);
  return codes;
}

const std::vector<OperationEntry>& OperationTable() {
  // Never destroyed: a camera may still answer while the process exits.
  static const std::vector<OperationEntry>& table = *[] {
    auto* t = new std::vector<OperationEntry>{
        {op::kGetDeviceInfo, HandleGetDeviceInfo},
        {op::kOpenSession, SessionHandledByDispatch},
        {op::kCloseSession, SessionHandledByDispatch},
        {op::kGetStorageIDs, HandleGetStorageIDs},
        {op::kGetStorageInfo, HandleGetStorageInfo},
        {op::kGetNumObjects, HandleGetNumObjects},
        {op::kGetObjectHandles, HandleGetObjectHandles},
        {op::kGetObjectInfo, HandleGetObjectInfo},
        {op::kGetObject, HandleGetObject},
        {op::kGetThumb, HandleGetThumb},
        {op::kDeleteObject, HandleDeleteObject},
        {op::kSendObjectInfo, HandleSendObjectInfo},
        {op::kSendObject, HandleSendObject},
        {op::kInitiateCapture, HandleInitiateCapture},
        {op::kFormatStore, HandleFormatStore},
        {op::kSetObjectProtection, HandleSetObjectProtection},
        {op::kGetDevicePropDesc, HandleGetDevicePropDesc},
        {op::kGetDevicePropValue, HandleGetDevicePropValue},
        {op::kSetDevicePropValue, HandleSetDevicePropValue},
        {op::kResetDevicePropValue, HandleResetDevicePropValue},
        {op::kGetPartialObject, HandleGetPartialObject},
    };
    // The vendor block the library issues: 0x9001-0x9023 with its gaps, and
    // 0x9A01-0x9A19. Chunked transfers have handlers of their own.
    for (uint16_t code = 0x9001; code <= 0x9023; ++code) {
      bool gap = (code > 0x9003 && code < 0x9006) || code == 0x9007 ||
                 (code > 0x9015 && code < 0x9018) || code == 0x9016;
      if (gap) continue;
      Handler h = code == op::kWriteObjectChunk  ? HandleWriteObjectChunk
                  : code == op::kReadObjectChunk ? HandleReadObjectChunk
                                                 : HandleVendor;
      t->push_back({code, h});
    }
    for (uint16_t code = 0x9A01; code <= 0x9A19; ++code) t->push_back({code, HandleVendor});
    return t;
  }();
  return table;
}

const std::vector<uint16_t>& SupportedEvents() {
  static const std::vector<uint16_t>& events = *new std::vector<uint16_t>{
      ev::kCancelTransaction, ev::kObjectAdded,         ev::kObjectRemoved,
      ev::kDevicePropChanged, ev::kObjectInfoChanged,   ev::kStorageInfoChanged,
      ev::kCaptureComplete};
  return events;
}

}  // namespace virtualcam
