// Moving object data: whole objects, ranges, thumbnails, uploads, and the
// vendor's chunked reads (0x901B) and writes (0x9019).
#include <algorithm>

#include "camera_state.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

constexpr size_t kObjectInfoLimit = 64 * 1024;
constexpr size_t kWritePiece = 256 * 1024;

StoredObject* FindFile(CameraState& s, uint32_t handle, uint16_t* refusal) {
  StoredObject* o = s.store.Find(handle);
  if (!o) {
    *refusal = rc::kInvalidObjectHandle;
    return nullptr;
  }
  if (o->isFolder) {
    *refusal = rc::kInvalidObjectFormatCode;
    return nullptr;
  }
  // Another process may have changed the file since the scan.
  StorageEntry now;
  Storage* storage = s.store.FindStorage(o->storageId);
  if (storage && storage->backend->Stat(o->path, &now) && !now.isFolder) {
    if (now.size != o->size || now.modified != o->modified) o->detailsKnown = false;
    o->size = now.size;
    o->modified = now.modified;
  }
  return o;
}

std::unique_ptr<DataProducer> OpenRange(CameraState& s, const StoredObject& o, uint64_t offset,
                                        uint64_t length) {
  Storage* storage = s.store.FindStorage(o.storageId);
  return storage ? storage->backend->OpenRange(o.path, offset, length) : nullptr;
}

// Moves the incoming data into the pending upload, in pieces.
uint16_t AppendIncoming(CameraState& s, DataSource* incoming) {
  if (!incoming) return rc::kOK;
  PendingUpload& u = s.upload;
  if (incoming->Remaining() > u.announcedSize - u.writer->written()) {
    return rc::kIncompleteTransfer;  // more than SendObjectInfo announced
  }
  std::vector<uint8_t> piece(size_t(std::min<uint64_t>(kWritePiece, incoming->Remaining())));
  while (incoming->Remaining() > 0) {
    size_t n = incoming->Read(piece.data(), piece.size());
    if (n == 0) return rc::kIncompleteTransfer;
    if (!u.writer->Write(piece.data(), n)) return rc::kStoreFull;
  }
  return rc::kOK;
}

uint16_t FinishUpload(CameraState& s) {
  PendingUpload& u = s.upload;
  Storage* storage = s.store.FindStorage(u.storageId);
  StoredObject* parent = u.parent ? s.store.Find(u.parent) : nullptr;
  if (!storage || (u.parent && !parent)) return rc::kInvalidParentObject;
  std::string folder = parent ? parent->path : std::string();
  std::string finalName;
  if (!u.writer->Commit(&finalName)) return rc::kStoreFull;
  StoredObject o = CommittedFile(*storage, u.parent, folder, finalName,
                                 u.format ? u.format : FormatFromName(finalName, false), u.announcedSize);
  o.handle = u.handle;
  if (u.protection == 1 && storage->backend->SetReadOnly(o.path, true)) o.readOnly = true;
  uint32_t handle = o.handle;
  s.store.Insert(std::move(o));
  s.upload = PendingUpload{};
  s.Raise(ev::kObjectAdded, handle);
  return rc::kOK;
}

uint16_t Fail(CameraState& s, uint16_t code) {
  DiscardUpload(s);
  return code;
}

}  // namespace

void DiscardUpload(CameraState& s) { s.upload = PendingUpload{}; }

void EndChunkedRead(CameraState& s, bool raiseCancel) {
  s.chunkedRead.object.reset();
  if (!s.chunkedRead.active) return;
  s.chunkedRead.active = false;
  if (raiseCancel) {
    uint32_t saved = s.currentTransaction;
    s.currentTransaction = s.chunkedRead.firstTransaction;
    s.Raise(ev::kCancelTransaction, s.chunkedRead.firstTransaction);
    s.currentTransaction = saved;
  }
}

Answer HandleGetObject(CameraState& s, const OperationRequest& r, DataSource*) {
  uint16_t refusal = 0;
  StoredObject* o = FindFile(s, r.params[0], &refusal);
  if (!o) return Respond(refusal);
  auto data = OpenRange(s, *o, 0, o->size);
  if (!data) return Respond(rc::kGeneralError);
  return RespondWithProducer(std::move(data));
}

Answer HandleGetThumb(CameraState& s, const OperationRequest& r, DataSource*) {
  uint16_t refusal = 0;
  StoredObject* o = FindFile(s, r.params[0], &refusal);
  if (!o) return Respond(refusal);
  s.store.EnsureImageDetails(o);
  if (o->thumb.empty()) return Respond(rc::kNoThumbnailPresent);
  return RespondWithData(o->thumb);
}

Answer HandleGetPartialObject(CameraState& s, const OperationRequest& r,
                              DataSource*) {
  uint16_t refusal = 0;
  StoredObject* o = FindFile(s, r.params[0], &refusal);
  if (!o) return Respond(refusal);
  uint64_t offset = r.params[1];
  if (offset > o->size) return Respond(rc::kInvalidParameter);
  uint32_t n = uint32_t(std::min<uint64_t>(r.params[2], o->size - offset));
  auto data = OpenRange(s, *o, offset, n);
  if (!data) return Respond(rc::kGeneralError);
  return RespondWithProducer(std::move(data), {n});
}

Answer HandleSendObjectInfo(CameraState& s, const OperationRequest& r,
                            DataSource* incoming) {
  uint32_t storageId = r.params[0] ? r.params[0] : s.DefaultStorageId();
  Storage* storage = s.store.FindStorage(storageId);
  if (!storage) return Respond(rc::kInvalidStorageID);
  uint32_t parent = r.params[1] == kRootParent ? 0 : r.params[1];
  StoredObject* folder = parent ? s.store.Find(parent) : nullptr;
  if (parent && (!folder || !folder->isFolder || folder->storageId != storageId)) {
    return Respond(rc::kInvalidParentObject);
  }
  std::vector<uint8_t> data;
  AnnouncedObject info;
  if (!ReadAllBounded(incoming, kObjectInfoLimit, &data) || !DecodeObjectInfo(data, &info)) {
    return Respond(rc::kInvalidParameter);
  }
  std::string name = SanitizeObjectName(info.filename);
  std::string folderPath = folder ? folder->path : std::string();
  DiscardUpload(s);
  if (info.format == fmt::kAssociation) {
    uint32_t handle = EnsureFolder(s, *storage, parent, name);
    if (!handle) return Respond(rc::kAccessDenied);
    return Respond(rc::kOK, {storageId, parent, handle});
  }
  if (info.size > storage->backend->FreeSpace()) return Respond(rc::kStoreFull);
  auto writer = storage->backend->Create(folderPath, name);
  if (!writer) return Respond(rc::kAccessDenied);
  PendingUpload& u = s.upload;
  u.active = true;
  u.storageId = storageId;
  u.parent = parent;
  u.handle = s.store.ReserveHandle();
  u.format = info.format;
  u.protection = info.protection;
  u.announcedSize = info.size;
  u.writer = std::move(writer);
  return Respond(rc::kOK, {storageId, parent, u.handle});
}

// One SendObject carries the whole announced object: a shorter data phase is
// an upload cut short, answered as such, and nothing of it is kept.
Answer HandleSendObject(CameraState& s, const OperationRequest&,
                        DataSource* incoming) {
  if (!s.upload.active) return Respond(rc::kNoValidObjectInfo);
  uint16_t code = AppendIncoming(s, incoming);
  if (code != rc::kOK) return Respond(Fail(s, code));
  if (s.upload.writer->written() < s.upload.announcedSize) return Respond(Fail(s, rc::kIncompleteTransfer));
  code = FinishUpload(s);
  return Respond(code == rc::kOK ? code : Fail(s, code));
}

Answer HandleWriteObjectChunk(CameraState& s, const OperationRequest& r,
                              DataSource* incoming) {
  uint32_t offset = r.params[0], length = r.params[1], sequence = r.params[2];
  if (!s.upload.active) return Respond(rc::kNoValidObjectInfo);
  if (sequence > 3) return Respond(Fail(s, rc::kInvalidParameter));
  uint64_t arriving = incoming ? incoming->Remaining() : 0;
  // An empty whole transfer names no offset; every other chunk continues
  // exactly where the last one ended, or the upload is over.
  bool emptyWhole = length == 0 && sequence == 0;
  if (!emptyWhole && offset != s.upload.writer->written()) {
    return Respond(Fail(s, rc::kInvalidParameter));
  }
  if (arriving != length) return Respond(Fail(s, rc::kIncompleteTransfer));
  uint16_t code = AppendIncoming(s, incoming);
  if (code != rc::kOK) return Respond(Fail(s, code));
  if (sequence == 1 || sequence == 2) return Respond(rc::kOK);
  if (s.upload.writer->written() != s.upload.announcedSize) {
    return Respond(Fail(s, rc::kIncompleteTransfer));
  }
  code = FinishUpload(s);
  return Respond(code == rc::kOK ? code : Fail(s, code));
}

Answer HandleReadObjectChunk(CameraState& s, const OperationRequest& r,
                             DataSource*) {
  uint32_t handle = r.params[0], offset = r.params[1], length = r.params[2];
  uint32_t sequence = r.params[3];
  ChunkedRead& c = s.chunkedRead;
  if (sequence > 3) return Respond(rc::kInvalidParameter);
  bool continuing = sequence == 2 || sequence == 3;
  if (continuing && (!c.active || c.handle != handle)) {
    EndChunkedRead(s, false);
    return Respond(rc::kInvalidParameter);
  }
  if (!continuing) EndChunkedRead(s, false);  // a new transfer replaces an open one
  uint16_t refusal = 0;
  // Later chunks come from the file the first one opened, as it was then.
  StoredObject* o = continuing && c.object ? s.store.Find(handle) : FindFile(s, handle, &refusal);
  if (!o || offset > o->size) {
    EndChunkedRead(s, false);
    return Respond(o ? rc::kInvalidParameter : refusal);
  }
  uint64_t n = std::min<uint64_t>({length, s.settings.maxReadSize, o->size - offset});
  if (sequence == 1) c.object = OpenRange(s, *o, 0, o->size);
  std::unique_ptr<DataProducer> data =
      c.object ? c.object->Slice(offset, n) : nullptr;
  if (!data) data = OpenRange(s, *o, offset, n);
  if (!data) {
    EndChunkedRead(s, false);
    return Respond(rc::kGeneralError);
  }
  if (sequence == 1) {
    c.active = true;
    c.handle = handle;
    c.firstTransaction = s.currentTransaction;
  }
  if (sequence == 3) {
    c.active = false;
    c.object.reset();
  }
  c.lastActivity = s.now;
  return RespondWithProducer(std::move(data), {uint32_t(n)});
}

}  // namespace virtualcam
