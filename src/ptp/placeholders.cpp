// Operations not built yet; each line goes when its operation lands.
#include "frame/ptpclass_impl.h"

namespace ptpclass {
namespace {
constexpr int32_t kPlaceholder = kNotLoaded;
}  // namespace

int32_t CPTPClassImpl::SendRawCommand(uint32_t, PtpCommandBlock*, uint32_t, PtpResponseBlock*, uint32_t, uint32_t*) { return kPlaceholder; }  // 3
int32_t CPTPClassImpl::GetObjectListStatus(uint32_t, uintptr_t) { return kPlaceholder; }  // 4
int32_t CPTPClassImpl::RebuildObjectList(uint32_t, uintptr_t) { return kPlaceholder; }  // 5
int32_t CPTPClassImpl::GetDeviceInfo(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 6
int32_t CPTPClassImpl::GetStorageIDs(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 7
int32_t CPTPClassImpl::GetStorageInfo(uint32_t, uint32_t, StorageInfoRecord*) { return kPlaceholder; }  // 8
int32_t CPTPClassImpl::GetNumObjects(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return kPlaceholder; }  // 9
int32_t CPTPClassImpl::GetObjectHandles(uint32_t, uint32_t, uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 10
int32_t CPTPClassImpl::GetObjectInfo(uint32_t, uint32_t, ObjectInfoRecord*) { return kPlaceholder; }  // 11
int32_t CPTPClassImpl::GetObject(uint32_t, uint32_t, uint32_t, CallerCallbacks*, uint32_t) { return kPlaceholder; }  // 12
int32_t CPTPClassImpl::GetThumb(uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 13
int32_t CPTPClassImpl::DeleteObject(uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 14
int32_t CPTPClassImpl::SendObjectInfo(uint32_t, uint32_t, uint32_t, const ObjectInfoRecord*, uint32_t*, uint32_t*, uint32_t*) { return kPlaceholder; }  // 15
int32_t CPTPClassImpl::SendObject(uint32_t, uint32_t, CallerCallbacks*, uint32_t) { return kPlaceholder; }  // 16
int32_t CPTPClassImpl::InitiateCapture(uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 17
int32_t CPTPClassImpl::FormatStore(uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 18
int32_t CPTPClassImpl::SetObjectProtection(uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 19
int32_t CPTPClassImpl::ReadObjectRange(uint32_t, uint32_t, uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 23
int32_t CPTPClassImpl::WriteObjectChunk(uint32_t, uint32_t, uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 43
int32_t CPTPClassImpl::ReadObjectChunk(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*, void*) { return kPlaceholder; }  // 45

}  // namespace ptpclass
