#include "files/filename_template.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "files/file_names.h"
#include "host/utc_time.h"
#include "core/tool_error.h"
#include "ptpclass/camera.hpp"

namespace ptpctl {
namespace {

constexpr const char* kDateLetters = "YymdHMSj";
constexpr const char* kNames[] = {"camera", "model", "manufacturer", "serial", "handle", "folder"};

std::string Stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// A camera value inside one path component: nothing that climbs, splits,
// hides or reorders. The component it ends up in is made safe as a whole.
std::string Clean(const std::string& value) {
  return ptpclass::sdk::detail::CleanNameText(value, ptpclass::sdk::detail::kHostNameRules);
}

std::string DatePart(char letter, int64_t seconds) {
  std::tm tm{};
  if (!host::UtcCalendar(seconds, &tm)) return "";
  const char format[3] = {'%', letter, 0};
  char text[16];
  return std::strftime(text, sizeof text, format, &tm) ? text : "";
}

}  // namespace

FilenameTemplate::FilenameTemplate(const std::string& pattern) : pattern_(pattern) {
  auto bad = [&](const std::string& why) {
    throw ToolError(kExitUsage, "--filename \"" + pattern + "\": " + why + " (see ptpctl get --help)");
  };
  Token literal;
  auto flush = [&] {
    if (!literal.text.empty()) tokens_.push_back(literal);
    literal = Token{};
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal.text += pattern[i];
      continue;
    }
    if (++i >= pattern.size()) bad("it ends with a lone %");
    Token t;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9' && t.width < 100) {
      t.width = t.width * 10 + (pattern[i++] - '0');
    }
    if (i >= pattern.size()) bad("it ends inside a % token");
    const char c = pattern[i];
    if (c == '%') {
      literal.text += '%';
      continue;
    }
    if (t.width > 20) bad("a counter wider than 20 digits");
    if (t.width && c != 'n') bad("only %n takes a width");
    if (c == '{') {
      const size_t close = pattern.find('}', i);
      if (close == std::string::npos) bad("a %{ without its }");
      t.text = pattern.substr(i + 1, close - i - 1);
      bool known = false;
      for (const char* name : kNames) known = known || t.text == name;
      if (!known) bad("unknown name %{" + t.text + "}");
      i = close;
    } else if (c != 'f' && c != 'C' && c != 'F' && c != 'n' &&
               std::string(kDateLetters).find(c) == std::string::npos) {
      bad(std::string("unknown token %") + c);
    }
    t.kind = c;
    flush();
    tokens_.push_back(t);
  }
  flush();
  if (tokens_.empty()) bad("it is empty");
}

std::string FilenameTemplate::Expand(const FilenameFields& f) const {
  std::string out;
  // Which bytes came from the camera: a component holding any is passed
  // through the one filter of local names, the pattern's own text is the user's.
  std::vector<bool> fromCamera;
  const auto add = [&](const std::string& text, bool camera) {
    out += text;
    fromCamera.resize(out.size(), camera);
  };
  for (const Token& t : tokens_) {
    switch (t.kind) {
      case 0: add(t.text, false); break;
      case 'f': add(Stem(Clean(f.filename)), true); break;
      case 'C': add(Extension(Clean(f.filename)), true); break;
      case 'F': add(f.folder.empty() ? std::string() : SafeRelativePath(f.folder, f.handle), true); break;
      case 'n': {
        std::string digits = std::to_string(f.counter);
        if (int(digits.size()) < t.width) digits.insert(0, size_t(t.width) - digits.size(), '0');
        add(digits, false);
        break;
      }
      case '{':
        if (t.text == "camera") add(Clean(f.camera), true);
        else if (t.text == "model") add(Clean(f.model), true);
        else if (t.text == "manufacturer") add(Clean(f.manufacturer), true);
        else if (t.text == "serial") add(Clean(f.serial), true);
        else if (t.text == "handle") add(std::to_string(f.handle), false);
        else add(f.folder.empty() ? std::string() : SafeRelativePath(f.folder, f.handle), true);
        break;
      default: add(DatePart(t.kind, f.captureTime), false); break;
    }
  }
  // An empty value can leave "a//b" or a leading slash: only the pattern's
  // own first character makes the path absolute.
  const bool absolute = tokens_.front().kind == 0 && tokens_.front().text[0] == '/';
  const bool folderOnly = !out.empty() && out.back() == '/';
  std::string path;
  for (size_t at = 0; at <= out.size();) {
    size_t slash = out.find('/', at);
    if (slash == std::string::npos) slash = out.size();
    if (slash > at) {
      std::string part = out.substr(at, slash - at);
      bool camera = false;
      for (size_t i = at; i < slash; ++i) camera = camera || fromCamera[i];
      if (camera) part = SafeComponent(part, f.handle);
      if (!path.empty() || absolute) path += '/';
      path += part;
    }
    at = slash + 1;
  }
  // A pattern that names only a folder keeps the camera's file name.
  if (folderOnly || path.empty() || path == "/") {
    if (!path.empty() && path != "/") path += '/';
    if (path.empty() && absolute) path = "/";
    path += SafeComponent(f.filename, f.handle);
  }
  return path;
}

const char* const kFilenameHelp =
    "Local name pattern: %f name, %C extension, %F camera folder, %n counter (%4n: 0001),\n"
    "%Y %y %m %d %H %M %S %j capture date, %{camera} %{model} %{manufacturer} %{serial}";

std::string CameraFolderPath(uint32_t parent,
                             const std::function<std::pair<std::string, uint32_t>(uint32_t)>& folder) {
  std::vector<std::string> names;
  std::set<uint32_t> seen;
  while (parent != 0 && parent != 0xFFFFFFFF && seen.insert(parent).second && names.size() < 64) {
    auto [name, up] = folder(parent);
    names.push_back(std::move(name));
    parent = up;
  }
  std::string path;
  for (auto n = names.rbegin(); n != names.rend(); ++n) path += (path.empty() ? "" : "/") + *n;
  return path;
}

std::string NumberedName(const std::string& path, unsigned number) {
  const size_t slash = path.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "_" + std::to_string(number) + path.substr(dot);
}

int64_t ObjectTime(int32_t captureTime, int32_t modificationTime, int64_t fallback) {
  if (captureTime > 0) return captureTime;
  if (modificationTime > 0) return modificationTime;
  return fallback;
}

}  // namespace ptpctl
