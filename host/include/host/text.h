// Text the host hands over in its narrow code page.
#pragma once

#include <string>

namespace host {

// A caller's narrow string (POSIX: UTF-8; Windows: the ANSI code page) as UTF-8.
std::string NarrowToUtf8(const std::string& text);
// UTF-8 as the host's narrow code page (what the console and older APIs take).
// What it cannot represent becomes '?' (never a best-fit look-alike).
std::string Utf8ToNarrow(const std::string& text);
// The same, for a name that must arrive as given: false (and *narrow empty)
// when a character has no form in the narrow code page, or the UTF-8 is
// malformed, so the caller can say so instead of sending '?'.
bool Utf8ToNarrowExactly(const std::string& text, std::string* narrow);

}  // namespace host
