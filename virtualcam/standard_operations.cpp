// Standard operations on the device, its storages and objects, and its
// properties.

#include "camera_state.h"
#include "ptpcore/dataset_writer.h"
#include "ptp_codes.h"

namespace virtualcam {
namespace {

// Property values and descriptors are small; anything larger is refused.
constexpr size_t kMaxPropertyData = 64 * 1024;

bool StorageSelectorValid(CameraState& s, uint32_t storageId) {
  return storageId == kAllHandles || s.store.FindStorage(storageId) != nullptr;
}

// Resolves the (storage, format, parent) triple of GetNumObjects and
// GetObjectHandles, or gives the response that refuses it.
uint16_t SelectObjects(CameraState& s, const OperationRequest& r, std::vector<uint32_t>* out) {
  uint32_t storageId = r.params[0];
  uint32_t parent = r.params[2];
  if (!StorageSelectorValid(s, storageId)) return rc::kInvalidStorageID;
  if (parent != 0 && parent != kRootParent) {
    StoredObject* p = s.store.Find(parent);
    if (!p) return rc::kInvalidObjectHandle;
    if (!p->isFolder) return rc::kInvalidParentObject;
  }
  *out = s.store.Select(storageId, uint16_t(r.params[1]), parent);
  return rc::kOK;
}

}  // namespace

Answer HandleGetDeviceInfo(CameraState& s, const OperationRequest&, DataSource*) {
  return RespondWithData(EncodeDeviceInfo(s));
}

Answer HandleGetStorageIDs(CameraState& s, const OperationRequest&, DataSource*) {
  ptpcore::DatasetWriter w;
  std::vector<uint32_t> ids;
  for (const Storage& storage : s.store.storages()) ids.push_back(storage.id);
  w.U32Array(ids);
  return RespondWithData(w.Take());
}

Answer HandleGetStorageInfo(CameraState& s, const OperationRequest& r, DataSource*) {
  Storage* storage = s.store.FindStorage(r.params[0]);
  if (!storage) return Respond(rc::kInvalidStorageID);
  return RespondWithData(EncodeStorageInfo(*storage));
}

Answer HandleGetNumObjects(CameraState& s, const OperationRequest& r, DataSource*) {
  std::vector<uint32_t> handles;
  uint16_t code = SelectObjects(s, r, &handles);
  if (code != rc::kOK) return Respond(code);
  return Respond(rc::kOK, {uint32_t(handles.size())});
}

Answer HandleGetObjectHandles(CameraState& s, const OperationRequest& r, DataSource*) {
  std::vector<uint32_t> handles;
  uint16_t code = SelectObjects(s, r, &handles);
  if (code != rc::kOK) return Respond(code);
  ptpcore::DatasetWriter w(4 + handles.size() * 4);
  w.U32Array(handles);
  return RespondWithData(w.Take());
}

Answer HandleGetObjectInfo(CameraState& s, const OperationRequest& r, DataSource*) {
  StoredObject* o = s.store.Find(r.params[0]);
  if (!o) return Respond(rc::kInvalidObjectHandle);
  s.store.EnsureImageDetails(o);
  if (s.settings.claimedObjectSize != 0 && o->size > s.settings.claimedObjectSize) {
    StoredObject claimed = *o;  // a camera whose ObjectInfo understates its data
    claimed.size = s.settings.claimedObjectSize;
    return RespondWithData(EncodeObjectInfo(claimed));
  }
  return RespondWithData(EncodeObjectInfo(*o));
}

bool RemoveObject(CameraState& s, uint32_t handle, bool ignoreProtection, bool* failed) {
  StoredObject* o = s.store.Find(handle);
  if (!o) return true;
  bool complete = true;
  if (o->isFolder) {
    for (uint32_t child : s.store.Children(handle))
      complete = RemoveObject(s, child, ignoreProtection, failed) && complete;
    o = s.store.Find(handle);
    if (!complete || !o) return false;
  } else if (o->readOnly && !ignoreProtection) {
    return false;
  }
  Storage* storage = s.store.FindStorage(o->storageId);
  if (!storage) return false;
  if (o->readOnly) storage->backend->SetReadOnly(o->path, false);
  if (!storage->backend->Remove(o->path, o->isFolder)) {
    *failed = true;
    return false;
  }
  s.store.Erase(handle);
  s.Raise(ev::kObjectRemoved, handle);
  return true;
}

Answer HandleDeleteObject(CameraState& s, const OperationRequest& r, DataSource*) {
  uint32_t handle = r.params[0];
  uint16_t format = uint16_t(r.params[1]);
  std::vector<uint32_t> targets;
  if (handle == kAllHandles) {
    // Without a format, the root level: folders take their content along.
    targets = format ? s.store.Select(kAllHandles, format, 0)
                     : s.store.Select(kAllHandles, 0, kRootParent);
  } else {
    StoredObject* o = s.store.Find(handle);
    if (!o) return Respond(rc::kInvalidObjectHandle);
    if (format && o->format != format) return Respond(rc::kFormatSelectionUnsupported);
    if (o->readOnly) return Respond(rc::kObjectWriteProtected);
    targets.push_back(handle);
  }
  bool failed = false, complete = true;
  for (uint32_t h : targets) complete = RemoveObject(s, h, false, &failed) && complete;
  if (failed && targets.size() == 1) return Respond(rc::kGeneralError);
  if (!complete) return Respond(targets.size() == 1 ? rc::kObjectWriteProtected
                                                    : rc::kPartialDeletion);
  return Respond(rc::kOK);
}

Answer HandleInitiateCapture(CameraState& s, const OperationRequest& r, DataSource*) {
  uint32_t storageId = r.params[0] ? r.params[0] : s.DefaultStorageId();
  uint16_t format = uint16_t(r.params[1]);
  if (format && format != fmt::kExifJpeg) return Respond(rc::kInvalidObjectFormatCode);
  if (!s.store.FindStorage(storageId)) return Respond(rc::kInvalidStorageID);
  if (s.busyCapturesLeft > 0) {
    --s.busyCapturesLeft;
    return Respond(rc::kDeviceBusy);
  }
  uint16_t response = rc::kOK;
  uint32_t handle = CaptureImage(s, storageId, &response);
  if (!handle) return Respond(response);
  if (s.AnnouncesLastCapture()) {
    s.Raise(ev::kObjectAdded, handle);
    s.Raise(ev::kCaptureComplete, s.currentTransaction);
  }
  // Parameter 1 names the new object, for initiators that want it at once.
  return Respond(rc::kOK, {handle});
}

Answer HandleFormatStore(CameraState& s, const OperationRequest& r, DataSource*) {
  Storage* storage = s.store.FindStorage(r.params[0]);
  if (!storage) return Respond(rc::kInvalidStorageID);
  if (r.params[1] != 0 && r.params[1] != 0x0002) return Respond(rc::kParameterNotSupported);
  EndChunkedRead(s, false);
  DiscardUpload(s);
  bool failed = false;
  for (uint32_t h : s.store.Select(storage->id, 0, kRootParent)) RemoveObject(s, h, true, &failed);
  s.Raise(ev::kStorageInfoChanged, storage->id);
  return Respond(failed ? rc::kGeneralError : rc::kOK);
}

Answer HandleSetObjectProtection(CameraState& s, const OperationRequest& r,
                                 DataSource*) {
  StoredObject* o = s.store.Find(r.params[0]);
  if (!o) return Respond(rc::kInvalidObjectHandle);
  uint32_t status = r.params[1];
  if (status > 1) return Respond(rc::kInvalidParameter);
  if (o->isFolder) return Respond(rc::kAccessDenied);
  Storage* storage = s.store.FindStorage(o->storageId);
  if (!storage || !storage->backend->SetReadOnly(o->path, status == 1)) {
    return Respond(rc::kAccessDenied);
  }
  o->readOnly = status == 1;
  s.Raise(ev::kObjectInfoChanged, o->handle);
  return Respond(rc::kOK);
}

Answer HandleGetDevicePropDesc(CameraState& s, const OperationRequest& r,
                               DataSource*) {
  uint16_t code = uint16_t(r.params[0]);
  if (!s.properties.Find(code)) return Respond(rc::kDevicePropNotSupported);
  return RespondWithData(s.properties.Descriptor(code));
}

Answer HandleGetDevicePropValue(CameraState& s, const OperationRequest& r,
                                DataSource*) {
  const Property* p = s.properties.Find(uint16_t(r.params[0]));
  if (!p) return Respond(rc::kDevicePropNotSupported);
  return RespondWithData(p->current);
}

Answer HandleSetDevicePropValue(CameraState& s, const OperationRequest& r,
                                DataSource* incoming) {
  uint16_t code = uint16_t(r.params[0]);
  if (!s.properties.Find(code)) return Respond(rc::kDevicePropNotSupported);
  std::vector<uint8_t> value;
  if (!ReadAllBounded(incoming, kMaxPropertyData, &value)) {
    return Respond(rc::kInvalidDevicePropFormat);
  }
  WireValue before = s.properties.Find(code)->current;
  uint16_t result = s.properties.Set(code, value);
  if (result == rc::kOK && before != value) s.Raise(ev::kDevicePropChanged, code);
  return Respond(result);
}

Answer HandleResetDevicePropValue(CameraState& s, const OperationRequest& r,
                                  DataSource*) {
  if (r.params[0] == 0xFFFFFFFF) {  // every property that can be set
    for (uint16_t code : s.properties.Codes()) {
      WireValue before = s.properties.Find(code)->current;
      if (s.properties.Reset(code) == rc::kOK && s.properties.Find(code)->current != before) {
        s.Raise(ev::kDevicePropChanged, code);
      }
    }
    return Respond(rc::kOK);
  }
  uint16_t code = uint16_t(r.params[0]);
  uint16_t result = s.properties.Reset(code);
  if (result == rc::kOK) s.Raise(ev::kDevicePropChanged, code);
  return Respond(result);
}

}  // namespace virtualcam
