// Listing, sessions, queries and object transfers through the library.
#include "e2e_fixture.h"

namespace e2e {
namespace {

using ptpclass::kCommandHeaderSize;
using ptpclass::kResponseHeaderSize;

TEST_F(VirtualCamera, ListedAndOpenedWithItsLimitsAndModel) {
  EXPECT_STREQ(entry.name, "Virtual Camera");
  uint32_t maxRead = 0, maxWrite = 0;
  uint8_t model[261] = {};
  uint32_t size = 4;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0xD02E, &maxRead, &size, 0), 0);
  size = 4;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0xD02F, &maxWrite, &size, 0), 0);
  EXPECT_EQ(maxRead, kMaxRead);
  EXPECT_EQ(maxWrite, kMaxWrite);
  size = sizeof model;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0xD032, model, &size, 0), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(model + 1), "Virtual Camera");

  // A second session on the same camera, then both closed: the handles die.
  uint32_t second = 0;
  ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &second, 0),
            0);
  EXPECT_NE(second, device);
  uint32_t count = 0;
  EXPECT_EQ(lib->GetNumObjects(second, 0xFFFFFFFF, 0, 0, &count), 0);
  EXPECT_EQ(lib->CloseSession(second), 0);
  EXPECT_EQ(lib->GetNumObjects(second, 0xFFFFFFFF, 0, 0, &count), 96);
  EXPECT_NE(lib->CloseSession(second), 0);
}

TEST_F(VirtualCamera, DescribesItselfItsStorageAndTheSampleImages) {
  testenv::Recorder info;
  auto cb = info.callbacks();
  ASSERT_EQ(lib->GetDeviceInfo(device, &cb), 0);
  ASSERT_EQ(info.items.size(), 14u);
  EXPECT_EQ(ItemText(info.items[11]), "Virtual Camera");
  std::vector<uint16_t> operations(info.items[5].count);
  std::memcpy(operations.data(), info.items[5].bytes.data() + 12, 2 * operations.size());
  for (uint16_t code : {0x1009, 0x101B, 0x9019, 0x901B, 0x9A19})
    EXPECT_NE(std::find(operations.begin(), operations.end(), code), operations.end()) << code;

  testenv::Recorder ids;
  cb = ids.callbacks();
  ASSERT_EQ(lib->GetStorageIDs(device, &cb), 0);
  ASSERT_EQ(ids.items.size(), 1u);
  EXPECT_EQ(ids.items[0].U32s(), std::vector<uint32_t>{kStorage});
  ptpclass::StorageInfoRecord storage{};
  ASSERT_EQ(lib->GetStorageInfo(device, kStorage, &storage), 0);
  EXPECT_STREQ(storage.description, "Virtual Card");
  uint64_t capacity = storage.MaxCapacity, free = storage.FreeSpaceInBytes;
  EXPECT_GE(capacity, free);
  EXPECT_EQ(lib->GetStorageInfo(device, 0x00990001, &storage), 0x2008);

  // Three sample images in DCIM/100VIRT, folders as associations.
  uint32_t count = 0;
  ASSERT_EQ(lib->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count), 0);
  EXPECT_EQ(count, 5u);
  std::vector<uint32_t> jpegs = Handles(0x3801);
  ASSERT_EQ(jpegs.size(), 3u);
  ptpclass::ObjectInfoRecord image = Info(jpegs[0]);
  EXPECT_STREQ(image.filename, "IMG_0001.JPG");
  uint32_t width = image.ImagePixWidth, height = image.ImagePixHeight, parent = image.ParentObject;
  uint32_t thumbSize = image.ThumbCompressedSize;
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_GT(thumbSize, 0u);
  int32_t modified = image.modificationTime;
  EXPECT_GT(modified, 0);
  ptpclass::ObjectInfoRecord folder = Info(parent);
  uint16_t folderFormat = folder.ObjectFormat;
  EXPECT_EQ(folderFormat, 0x3001);
  EXPECT_STREQ(folder.filename, "100VIRT");
  EXPECT_EQ(Handles(0, parent), jpegs);
  EXPECT_EQ(lib->GetObjectInfo(device, 0xDEAD, &image), 0x2009);

  // The transport's object list and its rebuild agree with the count.
  uint32_t listed = 0, rebuilt = 0;
  ASSERT_EQ(lib->GetObjectListStatus(device, reinterpret_cast<uintptr_t>(&listed)), 0);
  ASSERT_EQ(lib->RebuildObjectList(device, reinterpret_cast<uintptr_t>(&rebuilt)), 0);
  EXPECT_EQ(listed, count);
  EXPECT_EQ(rebuilt, count);
}

TEST_F(VirtualCamera, RawCommandsRunWithTheCallersBlocks) {
  std::vector<uint8_t> command(kCommandHeaderSize + 1, 0), response(kResponseHeaderSize + 4096, 0);
  auto* c = reinterpret_cast<ptpclass::PtpCommandBlock*>(command.data());
  c->opcode = 0x1006;
  c->params[0] = 0xFFFFFFFF;
  c->paramCount = 3;
  c->nextPhase = ptpclass::kPhaseNone;
  uint32_t received = 0;
  ASSERT_EQ(lib->SendRawCommand(device, c, kCommandHeaderSize,
                                reinterpret_cast<ptpclass::PtpResponseBlock*>(response.data()),
                                uint32_t(response.size()), &received),
            0);
  ptpclass::PtpResponseBlock header;
  std::memcpy(&header, response.data(), sizeof header);
  uint16_t code = header.responseCode;
  uint32_t objects = header.params[0];
  EXPECT_EQ(code, 0x2001);
  EXPECT_EQ(objects, 5u);
  EXPECT_EQ(received, kResponseHeaderSize);
  c->opcode = 0x7777;  // a code the camera does not know: its response code
  EXPECT_EQ(lib->SendRawCommand(device, c, kCommandHeaderSize,
                                reinterpret_cast<ptpclass::PtpResponseBlock*>(response.data()),
                                uint32_t(response.size()), &received),
            0x2005);
}

TEST_F(VirtualCamera, DownloadsWholeInRangesAndInChunks) {
  uint32_t image = Handles(0x3801).at(1);  // 1024x768: several chunks
  uint32_t size = SizeOf(image);
  ASSERT_GT(size, 2 * kMaxRead);
  std::vector<uint8_t> whole = Download(image);
  ASSERT_EQ(whole.size(), size);
  EXPECT_EQ(whole[0], 0xFF);
  EXPECT_EQ(whole[size - 1], 0xD9);
  // The file on the host holds the same bytes.
  std::ifstream file(store + "/DCIM/100VIRT/IMG_0002.JPG", std::ios::binary);
  std::vector<uint8_t> host((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(host, whole);

  // Mode 1 cannot carry more than one response holds: the transport refuses.
  testenv::Recorder single;
  auto cb = single.callbacks();
  EXPECT_EQ(lib->GetObject(device, image, size, &cb, 1), 0x10003);
  EXPECT_TRUE(single.items.empty());

  // A range with progress reports, from an odd offset.
  testenv::Recorder range;
  cb = range.callbacks(3);
  ASSERT_EQ(lib->ReadObjectRange(device, image, 1001, 2 * kMaxRead, &cb), 0);
  EXPECT_EQ(range.Joined(), std::vector<uint8_t>(whole.begin() + 1001,
                                                 whole.begin() + 1001 + 2 * kMaxRead));
  EXPECT_EQ(range.progress.back(), 100u);

  // Chunk by chunk, the caller choosing the pieces.
  std::vector<uint8_t> joined, piece(kMaxRead);
  for (uint32_t done = 0; done < size;) {
    uint32_t sequence = done == 0 ? 1 : done + kMaxRead >= size ? 3 : 2;
    uint32_t got = 0;
    ASSERT_EQ(lib->ReadObjectChunk(device, image, done, kMaxRead, sequence, &got, piece.data()), 0);
    ASSERT_GT(got, 0u);
    joined.insert(joined.end(), piece.begin(), piece.begin() + got);
    done += got;
  }
  EXPECT_EQ(joined, whole);

  testenv::Recorder thumb;
  cb = thumb.callbacks();
  ASSERT_EQ(lib->GetThumb(device, image, &cb), 0);
  std::vector<uint8_t> thumbBytes = thumb.Joined();
  uint32_t thumbSize = Info(image).ThumbCompressedSize;
  EXPECT_EQ(thumbBytes.size(), thumbSize);
  EXPECT_EQ(thumbBytes.at(0), 0xFF);
}

TEST_F(VirtualCamera, AnAbandonedChunkedReadIsEndedByTheCamera) {
  uint32_t image = Handles(0x3801).at(1);
  std::vector<uint8_t> piece(kMaxRead);
  uint32_t got = 0;
  ASSERT_EQ(lib->ReadObjectChunk(device, image, 0, kMaxRead, 1, &got, piece.data()), 0);
  // The lock stays parked until the camera gives up on the sequence and the
  // transport raises the releasing bit; without it the next call would wait.
  ASSERT_TRUE(events.WaitFor(kFromCamera | kReleasesLock | 0x4001));
  uint32_t count = 0;
  EXPECT_EQ(lib->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count), 0);
  // The camera forgot the sequence: a last chunk now is refused.
  EXPECT_EQ(lib->ReadObjectChunk(device, image, got, kMaxRead, 3, &got, piece.data()), 0x201D);
}

TEST_F(VirtualCamera, UploadsInEveryModeAndTheFilesPersist) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t mode;
  } cases[] = {
      {"single.bin", kMaxWrite - 100, 1},  // one SendObject
      {"chunked.bin", 3 * kMaxWrite + 17, 0},  // four 0x9019 chunks
      {"empty.bin", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t handle = Announce(c.name, uint32_t(c.size));
    ASSERT_NE(handle, 0u) << c.name;
    testenv::Recorder r;
    r.supply = Pattern(c.size, uint32_t(c.size));
    auto cb = r.callbacks(2);
    ASSERT_EQ(lib->SendObject(device, uint32_t(c.size), &cb, c.mode), 0) << c.name;
    EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4002, handle)) << c.name;
    ptpclass::ObjectInfoRecord info = Info(handle);
    EXPECT_STREQ(info.filename, c.name);
    if (c.size) {
      EXPECT_EQ(Download(handle), r.supply) << c.name;
    }
    EXPECT_EQ(std::filesystem::file_size(store + "/" + c.name), c.size);
  }
  // The same through the caller's own chunk calls.
  std::vector<uint8_t> body = Pattern(2 * kMaxWrite, 5);
  uint32_t handle = Announce("pieces.bin", uint32_t(body.size()));
  ASSERT_EQ(lib->WriteObjectChunk(device, 0, kMaxWrite, 1, body.data()), 0);
  ASSERT_EQ(lib->WriteObjectChunk(device, kMaxWrite, kMaxWrite, 3, body.data() + kMaxWrite), 0);
  EXPECT_EQ(Download(handle), body);
  // A chunk out of place ends the upload: nothing is published.
  Announce("broken.bin", uint32_t(body.size()));
  ASSERT_EQ(lib->WriteObjectChunk(device, 0, kMaxWrite, 1, body.data()), 0);
  EXPECT_EQ(lib->WriteObjectChunk(device, 5, kMaxWrite, 3, body.data()), 0x201D);
  EXPECT_FALSE(std::filesystem::exists(store + "/broken.bin"));

  // A name with separators lands inside the storage.
  handle = Announce("../outside.bin", 4);
  testenv::Recorder r;
  r.supply = {1, 2, 3, 4};
  auto cb = r.callbacks();
  ASSERT_EQ(lib->SendObject(device, 4, &cb, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(root + "/outside.bin"));
  EXPECT_STREQ(Info(handle).filename, "_._outside.bin");
  EXPECT_TRUE(std::filesystem::exists(store + "/_._outside.bin"));
}

TEST_F(VirtualCamera, CapturesProtectsDeletesAndFormats) {
  ASSERT_EQ(lib->InitiateCapture(device, kStorage, 0x3801), 0);
  ASSERT_TRUE(events.WaitFor(kFromCamera | 0x400D));
  std::vector<uint32_t> jpegs = Handles(0x3801);
  ASSERT_EQ(jpegs.size(), 4u);
  uint32_t captured = jpegs.back();
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4002, captured));
  EXPECT_STREQ(Info(captured).filename, "IMG_0004.JPG");
  EXPECT_EQ(lib->InitiateCapture(device, kStorage, 0x3000), 0x200B);

  ASSERT_EQ(lib->SetObjectProtection(device, captured, 1), 0);
  uint16_t protection = Info(captured).ProtectionStatus;
  EXPECT_EQ(protection, 1);
  EXPECT_EQ(lib->DeleteObject(device, captured, 0), 0x200D);
  ASSERT_EQ(lib->SetObjectProtection(device, captured, 0), 0);
  ASSERT_EQ(lib->DeleteObject(device, captured, 0), 0);
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4003, captured));
  EXPECT_EQ(lib->DeleteObject(device, captured, 0), 0x2009);

  ASSERT_EQ(lib->FormatStore(device, kStorage, 0), 0);
  uint32_t count = 99;
  ASSERT_EQ(lib->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(store));
  EXPECT_EQ(lib->FormatStore(device, 0x00420001, 0), 0x2008);
}

}  // namespace
}  // namespace e2e
