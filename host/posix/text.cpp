#include "host/text.h"

namespace host {

// The narrow code page is UTF-8 here.
std::string NarrowToUtf8(const std::string& text) { return text; }
std::string Utf8ToNarrow(const std::string& text) { return text; }
bool Utf8ToNarrowExactly(const std::string& text, std::string* narrow) {
  *narrow = text;
  return true;
}

}  // namespace host
