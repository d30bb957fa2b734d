// The installed headers carry their own copies of some codes, since an
// application compiles them without the core; they must not drift from it.
#include "ptpclass/camera.hpp"
#include "ptpclass/records.h"
#include "ptpcore/chunk_plan.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/format_codes.h"

namespace ev = ptpcore::ev;
namespace event = ptpclass::sdk::event;

static_assert(ptpclass::kChunkWhole == ptpcore::kSequenceWhole);
static_assert(ptpclass::kChunkFirst == ptpcore::kSequenceFirst);
static_assert(ptpclass::kChunkMiddle == ptpcore::kSequenceMiddle);
static_assert(ptpclass::kChunkLast == ptpcore::kSequenceLast);
static_assert(ptpclass::sdk::kFormatFolder == ptpcore::fmt::kAssociation);

static_assert(event::kCancelTransaction == ev::kCancelTransaction);
static_assert(event::kObjectAdded == ev::kObjectAdded);
static_assert(event::kObjectRemoved == ev::kObjectRemoved);
static_assert(event::kStoreAdded == ev::kStoreAdded);
static_assert(event::kStoreRemoved == ev::kStoreRemoved);
static_assert(event::kDevicePropChanged == ev::kDevicePropChanged);
static_assert(event::kObjectInfoChanged == ev::kObjectInfoChanged);
static_assert(event::kDeviceInfoChanged == ev::kDeviceInfoChanged);
static_assert(event::kRequestObjectTransfer == ev::kRequestObjectTransfer);
static_assert(event::kStoreFull == ev::kStoreFull);
static_assert(event::kDeviceReset == ev::kDeviceReset);
static_assert(event::kStorageInfoChanged == ev::kStorageInfoChanged);
static_assert(event::kCaptureComplete == ev::kCaptureComplete);
