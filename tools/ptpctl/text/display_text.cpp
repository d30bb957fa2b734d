#include "text/display_text.h"

#include "ptpclass/camera.hpp"

namespace ptpctl {

// The wrapper's filter, which local names use too: one table of what is refused.
std::string CleanText(std::string_view text, char replacement) {
  return ptpclass::sdk::detail::CleanUtf8(text, replacement);
}

}  // namespace ptpctl
