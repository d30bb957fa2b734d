// Properties, camera-model data, the settings block and the transport's
// extended functions through the library.
#include "e2e_fixture.h"

namespace e2e {
namespace {

TEST_F(VirtualCamera, PropertiesKeepToTheirForms) {
  testenv::Recorder desc;
  auto cb = desc.callbacks();
  ASSERT_EQ(lib->GetDevicePropDesc(device, 0x5005, &cb, 0), 0);
  ASSERT_FALSE(desc.items.empty());
  for (const auto& item : desc.items) EXPECT_EQ(item.tag >> 16, 0x1014u);
  EXPECT_EQ(desc.ends, 1);

  uint8_t battery = 0;
  uint32_t size = 1;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0x5001, &battery, &size, 0), 0);
  EXPECT_EQ(battery, 85);
  EXPECT_EQ(size, 1u);

  struct Case {
    uint32_t code;
    uint32_t value;
    int32_t result;
  } cases[] = {
      {0x5005, 4, 0},           // white balance: in the enumeration
      {0x5005, 99, 0x201C},     // not in it
      {0x500D, 250, 0},         // exposure time: inside the range
      {0x500D, 400000, 0x201C}, // past its maximum
      {0x5001, 50, 0x200F},     // battery level is read-only
      {0x5999, 1, 0x200A},      // no such property
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib->SetDevicePropValue(device, c.code, &c.value), c.result) << std::hex << c.code;
  }
  uint16_t whiteBalance = 0;
  size = 2;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0x5005, &whiteBalance, &size, 0), 0);
  EXPECT_EQ(whiteBalance, 4);
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4006, 0x5005));
  uint8_t small = 0;
  size = 1;
  EXPECT_EQ(lib->GetDevicePropValue(device, 0x5005, &small, &size, 0), 100);

  // The camera-data library answers for the model without a session.
  testenv::Recorder model;
  cb = model.callbacks();
  ASSERT_EQ(lib->GetModelPropDesc("Virtual Camera", 0x5007, &cb, nullptr), 0);
  EXPECT_FALSE(model.items.empty());
  uint32_t modelValue = 0;
  size = 0;
  ASSERT_EQ(lib->GetModelPropValue("Virtual Camera", 0x0002, nullptr, nullptr, &size), 0);
  ASSERT_EQ(size, 4u);
  ASSERT_EQ(lib->GetModelPropValue("Virtual Camera", 0x0002, &modelValue, nullptr, &size), 0);
  EXPECT_EQ(modelValue, 1u);
  struct Names {
    std::vector<std::string> seen;
    static int32_t Add(uintptr_t user, const char* name) {
      reinterpret_cast<Names*>(user)->seen.push_back(name);
      return 0;
    }
  } names;
  ASSERT_EQ(lib->EnumCamModelName(reinterpret_cast<uintptr_t>(&Names::Add),
                                  reinterpret_cast<uintptr_t>(&names)),
            0);
  EXPECT_NE(std::find(names.seen.begin(), names.seen.end(), "Virtual Camera"), names.seen.end());

  uint32_t prefix = 0, element = 0;
  ASSERT_EQ(lib->GetDataTypeSizes(0x4006, &prefix, &element), 0);
  EXPECT_EQ(element, 4u);
  const void* found = nullptr;
  std::vector<uint8_t> records = desc.Joined();
  ASSERT_EQ(lib->FindItemRecord(desc.items[0].tag, records.data(), uint32_t(records.size()), 0,
                                &found),
            0);
  EXPECT_EQ(found, records.data());
}

TEST_F(VirtualCamera, SettingsBlockAndFunctionMap) {
  uint32_t entries = 0;
  ASSERT_EQ(lib->GetFunctionMapNum(device, &entries, 1), 0);
  EXPECT_EQ(entries, 48u);
  uint32_t size = 0;
  ASSERT_EQ(lib->GetSettingsBlock(device, nullptr, &size), 0);
  ASSERT_EQ(size, 656 + 4 * entries);
  std::vector<uint8_t> block(size);
  ASSERT_EQ(lib->GetSettingsBlock(device, block.data(), &size), 0);
  EXPECT_EQ(block[652] | block[653] << 8, int(entries));
  uint16_t present = 0;
  uint32_t value = 0;
  ASSERT_EQ(lib->GetFunctionMapEntry(device, 0, &present, &value), 0);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(value & 0x40000000u, 0x40000000u);  // a chunked read may stop at once
  EXPECT_EQ(lib->GetFunctionMapEntry(device, entries, &present, &value), 96);

  // The camera's part of the block is written and read back.
  std::vector<uint8_t> area(652, 0x5A), readBack(size + 20, 0);
  ASSERT_EQ(lib->WriteSetting(device, 9, area.data(), uint32_t(area.size())), 0);
  ASSERT_EQ(lib->ReadSetting(device, 9, readBack.data(), uint32_t(readBack.size()), 1), 0);
  EXPECT_TRUE(std::equal(area.begin(), area.end(), readBack.begin()));
  EXPECT_EQ(lib->ReadSetting(device, 4, readBack.data(), uint32_t(readBack.size()), 1), 0x10007);
}

TEST_F(VirtualCamera, ReleaseControlCapturesAndHandsBackTheImage) {
  uint8_t block[48] = {};
  ASSERT_EQ(lib->ReleaseControlEx(device, 10, 0, 0, 48, reinterpret_cast<uintptr_t>(block)), 0);
  EXPECT_EQ(block[8], 1);                  // 0xD00C
  EXPECT_EQ(block[28] | block[29] << 8, 3);  // 0xD01D
  EXPECT_EQ(block[36], 85);                // battery

  uint32_t captured = 0;
  EXPECT_EQ(lib->ReleaseControlGetReleasedData(device, 0, 0, reinterpret_cast<uintptr_t>(&captured)),
            0x10009);
  ASSERT_EQ(lib->ReleaseControlEx(device, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(lib->ReleaseControlEx(device, 1, 0, 0, 4, reinterpret_cast<uintptr_t>(&captured)), 0);
  ASSERT_EQ(lib->ReleaseControlEx(device, 2, 0, 0, 0, 0), 0);
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4002, captured));
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x400D));
  uint32_t size = 0;
  ASSERT_EQ(lib->ReleaseControlGetReleasedData(device, 0, 0, reinterpret_cast<uintptr_t>(&size)), 0);
  std::vector<uint8_t> image(size);
  EXPECT_EQ(lib->ReleaseControlGetReleasedData(device, reinterpret_cast<uintptr_t>(image.data()),
                                               size - 1, reinterpret_cast<uintptr_t>(&size)),
            0x10008);
  ASSERT_EQ(lib->ReleaseControlGetReleasedData(device, reinterpret_cast<uintptr_t>(image.data()),
                                               size, reinterpret_cast<uintptr_t>(&size)),
            0);
  EXPECT_EQ(image, Download(captured));

  struct {
    void* buffer;
    uint32_t capacity, size;
  } frame{nullptr, 0, 0};
  std::vector<uint8_t> pixels(256 * 1024);
  frame.buffer = pixels.data();
  frame.capacity = 64;
  EXPECT_EQ(lib->ReleaseControlGetViewFinderData(device, reinterpret_cast<uintptr_t>(&frame)),
            0x10008);
  frame.capacity = kMaxRead;
  ASSERT_EQ(lib->ReleaseControlGetViewFinderData(device, reinterpret_cast<uintptr_t>(&frame)), 0);
  ASSERT_GT(frame.size, 64u);
  EXPECT_EQ(pixels[0], 0xFF);
  EXPECT_EQ(pixels[1], 0xD8);
  EXPECT_EQ(lib->ReleaseControlEx(device, 77, 0, 0, 0, 0), 0x10007);
}

TEST_F(VirtualCamera, PutsHostFilesAndMakesFolders) {
  std::vector<uint8_t> body = Pattern(3 * kMaxWrite + 1, 9);
  std::string path = root + "/" + "host-file.dat";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(body.data()),
                                              std::streamsize(body.size()));
  ASSERT_EQ(lib->CreateDir(device, reinterpret_cast<uintptr_t>("ALBUM")), 0);
  ASSERT_TRUE(std::filesystem::is_directory(store + "/ALBUM"));
  uint32_t album = 0;
  for (uint32_t h : Handles(0x3001, 0xFFFFFFFF))
    if (std::string(Info(h).filename) == "ALBUM") album = h;
  ASSERT_NE(album, 0u);

  uint32_t handle = 0;
  ASSERT_EQ(lib->PutFileEx(device, reinterpret_cast<uintptr_t>(path.c_str()), kStorage, album,
                           reinterpret_cast<uintptr_t>(&handle)),
            0);
  uint32_t parent = Info(handle).ParentObject;
  EXPECT_EQ(parent, album);
  EXPECT_EQ(Download(handle), body);
  ASSERT_EQ(lib->PutFile(device, reinterpret_cast<uintptr_t>(path.c_str()), 0), 0);
  EXPECT_TRUE(std::filesystem::exists(store + "/host-file.dat"));
  EXPECT_TRUE(std::filesystem::exists(store + "/ALBUM/host-file.dat"));
  EXPECT_EQ(lib->PutFile(device, reinterpret_cast<uintptr_t>("/no/such/file"), 0), 0x1000A);
  EXPECT_EQ(lib->CreateDir(device, reinterpret_cast<uintptr_t>("../up")), 0x10002);
}

}  // namespace
}  // namespace e2e
