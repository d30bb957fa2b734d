#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ptpclass/camera.hpp"

namespace sdk = ptpclass::sdk;

namespace {

struct NativeCase {
  const char* what;
  sdk::PropertyValue value;
  std::vector<uint8_t> native;
};

void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.what; }

sdk::PropertyValue Array(uint16_t type, std::vector<int64_t> elements) {
  sdk::PropertyValue v;
  v.dataType = type;
  v.elements = std::move(elements);
  return v;
}

class WrapperNativeForm : public ::testing::TestWithParam<NativeCase> {};

TEST_P(WrapperNativeForm, EncodesAndDecodesLikeTheInterface) {
  const NativeCase& c = GetParam();
  EXPECT_EQ(c.value.Native(), c.native);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WrapperNativeForm,
    ::testing::Values(
        NativeCase{"uint16", sdk::PropertyValue::Integer(0x0004, 560), {0x30, 0x02}},
        NativeCase{"int8", sdk::PropertyValue::Integer(0x0001, -1), {0xFF}},
        NativeCase{"uint32", sdk::PropertyValue::Integer(0x0006, 0x01020304), {4, 3, 2, 1}},
        NativeCase{"uint64", sdk::PropertyValue::Integer(0x0008, -1), std::vector<uint8_t>(8, 0xFF)},
        NativeCase{"string", sdk::PropertyValue::String("ab"), {3, 'a', 'b', 0}},
        NativeCase{"empty string", sdk::PropertyValue::String(""), {0}},
        NativeCase{"string too long", sdk::PropertyValue::String(std::string(255, 'x')), {}},
        NativeCase{"string with NUL", sdk::PropertyValue::String(std::string("a\0b", 3)), {}},
        NativeCase{"auint16", Array(0x4004, {1, 2}), {2, 0, 0, 0, 1, 0, 2, 0}},
        NativeCase{"unknown type", sdk::PropertyValue::Integer(0x000B, 1), {}}),
    [](const auto& param) {
      std::string name = param.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(WrapperItemRecords, ValuesBeyondTheHandedSizeAreRefused) {
  // Header claims 3 u32 values; only 2 follow.
  std::vector<uint8_t> data = {0, 0, 4, 0x10, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_FALSE(sdk::detail::Item::Parse(data).has_value());
  // Values of no size with a huge count.
  EXPECT_FALSE(sdk::detail::Item::Parse(std::vector<uint8_t>{0, 0, 1, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})
                   .has_value());
  data[4] = 2;
  const auto item = sdk::detail::Item::Parse(data);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->Unsigned(1), 2u);
  EXPECT_EQ(item->Unsigned(2), 0u) << "an index past the count reads nothing";
  // A signed value of the item's width is sign-extended.
  data = {5, 0, 0x14, 0x10, 1, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF};
  EXPECT_EQ(sdk::detail::Item::Parse(data)->Value(0x0003).integer, -2);
}

TEST(WrapperNames, ResultsAndLocalFileNames) {
  const std::pair<int32_t, const char*> results[] = {
      {0, "ok"}, {96, "bad_argument"}, {100, "buffer_too_small"}, {0x2009, "ptp_0x2009"},
      {0x2ABC, "ptp_0x2ABC"}, {sdk::kCancelled, "cancelled"}, {0x10006, "transport_no_such_camera"},
      {1234567, "result_1234567"}};
  for (const auto& [code, name] : results) EXPECT_EQ(sdk::ResultName(code), name) << code;
  EXPECT_EQ(sdk::Error(0x2009, "GetObject").code(), 0x2009);
  // Every result of the table, as a wrapper's caller sees it.
  for (const ptpclass::ResultEntry& e : ptpclass::kResultTable) {
    if (e.kind == ptpclass::ResultKind::kEventFlag) continue;
    const sdk::Error error(e.code, "GetObject");
    EXPECT_EQ(error.name(), e.identifier);
    EXPECT_NE(std::string(error.what()).find(e.words), std::string::npos) << error.what();
    EXPECT_EQ(sdk::Result<int>(error).name(), e.identifier);
  }

  const std::pair<const char*, const char*> names[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"}, {"../x", "_._x"}, {"..", "unnamed"}, {"", "unnamed"},
      {"a/b\\c", "a_b_c"}, {"tab\there", "tab_here"}, {".hidden", "_hidden"}};
  for (const auto& [camera, local] : names) EXPECT_EQ(sdk::SafeFileName(camera), local) << camera;
}

TEST(WrapperNames, ModuleDirectoryInEitherSpelling) {
  EXPECT_EQ(sdk::detail::Unquoted("/usr/lib/ptpclass"), "/usr/lib/ptpclass");
  EXPECT_EQ(sdk::detail::Unquoted("\"/opt/x y/ptpclass\""), "/opt/x y/ptpclass");
  EXPECT_EQ(sdk::detail::Unquoted("\"C:\\\\ptp\""), "C:\\ptp");
}

// Sessions on the virtual camera, each on a fresh storage folder.
class WrapperOnVirtualCamera : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("PTPCLASS_VIRTUAL_CAMERA", "1", 1);
    ::setenv("PTPCLASS_USB", "0", 1);
    ::setenv("PTPCLASS_TRANSPORT_CONFIG", PTPCLASS_SDK_TEST_SCRATCH "/no-config.json", 1);
    // Small chunks, so that the sample images take several.
    ::setenv("PTPCLASS_VIRTUAL_MAX_READ", "4096", 1);
    ::setenv("PTPCLASS_VIRTUAL_MAX_WRITE", "4096", 1);
  }
  void SetUp() override {
    scratch = std::filesystem::path(PTPCLASS_SDK_TEST_SCRATCH) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch / "out");
    ::setenv("PTPCLASS_VIRTUAL_STORAGE", (scratch / "camera").c_str(), 1);
    auto loaded = sdk::Library::Load();
    ASSERT_TRUE(loaded) << loaded.message();
    library.emplace(*loaded);
    auto cameras = library->Cameras();
    ASSERT_TRUE(cameras && cameras->size() == 1) << cameras.message();
    camera = cameras->front();
  }
  sdk::ObjectInfo Image(sdk::Session& session, const std::string& name) {
    for (auto object : session.Objects().value())
      if (object && object->filename() == name) return *object;
    ADD_FAILURE() << name << " not on the camera";
    return {};
  }

  std::filesystem::path scratch;
  std::optional<sdk::Library> library;
  sdk::Camera camera;
};

TEST_F(WrapperOnVirtualCamera, DownloadMatchesTheCameraFileAndReportsProgress) {
  auto session = library->Open(camera).value();
  const sdk::ObjectInfo image = Image(session, "IMG_0002.JPG");
  std::vector<uint32_t> seen;
  sdk::TransferOptions options;
  options.progress = [&](uint32_t p) { return seen.push_back(p), true; };
  auto path = session.Download(image, scratch / "out", options);
  ASSERT_TRUE(path) << path.message();
  EXPECT_EQ(*path, scratch / "out" / "IMG_0002.JPG");
  std::ifstream got(*path, std::ios::binary), want(scratch / "camera/DCIM/100VIRT/IMG_0002.JPG", std::ios::binary);
  std::stringstream a, b;
  a << got.rdbuf();
  b << want.rdbuf();
  EXPECT_EQ(a.str(), b.str());
  EXPECT_EQ(a.str().size(), image.size());
  ASSERT_GT(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100u);
  // A path ending in a separator is a folder, made when missing.
  auto nested = session.Download(image, scratch / "out" / "new" / "");
  ASSERT_TRUE(nested) << nested.message();
  EXPECT_EQ(*nested, scratch / "out" / "new" / "IMG_0002.JPG");
  EXPECT_EQ(std::filesystem::file_size(*nested), image.size());
}

TEST_F(WrapperOnVirtualCamera, CancelledOrFailedDownloadsLeaveNoFile) {
  auto session = library->Open(camera).value();
  const sdk::ObjectInfo image = Image(session, "IMG_0002.JPG");
  sdk::CancelToken token;
  sdk::TransferOptions cancelled;
  cancelled.cancel = &token;
  cancelled.progress = [&](uint32_t p) {
    if (p > 0) token.Cancel();
    return true;
  };
  EXPECT_EQ(session.Download(image, scratch / "out" / "a.jpg", cancelled).code(), sdk::kCancelled);
  sdk::TransferOptions throwing;
  throwing.progress = [](uint32_t p) -> bool {
    if (p > 0) throw std::runtime_error("stop");
    return true;
  };
  EXPECT_THROW((void)session.Download(image, scratch / "out" / "b.jpg", throwing), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "out"));
  // The camera's chunk sequence was ended: the session goes on.
  auto bytes = session.Read(image);
  ASSERT_TRUE(bytes) << bytes.message();
  EXPECT_EQ(bytes->size(), image.size());
}

TEST_F(WrapperOnVirtualCamera, EventsFollowAMovedSessionUntilItCloses) {
  sdk::EventQueue events;
  auto opened = library->Open(camera, events.handler()).value();
  sdk::Session session = std::move(opened);
  EXPECT_FALSE(opened.isOpen());
  EXPECT_EQ(opened.StorageIds().code(), ptpclass::kBadArgument) << "a moved-from session answers 96";
  ASSERT_TRUE(session.Capture()) << "capture";
  std::optional<sdk::Event> added;
  for (;;) {
    added = events.WaitFor(sdk::event::kObjectAdded, std::chrono::seconds(10));
    ASSERT_TRUE(added.has_value());
    auto info = session.GetObjectInfo(added->value1);
    ASSERT_TRUE(info) << info.message();
    if (!info->isFolder()) break;
  }
  EXPECT_TRUE(session.Close());
  EXPECT_FALSE(session.isOpen());
  EXPECT_TRUE(session.Close()) << "a second close does nothing";
  EXPECT_EQ(session.GetObjectInfo(added->value1).code(), ptpclass::kBadArgument);
}

TEST_F(WrapperOnVirtualCamera, PropertiesByTypeAndTheCameraRefusal) {
  auto session = library->Open(camera).value();
  auto fnumber = session.Property(0x5007).value();
  EXPECT_EQ(fnumber.current.integer, 560);
  EXPECT_EQ(fnumber.form, 2);
  EXPECT_TRUE(session.SetProperty(0x5007, int64_t(800)));
  EXPECT_EQ(session.Property(0x5007)->current.integer, 800);
  EXPECT_EQ(session.SetProperty(0x5007, int64_t(801)).name(), "ptp_0x201C");
  EXPECT_TRUE(session.SetProperty(0x5003, std::string("1024x768")));
  EXPECT_EQ(session.Property(0x5003)->current.text, "1024x768");
  const std::vector<uint8_t> native = session.PropertyBytes(0x5003).value();
  EXPECT_EQ(native, sdk::PropertyValue::String("1024x768").Native());
}

TEST_F(WrapperOnVirtualCamera, UploadReadsBackTheSameBytes) {
  auto session = library->Open(camera).value();
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  std::ofstream(scratch / "up.bin", std::ios::binary) << data;
  auto handle = session.Upload(scratch / "up.bin");
  ASSERT_TRUE(handle) << handle.message();
  auto info = session.GetObjectInfo(*handle).value();
  EXPECT_EQ(info.filename(), "up.bin");
  auto back = session.Read(info).value();
  EXPECT_EQ(std::string(back.begin(), back.end()), data);

  // From memory, in several chunks of the camera's largest write.
  std::vector<uint8_t> bytes(9000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
  auto second = session.Upload({"mem.bin"}, bytes);
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(session.Read(session.GetObjectInfo(*second).value()).value(), bytes);
}

}  // namespace
