// Text from a camera, a transport or a file shown on a terminal or used as a
// local name. Whatever a terminal would act on (C0 and C1 controls, an 8-bit
// CSI, escape sequences) or what disguises how text reads (bidirectional
// overrides and isolates, zero-width and other invisible format characters)
// is replaced, and so is every byte that is not valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ptpctl {

std::string CleanText(std::string_view text, char replacement);

}  // namespace ptpctl
