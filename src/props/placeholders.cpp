// Operations not built yet; each line goes when its operation lands.
#include "frame/ptpclass_impl.h"

namespace ptpclass {
namespace {
constexpr int32_t kPlaceholder = kNotLoaded;
}  // namespace

int32_t CPTPClassImpl::OpenSession(const CameraModelEntry*, EventCallback, uintptr_t, uint32_t*, uint32_t) { return kPlaceholder; }  // 1
int32_t CPTPClassImpl::CloseSession(uint32_t) { return kPlaceholder; }  // 2
int32_t CPTPClassImpl::GetDevicePropDesc(uint32_t, uint32_t, CallerCallbacks*, int32_t) { return kPlaceholder; }  // 20
int32_t CPTPClassImpl::GetDevicePropValue(uint32_t, uint32_t, void*, uint32_t*, int32_t) { return kPlaceholder; }  // 21
int32_t CPTPClassImpl::SetDevicePropValue(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 22
int32_t CPTPClassImpl::ReadSetting(uint32_t, uint32_t, void*, uint32_t, int32_t) { return kPlaceholder; }  // 79
int32_t CPTPClassImpl::WriteSetting(uint32_t, uint32_t, const void*, uint32_t) { return kPlaceholder; }  // 80
int32_t CPTPClassImpl::ReleaseControlEx(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kPlaceholder; }  // 81
int32_t CPTPClassImpl::ReleaseControlGetReleasedData(uint32_t, uintptr_t, uintptr_t, uintptr_t) { return kPlaceholder; }  // 82
int32_t CPTPClassImpl::ReleaseControlGetViewFinderData(uint32_t, uintptr_t) { return kPlaceholder; }  // 83
int32_t CPTPClassImpl::GetFunctionMapNum(uint32_t, uint32_t*, int32_t) { return kPlaceholder; }  // 84
int32_t CPTPClassImpl::PutFile(uint32_t, uintptr_t, uintptr_t) { return kPlaceholder; }  // 85
int32_t CPTPClassImpl::PutFileEx(uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return kPlaceholder; }  // 86
int32_t CPTPClassImpl::CreateDir(uint32_t, uintptr_t) { return kPlaceholder; }  // 87
int32_t CPTPClassImpl::EnumCamModelName(uintptr_t, uintptr_t) { return kPlaceholder; }  // 88
int32_t CPTPClassImpl::GetModelPropDesc(const char*, uint32_t, CallerCallbacks*, const uint32_t*) { return kPlaceholder; }  // 89
int32_t CPTPClassImpl::GetModelPropValue(const char*, uint32_t, void*, const uint32_t*, uint32_t*) { return kPlaceholder; }  // 90
int32_t CPTPClassImpl::FindItemRecord(uint32_t, const void*, uint32_t, uint32_t, const void**) { return kPlaceholder; }  // 92
int32_t CPTPClassImpl::GetSettingsBlock(uint32_t, void*, uint32_t*) { return kPlaceholder; }  // 93
int32_t CPTPClassImpl::GetFunctionMapEntry(uint32_t, uint32_t, uint16_t*, uint32_t*) { return kPlaceholder; }  // 94
int32_t CPTPClassImpl::GetSessionPropValue(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 95
int32_t CPTPClassImpl::ReadDevicePropValue(uint32_t, uint32_t, void*, uint32_t*, int32_t, int32_t) { return kPlaceholder; }  // 97

}  // namespace ptpclass
