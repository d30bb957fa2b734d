// Construction, Initialize and teardown of the camera-control object.
#include <string>

#include "frame/ptpclass_impl.h"
#include "platform/allocation.h"

namespace ptpclass {
namespace {

// The transport functions in the order they are resolved, with the field each fills.
template <typename Fn>
struct Binding {
  const char* name;
  Fn CPTPClassImpl::*field;
};

using Resolver = void* (*)(void* module, const char* name);

template <typename Fn>
bool Resolve(CPTPClassImpl& impl, void* module, Resolver resolve, const Binding<Fn>& binding) {
  impl.*binding.field = reinterpret_cast<Fn>(resolve(module, binding.name));
  return impl.*binding.field != nullptr;
}

template <typename... Bindings>
bool ResolveAll(CPTPClassImpl& impl, void* module, Resolver resolve,
                const Bindings&... bindings) {
  // Every function is resolved, found or not, before the outcome is decided.
  bool all = true;
  ((all = Resolve(impl, module, resolve, bindings) && all), ...);
  return all;
}

}  // namespace

CPTPClassImpl::CPTPClassImpl() { platform::InitialiseTimeZone(); }

int32_t CPTPClassImpl::Initialize(uint32_t) {
  sessions = platform::NewObject<SessionTable>();
  if (sessions == nullptr) return kNoMemory;

  const std::string directory = platform::OwnModuleDirectory();
  transportModule = platform::LoadModule(directory + platform::ModuleFileName("Brelm"));
  if (transportModule == nullptr) return kLoadFailed;
  // The transport's functions go by their decorated __stdcall names.
  const bool transportComplete = ResolveAll(
      *this, transportModule, platform::ResolveStdcallFunction,
      Binding<FnGetCameraModels>{"_BRGetCameraModels@8", &CPTPClassImpl::fnGetCameraModels},
      Binding<FnOpenSession>{"_BROpenSession@16", &CPTPClassImpl::fnOpenSession},
      Binding<FnCloseSession>{"_BRCloseSession@4", &CPTPClassImpl::fnCloseSession},
      Binding<FnSendCommand>{"_BRSendCommand@24", &CPTPClassImpl::fnSendCommand},
      Binding<FnObjectList>{"_GetObjectListStatus@8", &CPTPClassImpl::fnGetObjectListStatus},
      Binding<FnObjectList>{"_RebuildObjectList@8", &CPTPClassImpl::fnRebuildObjectList},
      Binding<FnReadSetting>{"_KTReadSetting@12", &CPTPClassImpl::fnReadSetting},
      Binding<FnWriteSetting>{"_KTWriteSetting@12", &CPTPClassImpl::fnWriteSetting},
      Binding<FnReleaseControlEx>{"_KTReleaseControlEx@24", &CPTPClassImpl::fnReleaseControlEx},
      Binding<FnReleaseControlGetReleasedData>{
          "_KTReleaseControlGetReleasedData@16", &CPTPClassImpl::fnReleaseControlGetReleasedData},
      Binding<FnReleaseControlGetViewFinderData>{
          "_KTReleaseControlGetViewFinderData@8",
          &CPTPClassImpl::fnReleaseControlGetViewFinderData},
      Binding<FnGetFunctionMapNum>{"_KTGetFunctionMapNum@8", &CPTPClassImpl::fnGetFunctionMapNum},
      Binding<FnPutFile>{"_KTPutFile@12", &CPTPClassImpl::fnPutFile},
      Binding<FnPutFileEx>{"_KTPutFileEx@20", &CPTPClassImpl::fnPutFileEx},
      Binding<FnCreateDir>{"_KTCreateDir@8", &CPTPClassImpl::fnCreateDir});
  if (!transportComplete) return kLoadFailed;

  cameraDataModule = platform::LoadModule(directory + platform::ModuleFileName("Varlisk"));
  if (cameraDataModule == nullptr) return kLoadFailed;
  const bool cameraDataComplete = ResolveAll(
      *this, cameraDataModule, platform::ResolveFunction,
      Binding<FnEnumCamModelName>{"QXEnumCamModelName", &CPTPClassImpl::fnEnumCamModelName},
      Binding<FnGetModelPropData>{"QXGetDevicePropDesc", &CPTPClassImpl::fnGetDevicePropDesc},
      Binding<FnGetModelPropData>{"QXGetDevicePropValue", &CPTPClassImpl::fnGetDevicePropValue});
  return cameraDataComplete ? kOk : kLoadFailed;
}

CPTPClassImpl::~CPTPClassImpl() {
  if (sessions != nullptr) {
    // One close per record: a record whose close fails is dropped with its
    // resources rather than retried forever.
    while (uint32_t handle = sessions->FirstHandle()) {
      if (CloseSession(handle) != kOk) DropSession(handle);
    }
    delete sessions;
    sessions = nullptr;
  }
  if (enumLock != nullptr) platform::CloseNamedLock(enumLock);
  if (cameraDataModule != nullptr) platform::UnloadModule(cameraDataModule);
  if (transportModule != nullptr) platform::UnloadModule(transportModule);
}

}  // namespace ptpclass
