// The core's PTP codes under the short names the camera's tables use.
#pragma once

#include "ptpcore/data_type_codes.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/property_codes.h"
#include "ptpcore/response_codes.h"

namespace virtualcam {

namespace op = ptpcore::op;
namespace rc = ptpcore::rc;
namespace ev = ptpcore::ev;
namespace fmt = ptpcore::fmt;
namespace prop = ptpcore::prop;
namespace dt = ptpcore::dt;
using ptpcore::kAllHandles;
using ptpcore::kRootParent;

}  // namespace virtualcam
