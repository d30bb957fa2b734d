/*
 * Turns a comma-separated list into lower-case extensions plus a flag for JPEG format codes, then
 * tests objects against both. The constructor does all the parsing, so Accepts only compares; an
 * empty extension list can come only from the default constructor and means no filtering.
 */
#include "features/object_filter.h"

#include <algorithm>
#include <cctype>

#include "core/tool_error.h"
#include "ptpcore/format_codes.h"

namespace ptpctl {
namespace {

constexpr uint16_t kJpegFormats[] = {ptpcore::fmt::kExifJpeg, ptpcore::fmt::kJfif};

struct Kind {
  const char* name;
  std::vector<std::string> extensions;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {{"jpg", {"jpg", "jpeg"}},
                                          {"jpeg", {"jpg", "jpeg"}},
                                          {"raw", {"raw", "dng"}},
                                          {"video", {"mov", "mp4", "avi"}}};
  return kinds;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

ObjectFilter::ObjectFilter(const std::string& list) {
  size_t at = 0;
  // The <= gives a trailing comma one more pass, so "jpg," is refused for its empty item, as is an
  // empty list.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string item = Lower(list.substr(at, comma - at));
    at = comma + 1;
    while (!item.empty() && item[0] == '.') item.erase(0, 1);
    if (item.empty()) throw ToolError(kExitUsage, "--only \"" + list + "\": an empty item");
    bool kind = false;
    for (const Kind& k : Kinds()) {
      if (item != k.name) continue;
      kind = true;
      extensions_.insert(extensions_.end(), k.extensions.begin(), k.extensions.end());
      // Set only for the kinds jpg and jpeg; a plain extension such as "jp2" matches no kind and
      // never gets here.
      jpegFormat_ = jpegFormat_ || item.rfind("jp", 0) == 0;
    }
    if (!kind) extensions_.push_back(item);
  }
}

bool ObjectFilter::Accepts(const sdk::ObjectInfo& object) const {
  if (extensions_.empty()) return true;
  const uint16_t format = object.record.ObjectFormat;  // a copy: the record is packed
  // The format is tested before the name, so a JPEG object passes even if its name has no
  // extension.
  if (jpegFormat_ && std::find(std::begin(kJpegFormats), std::end(kJpegFormats), format) != std::end(kJpegFormats)) {
    return true;
  }
  const size_t dot = object.filename().find_last_of('.');
  if (dot == std::string::npos) return false;
  // Only the part after the last dot counts: "a.raw.JPG" is compared as "jpg".
  const std::string extension = Lower(object.filename().substr(dot + 1));
  return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

}  // namespace ptpctl
