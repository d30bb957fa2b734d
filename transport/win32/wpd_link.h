// The link to a camera through the portable-device (MTP) driver Windows binds
// to it: each PTP operation goes to the driver as an MTP extension command,
// its data phase in read or write chunks; the driver frames the containers.
// Events come through the device's event callback.
#pragma once

#include <memory>
#include <string>

#include "link.h"
#include "wpd_com_api.h"

namespace brelm::win32 {

// Opens the device by its PnP id; null when it cannot be opened.
std::unique_ptr<Link> OpenWpdLink(const WpdComApi& com, const std::wstring& pnpId);

}  // namespace brelm::win32
