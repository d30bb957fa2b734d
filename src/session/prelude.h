// What every operation does before its own work, as data: per slot, the
// order of its argument check, loaded-function checks and session lookup,
// and the lock it takes after them. The orders differ between slots, and
// callers see the difference in which error wins, so each row keeps its own.
#pragma once

#include <cstdint>

#include "frame/slot.h"

namespace ptpclass {

struct Companions;

// The companion functions a prelude may require, one bit each.
enum Companion : uint32_t {
  kNoCompanion = 0,
  kSendCommand = 1u << 0,
  kOpenTransportSession = 1u << 1,
  kCloseTransportSession = 1u << 2,
  kGetCameraModelList = 1u << 3,
  kGetObjectListStatusFn = 1u << 4,
  kRebuildObjectListFn = 1u << 5,
  kReadSettingFn = 1u << 6,
  kWriteSettingFn = 1u << 7,
  kReleaseControlExFn = 1u << 8,
  kReleasedDataFn = 1u << 9,
  kViewFinderDataFn = 1u << 10,
  kFunctionMapNumFn = 1u << 11,
  kPutFileFn = 1u << 12,
  kPutFileExFn = 1u << 13,
  kCreateDirFn = 1u << 14,
  kEnumModelsFn = 1u << 15,
  kModelPropDescFn = 1u << 16,
  kModelPropValueFn = 1u << 17,
};

// Whether every function of the mask was resolved.
bool CompanionsLoaded(const Companions& companions, uint32_t mask);

enum class Step : uint8_t {
  kDone,
  kArguments,          // the caller's arguments: 96
  kFunctions,          // the row's functions: 7
  kModelDataFunction,  // the row's camera-data function, when the caller requires model data: 7
  kTable,              // the session table exists: the row's noTable result
  kSession,            // the session is found (no table: noTable; no session: 96)
  kRecordCheck,        // arguments checked against the found session: 96
};

enum class LockRule : uint8_t {
  kNone,           // no lock (or one the body opens itself)
  kSession,        // the session's lock
  kWhenAsked,      // the session's lock when takeLock is 1; without it no lookup either
  kWhenAskedOnly,  // the session's lock when takeLock is 1; the lookup always
  kBodyDecides,    // looked up here; the body takes the lock when its state says so
  kEnumeration,    // the machine-wide enumeration lock
};

inline constexpr int kMaxPreludeSteps = 6;

struct Prelude {
  Step steps[kMaxPreludeSteps];
  uint32_t functions;
  uint32_t modelDataFunction;
  int32_t noTable;
  LockRule lock;
};

// The row of a slot.
const Prelude& PreludeOf(Slot slot);

}  // namespace ptpclass
