// --only jpg,raw: which objects a command takes, by kind or extension.
// "jpg" means .jpg/.jpeg or a JPEG object, "raw" .raw/.dng, "video"
// .mov/.mp4/.avi; any other word is an extension as it stands.
#pragma once

#include <string>
#include <vector>

#include "core/tool_error.h"

namespace ptpctl {

class ObjectFilter {
 public:
  ObjectFilter() = default;  // takes everything
  // Throws a ToolError (bad arguments) for an empty item.
  explicit ObjectFilter(const std::string& list);
  bool Accepts(const sdk::ObjectInfo& object) const;

 private:
  std::vector<std::string> extensions_;  // lower case, no dot
  bool jpegFormat_ = false;
};

}  // namespace ptpctl
