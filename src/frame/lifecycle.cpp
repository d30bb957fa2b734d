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

template <typename Fn>
bool Resolve(CPTPClassImpl& impl, void* module, const Binding<Fn>& binding) {
  impl.*binding.field = reinterpret_cast<Fn>(platform::ResolveFunction(module, binding.name));
  return impl.*binding.field != nullptr;
}

template <typename... Bindings>
bool ResolveAll(CPTPClassImpl& impl, void* module, const Bindings&... bindings) {
  // Every function is resolved, found or not, before the outcome is decided.
  bool all = true;
  ((all = Resolve(impl, module, bindings) && all), ...);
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
  const bool transportComplete = ResolveAll(
      *this, transportModule,
      Binding<FnGetCameraModels>{"BRGetCameraModels", &CPTPClassImpl::fnGetCameraModels},
      Binding<FnOpenSession>{"BROpenSession", &CPTPClassImpl::fnOpenSession},
      Binding<FnCloseSession>{"BRCloseSession", &CPTPClassImpl::fnCloseSession},
      Binding<FnSendCommand>{"BRSendCommand", &CPTPClassImpl::fnSendCommand},
      Binding<FnObjectList>{"GetObjectListStatus", &CPTPClassImpl::fnGetObjectListStatus},
      Binding<FnObjectList>{"RebuildObjectList", &CPTPClassImpl::fnRebuildObjectList},
      Binding<FnReadSetting>{"KTReadSetting", &CPTPClassImpl::fnReadSetting},
      Binding<FnWriteSetting>{"KTWriteSetting", &CPTPClassImpl::fnWriteSetting},
      Binding<FnReleaseControlEx>{"KTReleaseControlEx", &CPTPClassImpl::fnReleaseControlEx},
      Binding<FnReleaseControlGetReleasedData>{
          "KTReleaseControlGetReleasedData", &CPTPClassImpl::fnReleaseControlGetReleasedData},
      Binding<FnReleaseControlGetViewFinderData>{
          "KTReleaseControlGetViewFinderData",
          &CPTPClassImpl::fnReleaseControlGetViewFinderData},
      Binding<FnGetFunctionMapNum>{"KTGetFunctionMapNum", &CPTPClassImpl::fnGetFunctionMapNum},
      Binding<FnPutFile>{"KTPutFile", &CPTPClassImpl::fnPutFile},
      Binding<FnPutFileEx>{"KTPutFileEx", &CPTPClassImpl::fnPutFileEx},
      Binding<FnCreateDir>{"KTCreateDir", &CPTPClassImpl::fnCreateDir});
  if (!transportComplete) return kLoadFailed;

  cameraDataModule = platform::LoadModule(directory + platform::ModuleFileName("Varlisk"));
  if (cameraDataModule == nullptr) return kLoadFailed;
  const bool cameraDataComplete = ResolveAll(
      *this, cameraDataModule,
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
