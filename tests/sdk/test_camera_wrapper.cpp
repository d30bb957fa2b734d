#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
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

  // One filter for every local name (ptpctl's, Python's and the wrapper's downloads).
  const std::pair<const char*, const char*> names[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"}, {"../x", "_x"}, {"..", "unnamed"}, {"", "unnamed"},
      {"a/b\\c", "a_b_c"}, {"tab\there", "tab_here"}, {".hidden", "hidden"},
      {"\xc2\x9b" "31mC1csi\xe2\x80\xae" "txt.exe", "_31mC1csi_txt.exe"}, {"-rf", "_rf"}, {"--help=x", "_-help=x"},
      {"bad\xff" "utf8", "bad_utf8"}};
  for (const auto& [camera, local] : names) EXPECT_EQ(sdk::SafeFileName(camera), local) << camera;
  // What a Windows file system gives meaning to: drives, alternate streams, devices.
  const std::pair<const char*, const char*> windows[] = {
      {"a.txt:stream", "a.txt_stream"}, {"W01.JPG:Zone.Identifier", "W01.JPG_Zone.Identifier"},
      {"C:evil.JPG", "C_evil.JPG"}, {"C:\\Windows\\evil.JPG", "C__Windows_evil.JPG"}, {"CON", "_CON"},
      {"nul.txt", "_nul.txt"}, {"COM1.JPG", "_COM1.JPG"}, {"lpt9", "_lpt9"}, {"CONSOLE.JPG", "CONSOLE.JPG"},
      {"what?.JPG", "what_.JPG"}, {"name. . ", "name"}};
  for (const auto& [camera, local] : windows)
    EXPECT_EQ(sdk::detail::SafeFileNameFor(camera, "unnamed", sdk::detail::NameRules::kWindows), local) << camera;
  EXPECT_EQ(sdk::detail::SafeFileNameFor("a:b", "unnamed", sdk::detail::NameRules::kPosix), "a:b");
}

TEST(WrapperNames, ModuleDirectoryInEitherSpelling) {
  EXPECT_EQ(sdk::detail::Unquoted("/usr/lib/ptpclass"), "/usr/lib/ptpclass");
  EXPECT_EQ(sdk::detail::Unquoted("\"/opt/x y/ptpclass\""), "/opt/x y/ptpclass");
  EXPECT_EQ(sdk::detail::Unquoted("\"C:\\\\ptp\""), "C:\\ptp");
}

// Sessions on the virtual camera, each on a fresh storage folder.
// Range and enumeration forms as a camera describes them, and which values they take.
TEST(WrapperDescriptors, AllowedAndNearestValues) {
  sdk::PropertyDesc range;
  range.dataType = 0x0004;  // uint16
  range.current = sdk::PropertyValue::Integer(0x0004, 100);
  range.form = 1;
  range.minimum = sdk::PropertyValue::Integer(0x0004, 100);
  range.maximum = sdk::PropertyValue::Integer(0x0004, 1000);
  range.step = sdk::PropertyValue::Integer(0x0004, 50);
  sdk::PropertyDesc list = range;
  list.form = 2;
  for (int64_t v : {560, 800, 1100}) list.values.push_back(sdk::PropertyValue::Integer(0x0004, v));
  sdk::PropertyDesc free = range;
  free.form = 0;
  const struct {
    const sdk::PropertyDesc* desc;
    double wanted;
    bool allowed;  // the wanted number itself, as an integer
    std::vector<int64_t> nearest;
  } cases[] = {
      {&range, 150, true, {150}},       {&range, 175, false, {150, 200}}, {&range, 120.5, false, {100, 150}},
      {&range, 50, false, {100}},       {&range, 2000, false, {1000}},    {&range, 1000, true, {1000}},
      {&list, 800, true, {800}},        {&list, 700, false, {560, 800}},  {&list, 9, false, {560}},
      {&list, 5000, false, {1100}},     {&free, 7.5, true, {7, 8}},       {&free, 7, true, {7}},
  };
  for (const auto& c : cases) {
    const auto value = sdk::PropertyValue::Integer(0x0004, int64_t(c.wanted));
    EXPECT_EQ(c.desc->allows(value), c.allowed) << c.wanted << " form " << int(c.desc->form);
    std::vector<int64_t> nearest;
    for (const sdk::PropertyValue& v : c.desc->nearestAllowed(c.wanted)) {
      EXPECT_EQ(v.dataType, 0x0004);
      nearest.push_back(v.integer);
    }
    EXPECT_EQ(nearest, c.nearest) << c.wanted << " form " << int(c.desc->form);
  }
  // A signed range compares as signed; strings and 128-bit values have no nearest number.
  sdk::PropertyDesc signedRange = range;
  signedRange.dataType = 0x0003;
  signedRange.minimum = sdk::PropertyValue::Integer(0x0003, -30);
  signedRange.maximum = sdk::PropertyValue::Integer(0x0003, 30);
  signedRange.step = sdk::PropertyValue::Integer(0x0003, 10);
  EXPECT_TRUE(signedRange.allows(sdk::PropertyValue::Integer(0x0003, -20)));
  EXPECT_FALSE(signedRange.allows(sdk::PropertyValue::Integer(0x0003, -25)));
  EXPECT_FALSE(signedRange.allows(sdk::PropertyValue::Integer(0x0003, -40)));
  sdk::PropertyDesc text;
  text.dataType = 0xFFFF;
  EXPECT_TRUE(text.nearestAllowed(3).empty());
  text.dataType = 0x000A;
  EXPECT_TRUE(text.nearestAllowed(3).empty());
}

TEST(WrapperDeviceInfo, TransferModesFollowTheChunkedOperations) {
  sdk::DeviceInfo info;
  EXPECT_EQ(info.downloadMode(), 1u);
  EXPECT_EQ(info.uploadMode(), 1u);
  info.operations = {0x1001, sdk::DeviceInfo::kReadObjectChunk};
  EXPECT_TRUE(info.supports(0x1001));
  EXPECT_FALSE(info.supports(0x1002));
  EXPECT_EQ(info.downloadMode(), 0u);
  EXPECT_EQ(info.uploadMode(), 1u);
  info.operations.push_back(sdk::DeviceInfo::kWriteObjectChunk);
  EXPECT_EQ(info.uploadMode(), 0u);
}

// The rules an application such as ptpctl gives: its option, its variable, then the folders
// beside it (this test runs from the build tree's bin/, the library sits in ../lib).
TEST(WrapperLibrary, FindDirectoryTakesTheChoiceTheVariableThenAFolderHoldingTheLibrary) {
  ::unsetenv("PTPCLASS_SDK_TEST_DIR");
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(sdk::Library::FindDirectory("/chosen", "PTPCLASS_SDK_TEST_DIR", {"../lib"}), "/chosen");
  ::setenv("PTPCLASS_SDK_TEST_DIR", "/from-variable", 1);
  EXPECT_EQ(sdk::Library::FindDirectory("", "PTPCLASS_SDK_TEST_DIR", {"../lib"}), "/from-variable");
  ::setenv("PTPCLASS_SDK_TEST_DIR", "", 1);  // set but empty: not a choice
  EXPECT_EQ(sdk::Library::FindDirectory("", "PTPCLASS_SDK_TEST_DIR", {"nowhere", "../lib"}), self / "../lib");
  EXPECT_EQ(sdk::Library::FindDirectory("", nullptr, {"nowhere", "elsewhere"}), self / "nowhere");
  EXPECT_EQ(sdk::Library::FindDirectory("", nullptr, {}), sdk::Library::DefaultDirectory());
  ::unsetenv("PTPCLASS_SDK_TEST_DIR");
}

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

TEST_F(WrapperOnVirtualCamera, DownloadsKeepWhatIsThereAndSayWhyTheyFail) {
  auto session = library->Open(camera).value();
  const sdk::ObjectInfo image = Image(session, "IMG_0002.JPG");
  const std::filesystem::path kept = scratch / "kept.jpg";
  std::ofstream(kept) << "mine";
  const auto refused = session.Download(image, kept);
  EXPECT_EQ(refused.code(), sdk::kLocalWriteFailed);
  EXPECT_NE(refused.message().find("already exists"), std::string::npos) << refused.message();
  EXPECT_EQ(std::filesystem::file_size(kept), 4u);
  sdk::TransferOptions replace;
  replace.overwrite = true;
  ASSERT_TRUE(session.Download(image, kept, replace));
  EXPECT_EQ(std::filesystem::file_size(kept), image.size());

  const auto missing = session.Download(image, scratch / "no" / "such" / "x.jpg");
  EXPECT_EQ(missing.code(), sdk::kLocalWriteFailed);
  EXPECT_NE(missing.message().find("the folder " + (scratch / "no" / "such").string() + " does not exist"),
            std::string::npos) << missing.message();
}

TEST_F(WrapperOnVirtualCamera, OpeningACameraNotThereNamesWhatIsAttached) {
  sdk::Camera absent;
  std::strncpy(absent.entry.name, "Phantom Camera", sizeof absent.entry.name - 1);
  const auto r = library->Open(absent);
  ASSERT_FALSE(r);
  for (const std::string& expected : std::vector<std::string>{
           "no camera \"Phantom Camera\" is attached", "attached: \"" + camera.name() + "\"", "PTPCLASS_VIRTUAL_CAMERA=1"})
    EXPECT_NE(r.message().find(expected), std::string::npos) << r.message();
}

// A camera whose ObjectInfo gives fewer bytes than its data hold: the copy is
// cut, so the download fails in either mode.
TEST_F(WrapperOnVirtualCamera, DataLongerThanTheObjectInfoSaysFailTheDownload) {
  ::setenv("PTPCLASS_VIRTUAL_CLAIMED_SIZE", "100", 1);
  auto session = library->Open(camera).value();
  const sdk::ObjectInfo image = Image(session, "IMG_0002.JPG");
  ::unsetenv("PTPCLASS_VIRTUAL_CLAIMED_SIZE");
  ASSERT_EQ(image.size(), 100u);
  for (uint32_t mode : {0u, 1u}) {
    sdk::TransferOptions options;
    options.mode = mode;
    const auto r = session.Download(image, scratch / ("cut" + std::to_string(mode) + ".jpg"), options);
    // Chunked, the wrapper finds more data past the end; whole, the transport refuses the overlong phase.
    EXPECT_EQ(r.code(), mode == 0 ? ptpclass::kLockOrData : ptpclass::kTransportDataTooLarge) << r.message();
    EXPECT_FALSE(std::filesystem::exists(scratch / ("cut" + std::to_string(mode) + ".jpg")));
  }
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
  // A value the descriptor refuses never reaches the camera; the refusal names what it takes.
  const auto refused = session.SetProperty(0x5007, int64_t(801));
  EXPECT_EQ(refused.name(), "bad_argument");
  EXPECT_NE(refused.message().find("takes one of 280, "), std::string::npos) << refused.message();
  EXPECT_NE(refused.message().find("not 801"), std::string::npos) << refused.message();
  const auto wrongType = session.SetProperty(0x5007, std::string("f/8"));
  EXPECT_EQ(wrongType.name(), "bad_argument");
  EXPECT_NE(wrongType.message().find("takes data type 0x0004, not 0xFFFF"), std::string::npos) << wrongType.message();
  EXPECT_EQ(session.Property(0x5007)->current.integer, 800);
  // Unchecked, the value reaches the camera, whose refusal is its response code.
  EXPECT_EQ(session.SetPropertyUnchecked(0x5007, sdk::PropertyValue::Integer(0x0004, 801)).name(), "ptp_0x201C");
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

TEST_F(WrapperOnVirtualCamera, QueuedSessionsKeepTheirEventsAndTheirTimes) {
  auto session = library->OpenQueued(camera).value();
  ASSERT_NE(session.events(), nullptr);
  EXPECT_EQ(library->Open(camera).value().events(), nullptr) << "a handler of one's own: no queue";
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(session.Capture());
  auto added = session.events()->WaitFor(sdk::event::kObjectAdded, std::chrono::seconds(10));
  ASSERT_TRUE(added.has_value());
  EXPECT_TRUE(added->fromCamera());
  EXPECT_GE(added->received, before);
  EXPECT_LE(added->received, std::chrono::system_clock::now());
  // Moved, the session keeps its queue.
  sdk::Session moved = std::move(session);
  EXPECT_EQ(session.events(), nullptr);
  ASSERT_NE(moved.events(), nullptr);
  EXPECT_TRUE(moved.GetDeviceInfo()->supports(0x1001));
}

TEST_F(WrapperOnVirtualCamera, ThumbnailIntoASinkIsTheThumbnail) {
  auto session = library->Open(camera).value();
  const sdk::ObjectInfo image = Image(session, "IMG_0002.JPG");
  std::vector<uint8_t> streamed;
  auto delivered = session.Thumbnail(image.handle, [&](std::span<const uint8_t> data) {
    streamed.insert(streamed.end(), data.begin(), data.end());
    return true;
  });
  ASSERT_TRUE(delivered) << delivered.message();
  EXPECT_EQ(*delivered, streamed.size());
  EXPECT_GT(streamed.size(), 0u);
  EXPECT_EQ(session.Thumbnail(image.handle).value(), streamed);
  EXPECT_EQ(session.Thumbnail(image.handle, [](std::span<const uint8_t>) { return false; }).code(),
            sdk::kLocalWriteFailed);
}

TEST_F(WrapperOnVirtualCamera, UploadTellsWhereItLandedAndTakesBackWhatFailed) {
  auto session = library->Open(camera).value();
  const size_t objects = session.ObjectHandles()->size();
  std::vector<uint8_t> bytes(9000, 0x5A);
  size_t at = 0;
  sdk::Session::UploadTarget target;
  target.name = "stamped.bin";
  target.modified = std::chrono::sys_seconds(std::chrono::seconds(1700000000));
  auto landed = session.UploadObject(target, uint32_t(bytes.size()), [&](std::span<uint8_t> buffer) {
    const size_t n = std::min(buffer.size(), bytes.size() - at);
    std::memcpy(buffer.data(), bytes.data() + at, n);
    at += n;
    return n;
  });
  ASSERT_TRUE(landed) << landed.message();
  const sdk::ObjectInfo info = session.GetObjectInfo(landed->handle).value();
  EXPECT_EQ(info.storage(), landed->storage);
  EXPECT_EQ(info.parent(), landed->parent);
  EXPECT_EQ(info.filename(), "stamped.bin");
  EXPECT_EQ(session.ObjectHandles()->size(), objects + 1);

  // A source that runs dry halfway: the announced object does not stay behind.
  size_t supplied = 0;
  sdk::Session::UploadTarget half;
  half.name = "half.bin";
  auto failed = session.UploadObject(half, 9000, [&](std::span<uint8_t> buffer) -> size_t {
    if (supplied >= 4000) return 0;
    const size_t n = std::min<size_t>(buffer.size(), 4000 - supplied);
    std::memset(buffer.data(), 1, n);
    supplied += n;
    return n;
  });
  EXPECT_EQ(failed.code(), sdk::kLocalReadFailed);
  EXPECT_EQ(session.ObjectHandles()->size(), objects + 1);
}

}  // namespace

TEST(WrapperRetry, BusyAnswersAreAskedAgainWithDoublingWaitsUpToTheBound) {
  sdk::RetryPolicy policy;
  policy.retries = 5;
  policy.firstDelay = std::chrono::milliseconds(1);
  policy.maxDelay = std::chrono::milliseconds(4);
  std::vector<int64_t> waits;
  policy.onRetry = [&](uint32_t, int32_t code, std::chrono::milliseconds wait) {
    EXPECT_TRUE(sdk::IsBusy(code));
    waits.push_back(wait.count());
  };
  // Busy three times, then an answer.
  int calls = 0;
  auto answer = sdk::RetryBusy(policy, [&]() -> sdk::Result<int> {
    return ++calls <= 3 ? sdk::Result<int>(sdk::Error(0x2019)) : sdk::Result<int>(7);
  });
  EXPECT_EQ(answer.value_or(0), 7);
  EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4}));
  // Always busy: the retries run out and the last answer is the result.
  calls = 0;
  waits.clear();
  auto busy = sdk::RetryBusy(policy, [&]() -> sdk::Result<void> {
    ++calls;
    return sdk::Error(ptpclass::kTransportCameraBusy);
  });
  EXPECT_EQ(busy.code(), ptpclass::kTransportCameraBusy);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 4, 4}));
  // Anything else is passed through at once.
  calls = 0;
  auto other = sdk::RetryBusy(policy, [&]() -> sdk::Result<void> {
    ++calls;
    return sdk::Error(0x2009);
  });
  EXPECT_EQ(other.code(), 0x2009);
  EXPECT_EQ(calls, 1);
}

TEST_F(WrapperOnVirtualCamera, CaptureAndDownloadFindsFilesWhoseEventsWereLost) {
  // The camera is busy twice, and announces every second capture not at all.
  ::setenv("PTPCLASS_VIRTUAL_BUSY_CAPTURES", "2", 1);
  ::setenv("PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY", "2", 1);
  struct Restore {
    ~Restore() {
      ::unsetenv("PTPCLASS_VIRTUAL_BUSY_CAPTURES");
      ::unsetenv("PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY");
    }
  } restore;
  auto cameras = library->Cameras();
  ASSERT_TRUE(cameras && !cameras->empty());
  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "with an event queue" : "without one");
    auto session = (queued ? library->OpenQueued(cameras->front()) : library->Open(cameras->front())).value();
    sdk::CaptureWait wait;
    wait.margin = std::chrono::milliseconds(300);
    uint32_t retries = 0;
    wait.busy.firstDelay = std::chrono::milliseconds(1);
    wait.busy.onRetry = [&](uint32_t, int32_t, std::chrono::milliseconds) { ++retries; };
    for (int shot = 1; shot <= 2; ++shot) {
      SCOPED_TRACE(shot);
      auto files = session.CaptureAndDownload(scratch / "out" / (queued ? "q" : "p"), wait).value();
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(files[0].ok());
      EXPECT_FALSE(files[0].object.isFolder());
      EXPECT_EQ(std::filesystem::file_size(files[0].path), files[0].object.size());
    }
    EXPECT_EQ(retries, 2u);  // each session starts with a camera busy twice
  }
}
