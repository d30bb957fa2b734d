// UTF-8 <-> UTF-16 for PTP strings, shared by the camera's datasets and the
// PTP/IP framing; undecodable input becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace virtualcam {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace virtualcam
