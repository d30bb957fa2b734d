// The page's files, built into ptpctl from the tree's web/ folder.
#pragma once

#include <cstddef>
#include <string>

namespace ptpctl {

struct WebAsset {
  const char* path;  // "/app.js"
  const char* contentType;
  const unsigned char* data;
  size_t size;
};

// nullptr when no file has that path.
const WebAsset* FindWebAsset(const std::string& path);

}  // namespace ptpctl
