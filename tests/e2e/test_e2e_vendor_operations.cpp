// Every vendor method of the interface against the camera's counterpart.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using Api = ptpclass::CPTPClass;

// The shared fixture, with the transport tracing its link: the trace is the
// requests as the camera received them.
class VendorCamera : public VirtualCamera {
 protected:
  void SetUp() override {
    trace = root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".trace";
    testhost::SetEnvironment("PTPCLASS_TRACE", trace.c_str());
    VirtualCamera::SetUp();
  }
  void TearDown() override {
    VirtualCamera::TearDown();
    testhost::SetEnvironment("PTPCLASS_TRACE", nullptr);
  }

  // The parameters of every request of that opcode the camera received, in order.
  std::vector<std::vector<uint32_t>> Requests(uint16_t opcode) const {
    char code[16];
    std::snprintf(code, sizeof code, "(0x%04X) tid", opcode);
    std::vector<std::vector<uint32_t>> requests;
    std::ifstream file(trace);
    for (std::string line; std::getline(file, line);) {
      const size_t command = line.find(" command ");
      if (line.find(" -> ") == std::string::npos || command == std::string::npos ||
          line.find(code, command) == std::string::npos) {
        continue;
      }
      std::vector<uint32_t> params;
      const size_t at = line.find(" params ", command);
      if (at != std::string::npos) {
        std::istringstream words(line.substr(at + 8));
        for (std::string word; words >> word && word.rfind("0x", 0) == 0;) {
          params.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
      }
      requests.push_back(params);
    }
    return requests;
  }

  std::string trace;
};

TEST_F(VendorCamera, OperationsWithoutDataAreAcknowledged) {
  struct Call {
    uint16_t opcode;
    std::vector<uint32_t> params;  // what the camera must receive
    std::function<int32_t(Api*, uint32_t)> call;
  };
  const Call calls[] = {
      {0x9002, {1, 2}, [](Api* a, uint32_t d) { return a->VendorOp9002(d, 1, 2); }},
      {0x9003, {}, [](Api* a, uint32_t d) { return a->VendorOp9003(d); }},
      {0x9008, {}, [](Api* a, uint32_t d) { return a->VendorOp9008(d); }},
      {0x9009, {}, [](Api* a, uint32_t d) { return a->VendorOp9009(d); }},
      {0x900A, {}, [](Api* a, uint32_t d) { return a->VendorOp900A(d); }},
      {0x900B, {}, [](Api* a, uint32_t d) { return a->VendorOp900B(d); }},
      {0x900C, {}, [](Api* a, uint32_t d) { return a->VendorOp900C(d); }},
      {0x900D, {4}, [](Api* a, uint32_t d) { return a->VendorOp900D(d, 4); }},
      {0x9014, {}, [](Api* a, uint32_t d) { return a->VendorOp9014(d); }},
      {0x9015, {}, [](Api* a, uint32_t d) { return a->VendorOp9015(d); }},
      {0x9018, {}, [](Api* a, uint32_t d) { return a->VendorOp9018(d); }},
      {0x901A, {}, [](Api* a, uint32_t d) { return a->VendorOp901A(d); }},
      {0x901C, {1, 2, 3}, [](Api* a, uint32_t d) { return a->VendorOp901C(d, 1, 2, 3); }},
      {0x901F, {5}, [](Api* a, uint32_t d) { return a->VendorOp901F(d, 5); }},
      {0x9022, {}, [](Api* a, uint32_t d) { return a->VendorOp9022(d); }},
      {0x9023, {}, [](Api* a, uint32_t d) { return a->VendorOp9023(d); }},
      {0x9A01, {}, [](Api* a, uint32_t d) { return a->VendorOp9A01(d); }},
      {0x9A02, {}, [](Api* a, uint32_t d) { return a->VendorOp9A02(d); }},
      {0x9A05, {1, 2, 3}, [](Api* a, uint32_t d) { return a->VendorOp9A05(d, 1, 2, 3); }},
      {0x9A06, {6}, [](Api* a, uint32_t d) { return a->VendorOp9A06(d, 6); }},
      {0x9A0D, {7}, [](Api* a, uint32_t d) { return a->VendorOp9A0D(d, 7); }},
  };
  for (const Call& c : calls) EXPECT_EQ(c.call(lib.api(), device), 0) << std::hex << c.opcode;
  EXPECT_EQ(lib->VendorOp9003(device + 1000), 96);
  for (const Call& c : calls) {
    EXPECT_EQ(Requests(c.opcode), std::vector<std::vector<uint32_t>>{c.params}) << std::hex << c.opcode;
  }
}

TEST_F(VendorCamera, OperationsWithResponseParameters) {
  uint32_t out1 = 0, out2 = 0;
  ASSERT_EQ(lib->VendorOp9001(device, 11, 22, &out1, &out2), 0);
  EXPECT_EQ(out1, 11u);  // echoed
  EXPECT_EQ(out2, 22u);
  ASSERT_EQ(lib->VendorOp9002(device, 3, 0xC0FFEE), 0);  // register 3
  uint32_t value = 0;
  ASSERT_EQ(lib->VendorOp901E(device, 3, &value), 0);
  EXPECT_EQ(value, 0xC0FFEEu);
  ASSERT_EQ(lib->VendorOp9A03(device, 3, &value), 0);
  EXPECT_EQ(value, 0xC0FFEEu);
  ASSERT_EQ(lib->VendorOp9012(device, &value), 0);
  EXPECT_GE(value, 4u);  // vendor operations handled so far
  ASSERT_EQ(lib->InitiateCapture(device, 0, 0), 0);
  ASSERT_EQ(lib->VendorOp9A0E(device, &value), 0);
  EXPECT_EQ(value, 1u);  // captures
  ASSERT_EQ(lib->VendorOp9A15(device, &value), 0);
  EXPECT_EQ(value, 6u);  // objects: 5 samples and folders, the capture

  uint32_t units = 0;
  // The application's narrow code page (the ANSI one on Windows) in, UTF-8 out.
  ASSERT_EQ(lib->SendVendorString9006(device, host::Utf8ToNarrow("Grüße").c_str(), &units), 0);
  EXPECT_EQ(units, 6u);  // five characters and the terminator
  testenv::Recorder text;
  auto cb = text.callbacks();
  ASSERT_EQ(lib->GetVendorData9013(device, &cb), 0);
  std::vector<uint8_t> bytes = text.Joined();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Grüße");
}

TEST_F(VendorCamera, RecordListsArraysAndLogs) {
  uint8_t status[20] = {};
  ASSERT_EQ(lib->GetVendorData900E(device, status), 0);
  EXPECT_EQ(status[0], 85);  // battery level
  EXPECT_EQ(status[4], 5);   // objects

  testenv::Recorder storages;
  auto cb = storages.callbacks();
  ASSERT_EQ(lib->GetVendorData900F(device, &cb), 0);
  ASSERT_EQ(storages.items.size(), 1u);
  uint32_t id = 0, count = 0;
  std::memcpy(&id, storages.items[0].bytes.data() + 12, 4);
  std::memcpy(&count, storages.items[0].bytes.data() + 16, 4);
  EXPECT_EQ(id, kStorage);
  EXPECT_EQ(count, 5u);

  testenv::Recorder codes;
  cb = codes.callbacks();
  ASSERT_EQ(lib->GetVendorData9020(device, &cb), 0);
  ASSERT_EQ(codes.items.size(), 1u);
  std::vector<uint16_t> list(codes.items[0].count);
  std::memcpy(list.data(), codes.items[0].bytes.data() + 12, 2 * list.size());
  for (uint16_t code : {0x9001, 0x9019, 0x901B, 0x9023, 0x9A01, 0x9A19})
    EXPECT_NE(std::find(list.begin(), list.end(), code), list.end()) << code;

  // Entries of the JPEGs, from the second on, at most two.
  testenv::Recorder entries;
  cb = entries.callbacks();
  ASSERT_EQ(lib->GetVendorData9021(device, kStorage, 0x3801, 1, 2, &cb), 0);
  ASSERT_EQ(entries.items.size(), 2u);
  ptpclass::VendorEntryRecord first;
  std::memcpy(&first, entries.items[0].bytes.data() + 12, sizeof first);
  EXPECT_STREQ(first.text, "IMG_0002.JPG");
  uint16_t format = first.value2;
  EXPECT_EQ(format, 0x3801);

  testenv::Recorder log;
  cb = log.callbacks();
  ASSERT_EQ(lib->GetVendorData901D(device, &cb), 0);
  std::vector<uint8_t> text = log.Joined();
  EXPECT_NE(std::string(text.begin(), text.end()).find("Virtual Camera"), std::string::npos);
}

TEST_F(VendorCamera, BlocksSentAreReadBack) {
  std::vector<uint8_t> keyed = Pattern(3000, 1);
  testenv::Recorder send;
  send.supply = keyed;
  auto cb = send.callbacks();
  ASSERT_EQ(lib->SendVendorData9011(device, 42, &cb), 0);
  testenv::Recorder read;
  cb = read.callbacks();
  ASSERT_EQ(lib->GetVendorData9010(device, 42, &cb), 0);
  EXPECT_EQ(read.Joined(), keyed);
  testenv::Recorder unknown;
  cb = unknown.callbacks();
  EXPECT_EQ(lib->GetVendorData9010(device, 43, &cb), 0x201D);

  std::vector<uint8_t> forty = Pattern(40, 2), back(40);
  ASSERT_EQ(lib->SendVendorData9A07(device, forty.data()), 0);
  ASSERT_EQ(lib->GetVendorData9A08(device, 0, back.data()), 0);
  EXPECT_EQ(back, forty);

  using Send = int32_t (Api::*)(uint32_t, uint32_t, const void*);
  using Read = int32_t (Api::*)(uint32_t, uint32_t, void*);
  const struct {
    const char* name;
    Send send;
    Read read;
  } pairs[] = {
      {"9A09/9A0A", &Api::SendVendorData9A09, &Api::GetVendorData9A0A},
      {"9A0B/9A0C", &Api::SendVendorData9A0B, &Api::GetVendorData9A0C},
      {"9A0F/9A10", &Api::SendVendorData9A0F, &Api::GetVendorData9A10},
      {"9A11/9A12", &Api::SendVendorData9A11, &Api::GetVendorData9A12},
      {"9A13/9A14", &Api::SendVendorData9A13, &Api::GetVendorData9A14},
      {"9A17/9A16", &Api::SendVendorData9A17, &Api::GetVendorData9A16},
  };
  std::vector<uint8_t> unwritten(64, 0xEE);
  ASSERT_EQ(lib->GetVendorData9A0A(device, 64, unwritten.data()), 0);
  EXPECT_EQ(unwritten, std::vector<uint8_t>(64));  // zeros before anything was sent
  uint32_t seed = 10;
  for (const auto& p : pairs) {
    std::vector<uint8_t> block = Pattern(500, ++seed), got(600, 0);
    ASSERT_EQ((lib.api()->*p.send)(device, uint32_t(block.size()), block.data()), 0) << p.name;
    ASSERT_EQ((lib.api()->*p.read)(device, uint32_t(got.size()), got.data()), 0) << p.name;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), got.begin())) << p.name;
    // At most the size asked for.
    std::vector<uint8_t> head(100, 0);
    ASSERT_EQ((lib.api()->*p.read)(device, 100, head.data()), 0) << p.name;
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin())) << p.name;
  }

  std::vector<uint8_t> valued = Pattern(700, 3), valuedBack(700);
  ASSERT_EQ(lib->SendVendorData9A18(device, 9, 0, 0, uint32_t(valued.size()), valued.data()), 0);
  ASSERT_EQ(lib->GetVendorData9A04(device, 9, uint32_t(valuedBack.size()), valuedBack.data()), 0);
  EXPECT_EQ(valuedBack, valued);

  std::vector<uint8_t> frame(kMaxRead, 0);
  ASSERT_EQ(lib->GetVendorData9A19(device, kMaxRead, frame.data()), 0);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);
}

}  // namespace
}  // namespace e2e
