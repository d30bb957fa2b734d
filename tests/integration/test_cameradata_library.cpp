// The camera-data library Varlisk.so on its own: the shipped model tables,
// answers that depend on another property, a model added by data alone, and
// what a missing or malformed data file leaves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_transport.h"
#include "support/library_under_test.h"

namespace {

namespace fs = std::filesystem;

using EnumFn = int32_t (*)(uintptr_t, uintptr_t);
using DataFn = int32_t (*)(const char*, uint32_t, uint32_t*, void*, const uint32_t*);
using ModelNameFn = int32_t (*)(uintptr_t, const char*);

struct Names {
  std::vector<std::string> seen;
  int32_t stopWith = 0;
};

int32_t CollectName(uintptr_t userValue, const char* modelName) {
  auto* names = reinterpret_cast<Names*>(userValue);
  names->seen.push_back(modelName);
  return names->stopWith;
}

// One loaded copy of Varlisk.so and its three functions.
class CameraDataLibrary {
 public:
  explicit CameraDataLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    enumNames = reinterpret_cast<EnumFn>(dlsym(handle_, "QXEnumCamModelName"));
    desc = reinterpret_cast<DataFn>(dlsym(handle_, "QXGetDevicePropDesc"));
    value = reinterpret_cast<DataFn>(dlsym(handle_, "QXGetDevicePropValue"));
  }
  ~CameraDataLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  CameraDataLibrary(const CameraDataLibrary&) = delete;
  CameraDataLibrary& operator=(const CameraDataLibrary&) = delete;
  bool ok() const { return enumNames != nullptr && desc != nullptr && value != nullptr; }

  std::vector<std::string> Models() {
    Names names;
    EXPECT_EQ(enumNames(reinterpret_cast<uintptr_t>(&CollectName),
                        reinterpret_cast<uintptr_t>(&names)),
              0);
    return names.seen;
  }
  // The descriptor or value as the library fills it; empty when unknown.
  std::vector<uint8_t> Ask(DataFn fn, const char* model, uint32_t code,
                           const uint32_t* dependencies = nullptr, int32_t* result = nullptr) {
    uint32_t size = 0;
    int32_t r = fn(model, code, &size, nullptr, nullptr);
    std::vector<uint8_t> out;
    if (r == 0) {
      out.assign(size + 16, 0xCC);
      uint32_t filled = fn == desc ? size : 0;
      r = fn(model, code, &filled, out.data(), dependencies);
      EXPECT_LE(filled, size);
      // Nothing written past what was reported.
      for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC) << code;
      out.resize(r == 0 ? filled : 0);
    }
    if (result != nullptr) *result = r;
    return out;
  }
  std::vector<uint8_t> Desc(const char* model, uint32_t code, const uint32_t* deps = nullptr) {
    return Ask(desc, model, code, deps);
  }
  std::vector<uint8_t> Value(const char* model, uint32_t code, const uint32_t* deps = nullptr) {
    return Ask(value, model, code, deps);
  }

  EnumFn enumNames = nullptr;
  DataFn desc = nullptr;
  DataFn value = nullptr;

 private:
  void* handle_ = nullptr;
};

std::string ShippedLibrary() { return std::string(PTPCLASS_MODULE_DIR) + "/Varlisk.so"; }

// A copy of Varlisk.so in a directory of its own with the given data file
// beside it (none for nullptr): every copy loads and reads its file anew.
class StagedCopy {
 public:
  explicit StagedCopy(const char* dataFile) {
    char name[] = "/tmp/varlisk-test-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    dir_ = name;
    fs::copy_file(ShippedLibrary(), dir_ / "Varlisk.so");
    if (dataFile != nullptr) std::ofstream(dir_ / "Varlisk.json") << dataFile;
  }
  ~StagedCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string library() const { return (dir_ / "Varlisk.so").string(); }

 private:
  fs::path dir_;
};

// Descriptor builders in library layout.
std::vector<uint8_t> Header(uint16_t code, uint16_t type, uint8_t getSet) {
  std::vector<uint8_t> d;
  fake::PutU16(d, code);
  fake::PutU16(d, type);
  fake::PutU8(d, getSet);
  return d;
}
void PutField(std::vector<uint8_t>& d, const std::string& text) {
  if (text.empty()) {
    d.push_back(0);
    return;
  }
  d.push_back(static_cast<uint8_t>(text.size() + 1));
  const size_t at = d.size();
  d.resize(at + 260, 0);
  std::memcpy(d.data() + at, text.data(), text.size());
}
std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> out;
  fake::PutU32(out, v);
  return out;
}

TEST(CameraDataShipped, TheVirtualCameraModel) {
  CameraDataLibrary lib(ShippedLibrary());
  ASSERT_TRUE(lib.ok());
  const auto models = lib.Models();
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(models[0], "Virtual Camera");
  const char* model = "Virtual Camera";

  // An enumeration, a range and a string enumeration.
  auto iso = Header(0x5007, 0x0004, 1);
  for (uint16_t v : {560, 560}) fake::PutU16(iso, v);
  fake::PutU8(iso, 2);
  fake::PutU16(iso, 7);
  for (uint16_t v : {280, 350, 400, 560, 800, 1100, 1600}) fake::PutU16(iso, v);
  EXPECT_EQ(lib.Desc(model, 0x5007), iso);

  auto exposure = Header(0x500D, 0x0006, 1);
  for (uint32_t v : {80u, 80u}) fake::PutU32(exposure, v);
  fake::PutU8(exposure, 1);
  for (uint32_t v : {1u, 300000u, 1u}) fake::PutU32(exposure, v);
  EXPECT_EQ(lib.Desc(model, 0x500D), exposure);

  auto size = Header(0x5003, 0xFFFF, 1);
  PutField(size, "640x480");
  PutField(size, "640x480");
  fake::PutU8(size, 2);
  fake::PutU16(size, 3);
  for (const char* v : {"640x480", "1024x768", "1600x1200"}) PutField(size, v);
  EXPECT_EQ(lib.Desc(model, 0x5003), size);

  // Values in native form; the attributes the function map reads are u32.
  const char lens[] = "\x12Virtual 35mm F2.8";
  EXPECT_EQ(lib.Value(model, 0xD0A0), std::vector<uint8_t>(lens, lens + sizeof lens));
  EXPECT_EQ(lib.Value(model, 0x0002), U32(1));
  EXPECT_EQ(lib.Value(model, 0x0003), U32(0));
  EXPECT_EQ(lib.Value(model, 0x0004), U32(0));
  // A descriptor without a value: the camera is asked for the current one.
  EXPECT_TRUE(lib.Value(model, 0x5007).empty());
}

TEST(CameraDataShipped, UnknownQuestionsAndBadCalls) {
  CameraDataLibrary lib(ShippedLibrary());
  ASSERT_TRUE(lib.ok());
  uint32_t size = 0;
  EXPECT_NE(lib.desc("No Such Camera", 0x5007, &size, nullptr, nullptr), 0);
  EXPECT_NE(lib.desc("Virtual Camera", 0x5999, &size, nullptr, nullptr), 0);
  EXPECT_NE(lib.desc(nullptr, 0x5007, &size, nullptr, nullptr), 0);
  EXPECT_NE(lib.value("Virtual Camera", 0x0009, &size, nullptr, nullptr), 0);
  EXPECT_EQ(lib.desc("Virtual Camera", 0x5007, nullptr, nullptr, nullptr), 96);
  EXPECT_EQ(lib.value("Virtual Camera", 0x0002, nullptr, nullptr, nullptr), 96);
  EXPECT_EQ(lib.enumNames(0, 0), 96);

  // A descriptor buffer smaller than the descriptor is not written.
  uint8_t small[8];
  std::memset(small, 0xCC, sizeof small);
  size = sizeof small;
  EXPECT_EQ(lib.desc("Virtual Camera", 0x5007, &size, small, nullptr), 100);
  EXPECT_EQ(small[0], 0xCC);

  // A callback's non-zero answer stops the walk and is returned.
  Names names;
  names.stopWith = 42;
  EXPECT_EQ(lib.enumNames(reinterpret_cast<uintptr_t>(&CollectName),
                          reinterpret_cast<uintptr_t>(&names)),
            42);
  EXPECT_EQ(names.seen.size(), 1u);
}

TEST(CameraDataShipped, DependencyValuesChooseTheAnswer) {
  CameraDataLibrary lib(ShippedLibrary());
  ASSERT_TRUE(lib.ok());
  const char* model = "Virtual Camera";
  const uint32_t none[] = {0}, one[] = {1, 0}, two[] = {2, 0}, unknown[] = {9, 0};

  auto flash = [](uint8_t current, std::vector<uint8_t> values) {
    auto d = Header(0xD00A, 0x0002, 1);
    fake::PutU8(d, current);
    fake::PutU8(d, current);
    fake::PutU8(d, 2);
    fake::PutU16(d, static_cast<uint16_t>(values.size()));
    d.insert(d.end(), values.begin(), values.end());
    return d;
  };
  EXPECT_EQ(lib.Desc(model, 0xD00A, none), flash(0, {0, 1}));
  EXPECT_EQ(lib.Desc(model, 0xD00A, unknown), flash(0, {0, 1}));
  EXPECT_EQ(lib.Desc(model, 0xD00A, one), flash(0, {0, 1, 2}));
  EXPECT_EQ(lib.Desc(model, 0xD00A, two), flash(1, {0, 1, 2, 3}));
  EXPECT_EQ(lib.Value(model, 0xD00A, two), std::vector<uint8_t>{1});
  EXPECT_EQ(lib.Value(model, 0xD00A, one), std::vector<uint8_t>{0});

  // The size query knows no list: it reports room for the largest answer.
  uint32_t size = 0;
  ASSERT_EQ(lib.desc(model, 0xD00A, &size, nullptr, nullptr), 0);
  EXPECT_EQ(size, flash(1, {0, 1, 2, 3}).size());

  EXPECT_EQ(lib.Value(model, 0xD040, one), U32(1));
  EXPECT_EQ(lib.Value(model, 0xD040, unknown), U32(0));
  EXPECT_FALSE(lib.Desc(model, 0xD01C, two).empty());
  EXPECT_FALSE(lib.Desc(model, 0xD01E, two).empty());
}

TEST(CameraDataShipped, ReachedThroughTheLibraryWithoutASession) {
  testenv::LibraryUnderTest lib("real");
  testenv::Recorder r;
  auto cb = r.callbacks();
  ASSERT_EQ(lib->GetModelPropDesc("Virtual Camera", 0x5007, &cb, nullptr), 0);
  EXPECT_EQ(r.items.size(), 14u);  // six fields, the count and seven values
  EXPECT_EQ(r.ends, 1);
  uint32_t size = 0;
  EXPECT_EQ(lib->GetModelPropValue("Virtual Camera", 0x0002, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(lib->GetModelPropDesc("Virtual Camera", 0x5999, &cb, nullptr), 10);
  Names names;
  EXPECT_EQ(lib->EnumCamModelName(reinterpret_cast<uintptr_t>(&CollectName),
                                  reinterpret_cast<uintptr_t>(&names)),
            0);
  EXPECT_EQ(names.seen, std::vector<std::string>{"Virtual Camera"});
}

TEST(CameraDataFile, AModelIsAddedByDataAlone) {
  StagedCopy copy(R"({"models": [
      {"name": "Second Cam", "properties": [
        {"code": 20486, "type": "INT8", "getSet": 1, "current": -2, "factory": 0,
         "range": {"min": -3, "max": 3, "step": 1}},
        {"code": "0x0003", "type": "UINT32", "value": 1},
        {"code": "0xD100", "type": "AUINT16", "value": [5, 6]}]},
      {"name": "Third Cam"}]})");
  CameraDataLibrary lib(copy.library());
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ(lib.Models(), (std::vector<std::string>{"Second Cam", "Third Cam"}));
  auto d = Header(0x5006, 0x0001, 1);
  for (uint8_t v : {0x00, 0xFE, 0x01, 0xFD, 0x03, 0x01}) fake::PutU8(d, v);
  EXPECT_EQ(lib.Desc("Second Cam", 0x5006), d);
  EXPECT_EQ(lib.Value("Second Cam", 0x0003), U32(1));
  EXPECT_EQ(lib.Value("Second Cam", 0xD100), (std::vector<uint8_t>{2, 0, 0, 0, 5, 0, 6, 0}));
  EXPECT_TRUE(lib.Desc("Virtual Camera", 0x5007).empty());
}

// Whatever is wrong with the file, the library knows no model, says why on
// standard error, and keeps answering.
TEST(CameraDataFile, MissingOrMalformedFileKnowsNoModel) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    const char* reason;
  } cases[] = {
      {"missing", nullptr, "cannot open"},
      {"not JSON", "{\"models\": [", "parse"},
      {"no model list", "{\"cameras\": []}", "\"models\""},
      {"unknown type",
       R"({"models": [{"name": "A", "properties": [{"code": 1, "type": "FLOAT", "value": 1}]}]})",
       "unknown type"},
      {"value out of range",
       R"({"models": [{"name": "A", "properties": [{"code": 1, "type": "UINT8", "value": 300}]}]})",
       "out of range"},
      {"string too long", nullptr /* below */, "longer"},
      {"name too long", R"({"models": [{"name": "0123456789012345678901234567890123"}]})",
       "name"},
      {"code twice",
       R"({"models": [{"name": "A", "properties": [{"code": 1, "type": "UINT8", "value": 1},
                                                  {"code": 1, "type": "UINT8", "value": 2}]}]})",
       "twice"},
      {"variant of another size",
       R"({"models": [{"name": "A", "properties": [{"code": 1, "type": "STR", "value": "a",
          "variants": [{"when": 1, "value": "abc"}]}]}]})",
       "size"},
      {"one good model and one bad",
       R"({"models": [{"name": "Virtual Camera", "properties": [{"code": 2, "type": "UINT32",
          "value": 1}]}, {"name": "B", "properties": [{"code": 1}]}]})",
       "\"B\""},
  };
  const std::string longString =
      R"({"models": [{"name": "A", "properties": [{"code": 1, "type": "STR", "value": ")" +
      std::string(300, 'x') + R"("}]}]})";
  cases[5].file = longString.c_str();

  for (const Case& c : cases) {
    StagedCopy copy(c.file);
    CameraDataLibrary lib(copy.library());
    ASSERT_TRUE(lib.ok()) << c.name;
    testing::internal::CaptureStderr();
    const auto models = lib.Models();
    uint32_t size = 0;
    const int32_t desc = lib.desc("Virtual Camera", 2, &size, nullptr, nullptr);
    const int32_t value = lib.value("Virtual Camera", 2, &size, nullptr, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(models.empty()) << c.name;
    EXPECT_NE(desc, 0) << c.name;
    EXPECT_NE(value, 0) << c.name;
    EXPECT_NE(said.find("Varlisk"), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find("no camera model is known"), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
    // Said once, not on every call.
    const std::string verdict = "no camera model is known";
    EXPECT_EQ(said.find(verdict, said.find(verdict) + 1), std::string::npos) << c.name;
  }
}

}  // namespace
