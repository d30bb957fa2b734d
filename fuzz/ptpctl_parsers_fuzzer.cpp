// ptpctl's readers and writers of names and values: property names and
// values typed by a user, values and file names sent by a camera.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/file_names.h"
#include "text/property_names.h"
#include "core/tool_error.h"

namespace {

void Require(bool holds, const char* what, const std::string& text) {
  if (holds) return;
  std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
  std::abort();
}

// What a local file name made from a camera's name must never be.
void CheckSafeComponent(const std::string& name) {
  Require(!name.empty(), "empty local name", name);
  Require(name != "." && name != "..", "local name climbs", name);
  Require(name.front() != '.', "local name hidden", name);
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    Require(u >= 0x20 && u != 0x7F && c != '/' && c != '\\', "separator or control character", name);
  }
}

ptpctl::sdk::PropertyValue CameraValue(FuzzedDataProvider& in, uint16_t dataType) {
  ptpctl::sdk::PropertyValue v;
  v.dataType = dataType;
  v.integer = in.ConsumeIntegral<int64_t>();
  v.text = in.ConsumeRandomLengthString(300);
  const size_t elements = in.ConsumeIntegralInRange<size_t>(0, 16);
  for (size_t i = 0; i < elements; ++i) v.elements.push_back(in.ConsumeIntegral<int64_t>());
  if (in.ConsumeBool()) v.wide = in.ConsumeBytes<uint8_t>(16);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint16_t code = in.ConsumeIntegral<uint16_t>();
  const uint16_t dataType = in.ConsumeIntegral<uint16_t>();
  const uint32_t handle = in.ConsumeIntegral<uint32_t>();
  const bool raw = in.ConsumeBool();
  const ptpctl::sdk::PropertyValue cameraValue = CameraValue(in, dataType);
  const std::string text = in.ConsumeRemainingBytesAsString();

  // What a camera sends, shown to the user.
  (void)ptpctl::PropertyName(code);
  (void)ptpctl::FormatValue(code, cameraValue);
  (void)ptpctl::FormatRawValue(cameraValue);
  (void)cameraValue.Native();

  // What the user types.
  uint16_t parsedCode = 0;
  if (ptpctl::ParsePropertyName(text, &parsedCode)) (void)ptpctl::PropertyName(parsedCode);
  try {
    const ptpctl::sdk::PropertyValue v = ptpctl::ParseValue(code, dataType, text, raw);
    (void)ptpctl::FormatValue(code, v);
    (void)v.Native();
  } catch (const ptpctl::ToolError&) {
  }

  // A camera's file and folder names, made into local ones.
  CheckSafeComponent(ptpctl::SafeComponent(text, handle));
  const std::string relative = ptpctl::SafeRelativePath(text, handle);
  Require(!relative.empty() && relative.front() != '/', "local path absolute", relative);
  for (const std::string& part : ptpctl::PathComponents(relative)) CheckSafeComponent(part);
  (void)ptpctl::ThumbnailName(relative, dataType);
  return 0;
}
