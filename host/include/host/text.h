// Text the host hands over in its narrow code page.
#pragma once

#include <string>

namespace host {

// A caller's narrow string (POSIX: UTF-8; Windows: the ANSI code page) as UTF-8.
std::string NarrowToUtf8(const std::string& text);
// UTF-8 as the host's narrow code page (what the console and older APIs take).
std::string Utf8ToNarrow(const std::string& text);

}  // namespace host
