// Listing, opening and closing cameras, and the transaction itself.
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "camera_directory.h"
#include "host/module_path.h"
#include "tracing_link.h"
#include "transport_api.h"
#include "transport_results.h"
#include "transport_session.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"
#include "usb_camera_source.h"

namespace brelm {
namespace {

// A model the library opens without reading its capability word.
constexpr uint32_t kModelTypeWithoutCapability = 1;

// Lists handed out stay readable until two enumerations later, which covers
// a caller that still walks the previous one.
struct CameraList {
  std::vector<std::unique_ptr<CameraModelEntry>> entries;
  std::vector<CameraModelEntry*> pointers;
};
// Never destroyed, like the session table: enumeration may run at exit.
std::mutex& listMutex = *new std::mutex;
std::deque<CameraList>& lists = *new std::deque<CameraList>;

uint32_t ReadU32Property(TransportSession& s, uint16_t code, uint32_t fallback) {
  uint8_t value[4] = {};
  LinkReply reply;
  if (RunOperation(s, ptpcore::op::kGetDevicePropValue, {code}, nullptr, 0, false, value, 4, &reply) != kOk ||
      reply.stored != 4) {
    return fallback;
  }
  return uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16 |
         uint32_t(value[3]) << 24;
}

void FillResponseHeader(PtpResponseBlock* response, const PtpCommandBlock& command,
                        const LinkReply& reply) {
  response->responseCode = reply.code;
  response->sessionId = command.sessionId;
  response->transactionId = command.transactionId;
  for (int i = 0; i < 5; ++i) response->params[i] = reply.params[i];
}

}  // namespace

int32_t GetCameraModels(uint32_t* count, CameraModelEntry*** entries) {
  if (!count || !entries) return kBadArgument;
  CameraList list;
  for (CameraDescriptor& d : ListCameras()) {
    list.entries.push_back(std::make_unique<CameraModelEntry>(d.entry));
    list.pointers.push_back(list.entries.back().get());
  }
  std::lock_guard<std::mutex> lock(listMutex);
  lists.push_back(std::move(list));
  while (lists.size() > 2) lists.pop_front();
  *count = uint32_t(lists.back().pointers.size());
  *entries = lists.back().pointers.empty() ? nullptr : lists.back().pointers.data();
  return kOk;
}

int32_t OpenSession(const CameraModelEntry* entry, ptpclass::TransportEventFn event,
                    void* context, uint32_t* deviceHandle) {
  if (!entry || !deviceHandle) return kBadArgument;
  CameraDescriptor camera;
  if (!FindCamera(*entry, &camera)) {
    return NamesUsbCamera(*entry) && !UsbReachable() ? kUsbUnavailable : kNoSuchCamera;
  }
  // Session threads run transport code until their sessions close.
  host::KeepLoaded(reinterpret_cast<const void*>(&OpenSession));
  auto session = std::make_shared<TransportSession>();
  session->callerMaySizeFixedBlock = entry->modelType == kModelTypeWithoutCapability;
  int32_t failure = kLinkFailure;
  session->link = camera.connect(&failure);
  if (!session->link) return failure;
  const std::string name(camera.entry.name, strnlen(camera.entry.name, sizeof camera.entry.name));
  session->link = TraceWhenAsked(std::move(session->link), name);
  session->wireSessionId = NextWireSessionId();
  session->events = std::make_unique<EventPump>(event, context);
  session->link->SetEventHandler(session->events->Sink());

  std::lock_guard<std::mutex> lock(session->mutex);
  LinkCommand open;
  open.code = ptpcore::op::kOpenSession;
  open.sessionId = session->wireSessionId;
  open.transactionId = 0;  // OpenSession carries transaction id 0
  open.params[0] = session->wireSessionId;
  open.paramCount = 1;
  LinkReply reply;
  int32_t result = session->link->Transact(open, nullptr, 0, &reply);
  if (result == kOk && reply.code != ptpcore::rc::kOK) result = reply.code;
  if (result != kOk) {
    session->events->Stop();
    return result;
  }
  session->maxReadSize = ReadU32Property(*session, 0xD02E, 1 << 20);
  session->maxWriteSize = ReadU32Property(*session, 0xD02F, 1 << 20);
  if (session->maxReadSize < 512) session->maxReadSize = 512;
  if (session->maxWriteSize < 512) session->maxWriteSize = 512;
  *deviceHandle = TransportSessionTable::Instance().Insert(session);
  return kOk;
}

int32_t CloseSession(uint32_t deviceHandle) {
  std::shared_ptr<TransportSession> session = TransportSessionTable::Instance().Remove(deviceHandle);
  if (!session) return kNoSuchSession;
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    LinkReply reply;
    // The handle is dead whatever the camera answers.
    RunOperation(*session, ptpcore::op::kCloseSession, {}, nullptr, 0, false, nullptr, 0, &reply);
    session->closed = true;
  }
  // Outside the mutex: an event function still running may call in and must
  // find the session closed rather than wait for us.
  session->events->Stop();
  return kOk;
}

int32_t SendCommand(uint32_t deviceHandle, PtpCommandBlock* command, uint32_t commandSize,
                    PtpResponseBlock* response, uint32_t responseCapacity, uint32_t* received) {
  if (received) *received = 0;
  if (!command || !response || !received || commandSize < ptpclass::kCommandHeaderSize ||
      responseCapacity < ptpclass::kResponseHeaderSize) {
    return kBadArgument;
  }
  PtpCommandBlock header;
  std::memcpy(&header, command, sizeof header);
  LinkReply reply;
  std::memset(response, 0, ptpclass::kResponseHeaderSize);
  FillResponseHeader(response, header, reply);
  if (header.paramCount > 5 || header.nextPhase < ptpclass::kPhaseRead ||
      header.nextPhase > ptpclass::kPhaseNone) {
    return kBadArgument;
  }
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession* session = l.session.get();

  // The caller's block carries the library's own session and transaction
  // ids, and its response carries them back unchanged; the camera gets ours.
  // The wire needs its own numbering: the library counts its sessions afresh
  // in every process and numbers a session's first operation 0, the id of
  // OpenSession (which this transport sends itself), a raw command may carry
  // any ids, and the transport runs transactions of its own between the
  // caller's (property reads at open, the extended functions, CloseSession).
  LinkCommand wire;
  wire.code = header.opcode;
  wire.sessionId = session->wireSessionId;
  wire.transactionId = session->TakeTransactionId();
  wire.paramCount = header.paramCount;
  for (uint32_t i = 0; i < header.paramCount; ++i) wire.params[i] = header.params[i];
  if (header.nextPhase == ptpclass::kPhaseWrite) {
    wire.hasOutData = true;
    wire.outData = reinterpret_cast<const uint8_t*>(command) + ptpclass::kCommandHeaderSize;
    wire.outSize = commandSize - ptpclass::kCommandHeaderSize;
  }
  uint8_t* inData = reinterpret_cast<uint8_t*>(response) + ptpclass::kResponseHeaderSize;
  size_t capacity = responseCapacity - ptpclass::kResponseHeaderSize;
  int32_t result = session->link->Transact(wire, inData, capacity, &reply);
  FillResponseHeader(response, header, reply);
  *received = uint32_t(ptpclass::kResponseHeaderSize + reply.stored);
  NoteCallerTransaction(*session, wire, result == kOk && reply.code == ptpcore::rc::kOK, inData, reply.stored);
  if (result != kOk) return result;
  if (reply.dataSize > capacity) return kDataTooLarge;
  if (reply.code != ptpcore::rc::kOK) return reply.code;
  return kOk;
}

int32_t GetObjectListStatus(uint32_t deviceHandle, uintptr_t value) {
  auto* count = reinterpret_cast<uint32_t*>(value);
  if (!count) return kBadArgument;
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession* session = l.session.get();
  LinkReply reply;
  int32_t result = RunOperation(*session, ptpcore::op::kGetNumObjects, {0xFFFFFFFF, 0, 0}, nullptr, 0, false,
                                nullptr, 0, &reply);
  if (result == kOk) *count = reply.params[0];
  return result;
}

int32_t RebuildObjectList(uint32_t deviceHandle, uintptr_t value) {
  LockedTransportSession l = LockSession(deviceHandle);
  if (l.result != kOk) return l.result;
  TransportSession* session = l.session.get();
  LinkReply reply;
  int32_t result = RunOperation(*session, ptpcore::op::kRescanStorages, {}, nullptr, 0, false, nullptr, 0, &reply);
  if (result != kOk || !value) return result;
  result = RunOperation(*session, ptpcore::op::kGetNumObjects, {0xFFFFFFFF, 0, 0}, nullptr, 0, false, nullptr,
                        0, &reply);
  if (result == kOk) *reinterpret_cast<uint32_t*>(value) = reply.params[0];
  return result;
}

}  // namespace brelm
