#include <cstdlib>
#include <filesystem>

#include "host/files.h"
#include "responder_fixture.h"

namespace virtualcam {
namespace {

uint32_t InfoU32(const std::vector<uint8_t>& info, size_t at) {
  ptpcore::DatasetReader r(info.data() + at, info.size() - at);
  return r.U32();
}

TEST_F(ResponderTest, ObjectsHaveCompleteInfoAndRealJpegs) {
  Open();
  uint32_t h = FirstJpeg();
  ASSERT_NE(h, 0u);
  Result info = Run(op::kGetObjectInfo, {h});
  ASSERT_EQ(info.code, rc::kOK);
  uint32_t size = InfoU32(info.data, 8);
  EXPECT_EQ(InfoU32(info.data, 26), 640u);  // image width
  EXPECT_EQ(InfoU32(info.data, 30), 480u);
  EXPECT_GT(InfoU32(info.data, 14), 0u);    // thumbnail size
  uint32_t parent = InfoU32(info.data, 38);
  Result folder = Run(op::kGetObjectInfo, {parent});
  EXPECT_EQ(folder.data[4] | folder.data[5] << 8, fmt::kAssociation);

  Result whole = Run(op::kGetObject, {h});
  ASSERT_EQ(whole.data.size(), size);
  EXPECT_EQ(whole.data[0], 0xFF);
  EXPECT_EQ(whole.data[1], 0xD8);
  Result part = Run(op::kGetPartialObject, {h, 100, 50});
  ASSERT_EQ(part.params, std::vector<uint32_t>{50});
  EXPECT_TRUE(std::equal(part.data.begin(), part.data.end(), whole.data.begin() + 100));
  Result tail = Run(op::kGetPartialObject, {h, size - 10, 1000});
  EXPECT_EQ(tail.params[0], 10u);
  EXPECT_EQ(Run(op::kGetPartialObject, {h, size + 1, 10}).code, rc::kInvalidParameter);
  Result thumb = Run(op::kGetThumb, {h});
  ASSERT_EQ(thumb.code, rc::kOK);
  EXPECT_EQ(thumb.data.size(), InfoU32(info.data, 14));
  EXPECT_EQ(thumb.data[0], 0xFF);
}

TEST_F(ResponderTest, ChunkedReadFollowsTheSequence) {
  Open();
  uint32_t h = FirstJpeg();
  std::vector<uint8_t> whole = Run(op::kGetObject, {h}).data;
  uint32_t size = uint32_t(whole.size());
  std::vector<uint8_t> joined;
  uint32_t chunk = 4096;
  for (uint32_t done = 0; done < size;) {
    uint32_t seq = done == 0 ? 1 : (done + chunk >= size ? 3 : 2);
    Result r = Run(op::kReadObjectChunk, {h, done, chunk, seq});
    ASSERT_EQ(r.code, rc::kOK);
    ASSERT_EQ(r.params[0], r.data.size());
    joined.insert(joined.end(), r.data.begin(), r.data.end());
    done += r.params[0];
  }
  EXPECT_EQ(joined, whole);
  // After the last chunk the sequence is closed.
  EXPECT_EQ(Run(op::kReadObjectChunk, {h, 0, 10, 2}).code, rc::kInvalidParameter);
  // Whole transfer in one; a closing request past the end sends nothing.
  EXPECT_EQ(Run(op::kReadObjectChunk, {h, 0, 10, 0}).params[0], 10u);
  ASSERT_EQ(Run(op::kReadObjectChunk, {h, 0, 10, 1}).code, rc::kOK);
  EXPECT_EQ(Run(op::kReadObjectChunk, {h, size, 1, 3}).params[0], 0u);
  // Another object's handle cannot continue a sequence.
  ASSERT_EQ(Run(op::kReadObjectChunk, {h, 0, 10, 1}).code, rc::kOK);
  EXPECT_EQ(Run(op::kReadObjectChunk, {h + 100, 10, 10, 2}).code, rc::kInvalidParameter);
}

TEST_F(ResponderTest, ChunkLengthIsCappedAtTheReadLimit) {
  CameraSettings settings;
  settings.maxReadSize = 1024;
  Make(settings);
  Open();
  Result r = Run(op::kReadObjectChunk, {FirstJpeg(), 0, 1 << 20, 0});
  EXPECT_EQ(r.params[0], 1024u);
  EXPECT_EQ(r.data.size(), 1024u);
}

TEST_F(ResponderTest, UploadInChunksAndWhole) {
  Open();
  std::vector<uint8_t> body(10000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
  auto info = MakeObjectInfo("upload.bin", fmt::kUndefined, uint32_t(body.size()));
  Result announced = Run(op::kSendObjectInfo, {0, 0xFFFFFFFF}, &info);
  ASSERT_EQ(announced.code, rc::kOK);
  uint32_t h = announced.params[2];
  std::vector<uint8_t> a(body.begin(), body.begin() + 4000), b(body.begin() + 4000, body.end());
  EXPECT_EQ(Run(op::kWriteObjectChunk, {0, 4000, 1}, &a).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetObjectInfo, {h}).code, rc::kInvalidObjectHandle);  // not yet there
  events.clear();
  EXPECT_EQ(Run(op::kWriteObjectChunk, {4000, 6000, 3}, &b).code, rc::kOK);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, ev::kObjectAdded);
  EXPECT_EQ(events[0].params[0], h);
  EXPECT_EQ(Run(op::kGetObject, {h}).data, body);

  // The standard operation, and an empty object through the vendor form.
  info = MakeObjectInfo("whole.bin", fmt::kUndefined, 3);
  std::vector<uint8_t> three = {1, 2, 3};
  uint32_t h2 = Run(op::kSendObjectInfo, {0, 0}, &info).params[2];
  EXPECT_EQ(Run(op::kSendObject, {}, &three).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetObject, {h2}).data, three);
  info = MakeObjectInfo("empty.bin", fmt::kUndefined, 0);
  uint32_t h3 = Run(op::kSendObjectInfo, {0, 0}, &info).params[2];
  std::vector<uint8_t> none;
  EXPECT_EQ(Run(op::kWriteObjectChunk, {1, 0, 0}, &none).code, rc::kOK);
  EXPECT_EQ(Run(op::kGetObjectInfo, {h3}).code, rc::kOK);
}

// SendObject carries the whole announced object: a short one is no success.
TEST_F(ResponderTest, ShortSendObjectIsIncompleteAndKeepsNothing) {
  Open();
  size_t before = Handles().size();
  auto info = MakeObjectInfo("short.bin", fmt::kUndefined, 1u << 20);
  ASSERT_EQ(Run(op::kSendObjectInfo, {0, 0}, &info).code, rc::kOK);
  std::vector<uint8_t> ten(10, 7);
  EXPECT_EQ(Run(op::kSendObject, {}, &ten).code, rc::kIncompleteTransfer);
  EXPECT_EQ(Run(op::kSendObject, {}, &ten).code, rc::kNoValidObjectInfo) << "nothing pending";
  EXPECT_EQ(Handles().size(), before);
}

TEST_F(ResponderTest, BrokenUploadsLeaveNothing) {
  Open();
  size_t before = Handles().size();
  auto info = MakeObjectInfo("broken.bin", fmt::kUndefined, 900);
  std::vector<uint8_t> piece(300, 1), none, shortPiece(100, 1);
  struct Step {
    uint32_t offset, length, seq;
    const std::vector<uint8_t>* data;
  };
  // A closing request, a gap, a length that lies, and an overrun.
  std::vector<std::vector<Step>> scenarios = {
      {{0, 300, 1, &piece}, {301, 1, 3, &none}},
      {{0, 300, 1, &piece}, {600, 300, 2, &piece}},
      {{0, 300, 1, &shortPiece}},
      {{0, 300, 1, &piece}, {300, 300, 2, &piece}, {600, 300, 2, &piece}, {900, 300, 3, &piece}},
      {{0, 300, 1, &piece}, {300, 300, 3, &piece}},  // ends short of the announced size
  };
  for (const auto& steps : scenarios) {
    ASSERT_EQ(Run(op::kSendObjectInfo, {0, 0}, &info).code, rc::kOK);
    uint16_t last = 0;
    for (const Step& s : steps) last = Run(op::kWriteObjectChunk, {s.offset, s.length, s.seq}, s.data).code;
    EXPECT_NE(last, rc::kOK);
    EXPECT_EQ(Run(op::kWriteObjectChunk, {0, 300, 1}, &piece).code, rc::kNoValidObjectInfo);
  }
  EXPECT_EQ(Handles().size(), before);
}

TEST_F(ResponderTest, FoldersDeletionProtectionAndFormat) {
  Open();
  auto folderInfo = MakeObjectInfo("NEW", fmt::kAssociation, 0);
  Result f = Run(op::kSendObjectInfo, {0, 0}, &folderInfo);
  ASSERT_EQ(f.code, rc::kOK);
  uint32_t folder = f.params[2];
  EXPECT_EQ(Run(op::kSendObjectInfo, {0, 0}, &folderInfo).params[2], folder);  // reused
  auto fileInfo = MakeObjectInfo("a.txt", fmt::kText, 2);
  std::vector<uint8_t> two = {'h', 'i'};
  uint32_t file = Run(op::kSendObjectInfo, {0, folder}, &fileInfo).params[2];
  ASSERT_EQ(Run(op::kSendObject, {}, &two).code, rc::kOK);
  EXPECT_EQ(Handles(0xFFFFFFFF, 0, folder), std::vector<uint32_t>{file});
  EXPECT_EQ(Run(op::kGetNumObjects, {0xFFFFFFFF, 0, folder}).params[0], 1u);
  EXPECT_EQ(Run(op::kSendObjectInfo, {0, file}, &fileInfo).code, rc::kInvalidParentObject);

  EXPECT_EQ(Run(op::kSetObjectProtection, {file, 2}).code, rc::kInvalidParameter);
  ASSERT_EQ(Run(op::kSetObjectProtection, {file, 1}).code, rc::kOK);
  EXPECT_EQ(Run(op::kDeleteObject, {file, 0}).code, rc::kObjectWriteProtected);
  EXPECT_EQ(Run(op::kDeleteObject, {folder, 0}).code, rc::kObjectWriteProtected);
  ASSERT_EQ(Run(op::kSetObjectProtection, {file, 0}).code, rc::kOK);
  events.clear();
  EXPECT_EQ(Run(op::kDeleteObject, {folder, 0}).code, rc::kOK);
  EXPECT_EQ(events.size(), 2u);  // the file, then its folder
  EXPECT_EQ(Run(op::kGetObjectInfo, {file}).code, rc::kInvalidObjectHandle);

  EXPECT_EQ(Run(op::kFormatStore, {kStorage, 0}).code, rc::kOK);
  EXPECT_TRUE(Handles().empty());
}

TEST_F(ResponderTest, CaptureMakesAJpegAndRaisesEvents) {
  Open();
  std::vector<uint8_t> size = {0};
  ptpcore::DatasetWriter w;
  w.String("1024x768");
  std::vector<uint8_t> value = w.Take();
  ASSERT_EQ(Run(op::kSetDevicePropValue, {0x5003}, &value).code, rc::kOK);
  events.clear();
  Result r = Run(op::kInitiateCapture, {0, 0});
  ASSERT_EQ(r.code, rc::kOK);
  uint32_t h = r.params[0];
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].code, ev::kObjectAdded);
  EXPECT_EQ(events[events.size() - 2].params[0], h);
  EXPECT_EQ(events.back().code, ev::kCaptureComplete);
  EXPECT_EQ(events.back().params[0], tid);
  Result info = Run(op::kGetObjectInfo, {h});
  EXPECT_EQ(InfoU32(info.data, 26), 1024u);
  EXPECT_EQ(InfoU32(info.data, 30), 768u);
}

TEST(ResponderHostStorage, NamesFromTheInitiatorStayInsideAndPersist) {
  const std::string pattern =
      host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "virtualcam-host-"));
  ASSERT_FALSE(pattern.empty());
  std::string root = pattern + "/store";
  ASSERT_TRUE(PrepareStorageDirectory(root));
  auto run = [](Responder& r, uint16_t code, std::vector<uint32_t> params, uint32_t id,
                const std::vector<uint8_t>* data) {
    OperationRequest q;
    q.code = code;
    q.transactionId = id;
    q.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size(); ++i) q.params[i] = params[i];
    MemorySource s(data ? data->data() : nullptr, data ? data->size() : 0);
    return r.Handle(q, data ? &s : nullptr);
  };
  uint32_t handle = 0;
  {
    Responder r(CameraSettings{}, {{1, MakeHostDirectoryStorage(root)}}, nullptr);
    ASSERT_EQ(run(r, op::kOpenSession, {1}, 0, nullptr).code, rc::kOK);
    auto info = MakeObjectInfo("../../escape.txt", fmt::kText, 2);
    auto resp = run(r, op::kSendObjectInfo, {0, 0}, 1, &info);
    ASSERT_EQ(resp.code, rc::kOK);
    handle = resp.params[2];
    std::vector<uint8_t> two = {'o', 'k'};
    ASSERT_EQ(run(r, op::kSendObject, {}, 2, &two).code, rc::kOK);
  }
  EXPECT_FALSE(std::filesystem::exists(pattern + "/escape.txt"));
  // Separators become '_' and the leading dot too: one name in the root.
  EXPECT_TRUE(std::filesystem::exists(root + "/_._.._escape.txt"));
  // A new camera on the same directory sees the upload and the samples.
  Responder again(CameraSettings{}, {{1, MakeHostDirectoryStorage(root)}}, nullptr);
  ASSERT_EQ(run(again, op::kOpenSession, {1}, 0, nullptr).code, rc::kOK);
  auto count = run(again, op::kGetNumObjects, {0xFFFFFFFF, 0, 0}, 1, nullptr);
  EXPECT_EQ(count.params[0], 6u);  // DCIM, 100VIRT, three images, the upload
  host::RemoveTree(pattern);
  (void)handle;
}

}  // namespace
}  // namespace virtualcam
