#include "storage_backend.h"

namespace virtualcam {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string SanitizeObjectName(const std::string& name) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  if (out.size() > 200) {
    out.resize(200);
    // Do not end inside a UTF-8 sequence.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  if (out.empty()) out = "unnamed";
  if (out[0] == '.') out[0] = '_';
  return out;
}

std::string NumberedName(const std::string& name, int attempt) {
  if (attempt <= 1) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "_" + std::to_string(attempt);
  return name.substr(0, dot) + "_" + std::to_string(attempt) + name.substr(dot);
}

}  // namespace virtualcam
