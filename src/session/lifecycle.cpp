// Construction, Initialize and teardown of the camera-control object: the
// companions are loaded and the session table made, then every session closed.
#include <string>

#include "frame/ptpclass_impl.h"
#include "platform/allocation.h"
#include "platform/platform.h"
#include "session/session_end.h"
#include "session/session_record.h"

namespace ptpclass {
namespace {

// The transport functions in the order they are resolved, with the field each fills.
template <typename Fn>
struct Binding {
  const char* name;
  Fn Companions::*field;
};

using Resolver = void* (*)(void* module, const char* name);

template <typename Fn>
bool Resolve(Companions& companions, void* module, Resolver resolve, const Binding<Fn>& binding) {
  companions.*binding.field = reinterpret_cast<Fn>(resolve(module, binding.name));
  return companions.*binding.field != nullptr;
}

template <typename... Bindings>
bool ResolveAll(Companions& companions, void* module, Resolver resolve,
                const Bindings&... bindings) {
  // Every function is resolved, found or not, before the outcome is decided.
  bool all = true;
  ((all = Resolve(companions, module, resolve, bindings) && all), ...);
  return all;
}

}  // namespace

CPTPClassImpl::CPTPClassImpl() { platform::InitialiseTimeZone(); }

int32_t CPTPClassImpl::Initialize(uint32_t) {
  state_.sessions = platform::NewObject<SessionTable>();
  if (state_.sessions == nullptr) return kNoMemory;
  Companions& companions = state_.companions;

  const std::string directory = platform::OwnModuleDirectory();
  companions.transportModule = platform::LoadModule(directory + platform::ModuleFileName("Brelm"));
  if (companions.transportModule == nullptr) return kLoadFailed;
  // The transport's functions go by their decorated __stdcall names.
  const bool transportComplete = ResolveAll(
      companions, companions.transportModule, platform::ResolveStdcallFunction,
      Binding<FnGetCameraModels>{"_BRGetCameraModels@8", &Companions::fnGetCameraModels},
      Binding<FnOpenSession>{"_BROpenSession@16", &Companions::fnOpenSession},
      Binding<FnCloseSession>{"_BRCloseSession@4", &Companions::fnCloseSession},
      Binding<FnSendCommand>{"_BRSendCommand@24", &Companions::fnSendCommand},
      Binding<FnObjectList>{"_GetObjectListStatus@8", &Companions::fnGetObjectListStatus},
      Binding<FnObjectList>{"_RebuildObjectList@8", &Companions::fnRebuildObjectList},
      Binding<FnReadSetting>{"_KTReadSetting@12", &Companions::fnReadSetting},
      Binding<FnWriteSetting>{"_KTWriteSetting@12", &Companions::fnWriteSetting},
      Binding<FnReleaseControlEx>{"_KTReleaseControlEx@24", &Companions::fnReleaseControlEx},
      Binding<FnReleaseControlGetReleasedData>{"_KTReleaseControlGetReleasedData@16",
                                               &Companions::fnReleaseControlGetReleasedData},
      Binding<FnReleaseControlGetViewFinderData>{"_KTReleaseControlGetViewFinderData@8",
                                                 &Companions::fnReleaseControlGetViewFinderData},
      Binding<FnGetFunctionMapNum>{"_KTGetFunctionMapNum@8", &Companions::fnGetFunctionMapNum},
      Binding<FnPutFile>{"_KTPutFile@12", &Companions::fnPutFile},
      Binding<FnPutFileEx>{"_KTPutFileEx@20", &Companions::fnPutFileEx},
      Binding<FnCreateDir>{"_KTCreateDir@8", &Companions::fnCreateDir});
  if (!transportComplete) return kLoadFailed;

  companions.cameraDataModule =
      platform::LoadModule(directory + platform::ModuleFileName("Varlisk"));
  if (companions.cameraDataModule == nullptr) return kLoadFailed;
  const bool cameraDataComplete = ResolveAll(
      companions, companions.cameraDataModule, platform::ResolveFunction,
      Binding<FnEnumCamModelName>{"QXEnumCamModelName", &Companions::fnEnumCamModelName},
      Binding<FnGetModelPropData>{"QXGetDevicePropDesc", &Companions::fnGetDevicePropDesc},
      Binding<FnGetModelPropData>{"QXGetDevicePropValue", &Companions::fnGetDevicePropValue});
  return cameraDataComplete ? kOk : kLoadFailed;
}

CPTPClassImpl::~CPTPClassImpl() {
  // What the sessions hold goes with the process; a lock a session held is
  // recovered from its abandoned companion by the next taker.
  if (platform::ProcessIsEnding()) return;
  if (state_.sessions != nullptr) {
    // One close per record: a record whose close fails is dropped with its
    // resources rather than retried forever.
    while (uint32_t handle = state_.sessions->FirstHandle()) {
      if (CloseSession(handle) != kOk) DropSession(state_, handle);
    }
    delete state_.sessions;
    state_.sessions = nullptr;
  }
  if (state_.enumLock != nullptr) platform::CloseNamedLock(state_.enumLock);
  const Companions& companions = state_.companions;
  if (companions.cameraDataModule != nullptr) platform::UnloadModule(companions.cameraDataModule);
  if (companions.transportModule != nullptr) platform::UnloadModule(companions.transportModule);
}

}  // namespace ptpclass
