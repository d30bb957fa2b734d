// Whatever a camera sends, every operation that decodes camera data returns a
// documented result, keeps its callbacks balanced, hands over no more than
// arrived, and leaves the device lock free and the session usable. Replies
// come from seeded generators, so a failing run can be replayed by its seed
// and index; the sanitizer build turns any read or write past a buffer and
// any leak into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "integration/props_fixture.h"
#include "ptp_session_fixture.h"

namespace {

using ptpclass::CallerCallbacks;
using ptpclass::CPTPClass;

// Datasets that real devices sent, as the library receives them.
const char* const kDeviceInfos[] = {
    "640006000000640016660075006a006900660069006c006d002e0063006f002e006a0070003a00200031002e0030"
    "003b00200000000000190000000110021003100410051006100710081009100a100b100c100d100f101410151016"
    "101b1001980298039805980c900d901d9007000000024003400440054006400840094004000000015003d307d406"
    "d4000000000300000001380838083009460055004a004900460049004c004d0000000e460069006e006500500069"
    "00780020005300340032003000300000000531002e00300030000000253500390032004400330031003300340033"
    "00370033003600330031003100320030003400300035003100300031003000350032005000470030003100340036"
    "0034000100020001000000",
    "6400000000000000000000150000000110021003100410051006100710081009100b100c100d100f101b100a1010"
    "101110009002910391049104000000024003400440054005000000015001d402d404d407d4010000000000120000"
    "0084b982b9093001b981b90138013005ba06b90030073804380b3808300a300b300c3003ba1e530041004d005300"
    "55004e004700200045006c0065006300740072006f006e00690063007300200043006f002e0020004c0074006400"
    "2e00200000000c530041004d00530055004e00470020004e0058003100000005560031002e003000000000",
    "64001100000064001453006f006e0079002000500054005000200045007800740065006e00730069006f006e0073"
    "0000000000130000000110021003100410051006100710081009100a101b10019202920392049205920692079208"
    "920600000001400440054001c202c203c2000000000000000002000000013801b11153006f006e00790020004300"
    "6f00720070006f0072006100740069006f006e0000000a440053004c0052002d0041003800350030000000083000"
    "31002e003000300030003000000000",
    "6400060000006400306d006900630072006f0073006f00660074002e0063006f006d003a00200031002e0030003b"
    "0020006d006900630072006f0073006f00660074002e0063006f006d002f0057004d00440052004d00500044003a"
    "002000310030002e00310000000000240000000110021003100410051006100710081009100b100c100d10141015"
    "10161002980198039804980598069808980191029103910491059106910791089109910a910b910f10f197f29702"
    "000000024003400200000001d102d100000000050000000930083001b9013000300954004f005300480049004200"
    "41002000000011670069006700610062006500610074002000200020002000200020002000200000000e25004f00"
    "550054005f005000410044003a003100320038002500000010340030003000320046003900440031003600340031"
    "0032003800340041003000",
};
const char* const kPropDescs[] = {
    "22d2060001000000000000000001000000003075000000000000",
    "5e0000003c00440052004d0043004c004f0043004b00200074007900700065003d00220073007400610074007500"
    "730022003e003c00560041004c00550045003e002300320030003000350030003100310030002000300038003a00"
    "350030003a00340034005a0023003c002f00560041004c00550045003e003c0046004c00410047003e0044005200"
    "4d005f0043004c004b005f005300450054003c002f0046004c00410047003e003c002f00440052004d0043004c00"
    "4f0043004b003e0000720069007600650000",
    "01d4ffff000100001257004d0050002000310030003b0020004e006100700073007400650072003b002000000000",
    "02d4ffff000b690072006900760065007200200054003100300000000b6900720069007600650072002000540031"
    "00300000000000",
    "1150ffff011032003000310032003000310030003100540030003000300030003000300000001032003000320031"
    "0030003400330030005400310037003400340032003100000000",
    "105003000100000000020d00d007a4061405e803bc022c010000d4fe44fd18fcecfa5cf930f8",
};
const char* const kObjectInfos[] = {
    "01000100013800005b1607000838e4110000a00000007800000000120000000c0000000000000000191100000000"
    "0000000000000d4400530043005f0034003000370036002e004a0050004700000010320030003200320030003600"
    "30003200540031003100330037003100340000001032003000320032003000360030003200540031003100330037"
    "0031003400000000",
};
const char* const kStorageInfos[] = {
    "040002000000000018b5030000000080bb9903000000ffffffff0543006100720064000000072d00320030003000"
    "300031000000",
    "0300020000000000f43c0000000000800d3c00000000ffffffff1149006e007400650072006e0061006c00200053"
    "0074006f007200610067006500000000",
};

constexpr uint32_t kReadSize = 4096;  // the session's maxReadSize: chunked reads take several
constexpr uint8_t kUntouched = 0xEE;
constexpr int kRuns = 300;
// Results the fake transport fails with; an operation passes them through.
constexpr int32_t kTransportFailures[] = {0x2002, 0x2019, -5};

template <size_t N>
std::vector<std::vector<uint8_t>> Datasets(const char* const (&hex)[N]) {
  std::vector<std::vector<uint8_t>> out;
  for (const char* h : hex) out.push_back(ptptest::FromHex(h));
  return out;
}

std::vector<uint8_t> U32Array(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> out;
  fake::PutU32(out, static_cast<uint32_t>(values.size()));
  for (uint32_t v : values) fake::PutU32(out, v);
  return out;
}

std::vector<uint8_t> U16Array(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> out;
  fake::PutU32(out, static_cast<uint32_t>(values.size()));
  for (uint16_t v : values) fake::PutU16(out, v);
  return out;
}

// A 0x9021 list: a skipped word, then 28-byte entries whose text fills its field.
std::vector<uint8_t> EntryList(size_t entries) {
  std::vector<uint8_t> out(4, 0);
  for (size_t i = 0; i < entries; ++i) {
    std::vector<uint8_t> entry = ptptest::Pattern(15);
    entry.resize(28, static_cast<uint8_t>('a' + i));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// A UINT32 descriptor without a form, for property `code`.
std::vector<uint8_t> U32Descriptor(uint16_t code, uint32_t value = 4) {
  std::vector<uint8_t> out;
  fake::PutU16(out, code);
  fake::PutU16(out, 0x0006);
  fake::PutU8(out, 1);
  fake::PutU32(out, value);
  fake::PutU32(out, value);
  fake::PutU8(out, 0);
  return out;
}

// The descriptors a camera sends for the reads at open: the model string
// 0xD032 as an empty string, the others as numbers.
fake::Reply SaneOpenProperty(const fake::Command& c) {
  fake::Reply reply;
  const auto code = static_cast<uint16_t>(c.header.params[0]);
  if (code != 0xD032) {
    reply.data = U32Descriptor(code, 0x1000);
    return reply;
  }
  fake::PutU16(reply.data, code);
  fake::PutU16(reply.data, 0xFFFF);
  fake::PutU8(reply.data, 1);
  fake::PutString(reply.data, "");
  fake::PutString(reply.data, "");
  fake::PutU8(reply.data, 0);
  return reply;
}

// A camera that answers every request with a reply drawn from its generator:
// nothing, a byte, a header's worth, noise, real datasets cut short, with bits
// flipped or with a count made huge, counts received that lie either way,
// random response codes and parameters, and now and then a failing transport.
class HostileCamera {
 public:
  HostileCamera(uint32_t seed, std::vector<std::vector<uint8_t>> samples)
      : rng(seed), samples_(std::move(samples)) {}

  void StartRun() {
    believable = 0;
    failures.clear();
  }

  fake::Reply Next(const fake::Command& command) {
    fake::Reply reply;
    reply.data = Data();
    const auto n = static_cast<uint32_t>(reply.data.size());
    reply.responseCode = Below(4) == 0 ? static_cast<uint16_t>(rng()) : 0x2001;
    for (uint32_t& p : reply.params) p = Parameter(n);
    // Operations that compare the data length with parameter 1 get past that often.
    if (Below(2) == 0) reply.params[0] = n;
    switch (Below(10)) {
      case 0:
        reply.received = 0xFFFFFFFF;
        break;
      case 1:
        reply.received = ptpclass::kResponseHeaderSize + n + 1 + Below(100000);
        break;
      case 2:
      case 3:
        reply.received = Below(ptpclass::kResponseHeaderSize + n);
        break;
      default:
        break;
    }
    if (Below(8) == 0) {
      reply.result = kTransportFailures[Below(std::size(kTransportFailures))];
      failures.insert(reply.result);
    }
    // What the library can take as arrived: the count the transport gives,
    // cut at the capacity the request offered.
    const uint32_t header = ptpclass::kResponseHeaderSize;
    const uint32_t capacity =
        command.responseCapacity > header ? command.responseCapacity - header : 0;
    uint32_t claimed = std::min(n, capacity);
    if (reply.received) claimed = *reply.received > header ? *reply.received - header : 0;
    believable += std::min(claimed, capacity);
    return reply;
  }

  uint32_t Below(size_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); }

  std::mt19937 rng;
  uint64_t believable = 0;     // reply bytes the library may believe, over one run
  std::set<int32_t> failures;  // transport results given out during one run

 private:
  std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
  }
  std::vector<uint8_t> Sample() {
    if (samples_.empty()) return Noise(Below(200));
    return samples_[Below(samples_.size())];
  }
  static void PutAt(std::vector<uint8_t>& data, size_t at, uint32_t value) {
    if (data.size() < at + 4) data.resize(at + 4, 0);
    std::memcpy(data.data() + at, &value, 4);
  }
  uint32_t Huge() {
    static constexpr uint32_t kCounts[] = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x40000000,
                                           0x00010000, 0x0000FFFF, 0x000000FF};
    return kCounts[Below(std::size(kCounts))];
  }
  uint32_t Parameter(uint32_t n) {
    switch (Below(5)) {
      case 0:
        return n;
      case 1:
        return 0;
      case 2:
        return 0xFFFFFFFF;
      case 3:
        return Below(8);
      default:
        return static_cast<uint32_t>(rng());
    }
  }
  std::vector<uint8_t> Data() {
    switch (Below(9)) {
      case 0:
        return {};
      case 1:
        return Noise(1);
      case 2: {
        static constexpr size_t kHeaderSizes[] = {2, 3, 4, 8, 11, 12, 16};
        return Noise(kHeaderSizes[Below(std::size(kHeaderSizes))]);
      }
      case 3:
        return Noise(Below(700));
      case 4: {
        std::vector<uint8_t> data = Sample();
        data.resize(Below(data.size() + 1));
        return data;
      }
      case 5: {
        std::vector<uint8_t> data = Sample();
        if (data.empty()) return data;
        for (uint32_t flips = 1 + Below(8); flips > 0; --flips) {
          data[Below(data.size())] ^= static_cast<uint8_t>(1u << Below(8));
        }
        return data;
      }
      case 6: {
        // A count made huge: at the start, where arrays keep theirs, or anywhere.
        std::vector<uint8_t> data = Sample();
        const size_t at = Below(2) == 0 || data.size() < 4 ? 0 : Below(data.size() - 3);
        PutAt(data, at, Huge());
        if (Below(2) == 0 && !data.empty()) data[Below(data.size())] = 0xFF;  // a string count
        return data;
      }
      case 7: {
        std::vector<uint8_t> data = Sample();
        const std::vector<uint8_t> tail = Noise(Below(8));
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
      }
      default: {
        std::vector<uint8_t> data;
        PutAt(data, 0, Huge());
        const std::vector<uint8_t> tail = Noise(Below(40));
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
      }
    }
  }

  std::vector<std::vector<uint8_t>> samples_;
};

// Callbacks that log their order and keep what they were handed.
struct Deliveries {
  std::string events;  // B onBegin, I onItem, P onProgress, E onEnd
  std::vector<std::vector<uint8_t>> items;
  std::vector<uint32_t> percents;

  static Deliveries& Self(uintptr_t userData) { return *reinterpret_cast<Deliveries*>(userData); }
  static void Begin(uintptr_t u, uint32_t, int32_t*) { Self(u).events += 'B'; }
  static void End(uintptr_t u, int32_t*) { Self(u).events += 'E'; }
  static void Item(uintptr_t u, const void* item, uint32_t* size, int32_t*) {
    Deliveries& d = Self(u);
    d.events += 'I';
    const auto* bytes = static_cast<const uint8_t*>(item);
    d.items.emplace_back(bytes, bytes + *size);
  }
  static void Progress(uintptr_t u, uint32_t percent, int32_t*) {
    Self(u).events += 'P';
    Self(u).percents.push_back(percent);
  }
  CallerCallbacks callbacks() {
    CallerCallbacks cb{};
    cb.userData = reinterpret_cast<uintptr_t>(this);
    cb.progressMode = 3;
    cb.onBegin = Begin;
    cb.onEnd = End;
    cb.onItem = Item;
    cb.onProgress = Progress;
    return cb;
  }
  // Nothing at all, or one onBegin, then deliveries, then one onEnd.
  bool Balanced() const {
    if (events.empty()) return true;
    return events.front() == 'B' && events.back() == 'E' &&
           std::count(events.begin(), events.end(), 'B') == 1 &&
           std::count(events.begin(), events.end(), 'E') == 1;
  }
  uint64_t RawBytes() const {
    uint64_t n = 0;
    for (const auto& item : items) n += item.size();
    return n;
  }
};

bool HasNul(const uint8_t* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// Item records: a consistent header with the operation's tag, strings
// terminated in their field, and no more values than the bytes that arrived.
void CheckItemRecords(const Deliveries& d, uint16_t opcode, uint64_t believable) {
  uint64_t values = 0, entries = 0;
  for (const auto& item : d.items) {
    ASSERT_GE(item.size(), ptpclass::kItemHeaderSize);
    uint32_t tag = 0, count = 0, elementSize = 0;
    std::memcpy(&tag, item.data(), 4);
    std::memcpy(&count, item.data() + 4, 4);
    std::memcpy(&elementSize, item.data() + 8, 4);
    EXPECT_EQ(tag >> 16, opcode);
    EXPECT_EQ(item.size(), ptpclass::kItemHeaderSize + uint64_t{count} * elementSize);
    if (elementSize == ptpclass::kNarrowFieldSize) {
      EXPECT_EQ(count, 1u);
      EXPECT_TRUE(HasNul(item.data() + 12, std::min<size_t>(item.size() - 12, 260)));
    } else if (elementSize == sizeof(ptpclass::VendorEntryRecord)) {
      EXPECT_EQ(count, 1u);
      EXPECT_TRUE(HasNul(item.data() + 12 + offsetof(ptpclass::VendorEntryRecord, text), 260));
      entries += 28;  // each entry came as 28 bytes on the wire
    } else {
      values += uint64_t{count} * elementSize;
    }
  }
  EXPECT_LE(values, believable);
  EXPECT_LE(entries, believable);
}

enum class Output { kNone, kItems, kRaw };

struct Attempt {
  CPTPClass* api;
  uint32_t device;
  HostileCamera& camera;
  Deliveries& deliveries;
  bool sane;  // the closing call, on sane replies
};

struct Op {
  const char* name;
  std::vector<uint16_t> opcodes;  // requests the hostile camera answers
  std::vector<std::vector<uint8_t>> samples;
  Output output;
  uint16_t tag;               // item records' operation code (kItems)
  std::set<int32_t> results;  // documented results besides 0 and the transport's
  std::function<int32_t(Attempt&)> call;
  fake::Handler sane;  // a reply on which the call succeeds
};

// A destination of exactly `size` bytes (at least one), so that a write past
// it is a sanitizer failure; bytes past what arrived stay untouched.
int32_t IntoBuffer(Attempt& run, uint32_t size, const std::function<int32_t(void*)>& read) {
  std::vector<uint8_t> destination(std::max<uint32_t>(size, 1), kUntouched);
  const int32_t result = read(destination.data());
  if (run.camera.believable < destination.size()) {
    const auto first = destination.begin() + static_cast<ptrdiff_t>(run.camera.believable);
    EXPECT_TRUE(std::all_of(first, destination.end(), [](uint8_t b) { return b == kUntouched; }))
        << "written past the " << run.camera.believable << " bytes that arrived";
  }
  return result;
}

fake::Handler SaneData(std::vector<uint8_t> data, uint32_t param1) {
  return [data, param1](const fake::Command&) {
    fake::Reply reply;
    reply.data = data;
    reply.params[0] = param1;
    return reply;
  };
}
fake::Handler SaneData(const std::vector<uint8_t>& data) {
  return SaneData(data, static_cast<uint32_t>(data.size()));
}

// A camera serving an object's pieces as asked.
fake::Reply SanePiece(const fake::Command& c) {
  fake::Reply reply;
  reply.data = ptptest::Pattern(c.header.params[2]);
  reply.params[0] = c.header.params[2];
  return reply;
}

fake::Reply SaneProperty(const fake::Command& c) {
  fake::Reply reply;
  if (c.header.opcode == 0x1014) {
    reply.data = U32Descriptor(static_cast<uint16_t>(c.header.params[0]));
  } else {
    fake::PutU32(reply.data, 4);
  }
  return reply;
}

constexpr uint32_t kSaneCode = 0x5FFF;  // never asked with hostile replies

uint32_t HostileCode(Attempt& run) { return run.sane ? kSaneCode : 0x5000 + run.camera.Below(24); }

// Every operation that decodes what the camera sends, with what it may return.
std::vector<Op> DecodingOperations() {
  const std::vector<uint8_t> ids = U32Array({0x00010001, 0x00020001, 0x00030001});
  const std::vector<uint8_t> block = ptptest::Pattern(64);
  const std::set<int32_t> data = {2, 3};
  const std::set<int32_t> dataOrArgument = {2, 3, 96};

  auto items = [](CPTPClass* api, uint32_t device, Deliveries& d,
                  int32_t (CPTPClass::*read)(uint32_t, CallerCallbacks*)) {
    CallerCallbacks cb = d.callbacks();
    return (api->*read)(device, &cb);
  };
  std::vector<Op> ops = {
      {"GetDeviceInfo",
       {0x1001},
       Datasets(kDeviceInfos),
       Output::kItems,
       0x1001,
       data,
       [=](Attempt& r) { return items(r.api, r.device, r.deliveries, &CPTPClass::GetDeviceInfo); },
       SaneData(Datasets(kDeviceInfos)[0])},
      {"GetStorageIDs",
       {0x1004},
       {ids},
       Output::kItems,
       0x1004,
       data,
       [=](Attempt& r) { return items(r.api, r.device, r.deliveries, &CPTPClass::GetStorageIDs); },
       SaneData(ids)},
      {"GetStorageInfo",
       {0x1005},
       Datasets(kStorageInfos),
       Output::kNone,
       0,
       data,
       [](Attempt& r) {
         auto record = std::make_unique<ptpclass::StorageInfoRecord>();
         const int32_t result = r.api->GetStorageInfo(r.device, 0x00010001, record.get());
         EXPECT_LE(record->descriptionLength, 260);
         EXPECT_LE(record->volumeLabelLength, 260);
         EXPECT_TRUE(HasNul(reinterpret_cast<const uint8_t*>(record->description), 260));
         EXPECT_TRUE(HasNul(reinterpret_cast<const uint8_t*>(record->volumeLabel), 260));
         return result;
       },
       SaneData(Datasets(kStorageInfos)[0])},
      {"GetObjectHandles",
       {0x1007},
       {ids},
       Output::kItems,
       0x1007,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetObjectHandles(r.device, 0xFFFFFFFF, 0, 0, &cb);
       },
       SaneData(ids)},
      {"GetObjectInfo",
       {0x1008},
       Datasets(kObjectInfos),
       Output::kNone,
       0,
       data,
       [](Attempt& r) {
         auto record = std::make_unique<ptpclass::ObjectInfoRecord>();
         const int32_t result = r.api->GetObjectInfo(r.device, 0x42, record.get());
         EXPECT_LE(record->filenameLength, 260);
         EXPECT_LE(record->keywordsLength, 260);
         EXPECT_TRUE(HasNul(reinterpret_cast<const uint8_t*>(record->filename), 260));
         EXPECT_TRUE(HasNul(reinterpret_cast<const uint8_t*>(record->keywords), 260));
         return result;
       },
       SaneData(Datasets(kObjectInfos)[0])},
      {"GetObject, one transaction",
       {0x1009},
       {block},
       Output::kRaw,
       0,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetObject(r.device, 0x42, r.camera.Below(1000), &cb, 1);
       },
       SaneData(block)},
      {"GetObject, chunked",
       {0x901B},
       {block},
       Output::kRaw,
       0,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetObject(r.device, 0x42, 1 + r.camera.Below(3 * kReadSize), &cb, 0);
       },
       SanePiece},
      {"GetThumb",
       {0x100A},
       {block},
       Output::kRaw,
       0,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetThumb(r.device, 0x42, &cb);
       },
       SaneData(block)},
      {"ReadObjectRange",
       {0x901B},
       {block},
       Output::kRaw,
       0,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         const uint32_t offset = r.camera.Below(2) == 0 ? 0 : static_cast<uint32_t>(r.camera.rng());
         return r.api->ReadObjectRange(r.device, 0x42, offset, 1 + r.camera.Below(3 * kReadSize),
                                       &cb);
       },
       SanePiece},
      {"ReadObjectChunk, whole",
       {0x901B},
       {block},
       Output::kNone,
       0,
       data,
       [](Attempt& r) {
         const uint32_t size = 1 + r.camera.Below(600);
         uint32_t count = 0;
         const int32_t result = IntoBuffer(r, size, [&](void* destination) {
           return r.api->ReadObjectChunk(r.device, 0x42, 0, size, 0, &count, destination);
         });
         if (result == 0) {
           EXPECT_LE(count, size);
           EXPECT_LE(count, r.camera.believable);
         }
         return result;
       },
       SanePiece},
      // A first chunk parks the lock; the last one must give it back whatever it gets.
      {"ReadObjectChunk, first, middle and last",
       {0x901B},
       {block},
       Output::kNone,
       0,
       data,
       [](Attempt& r) {
         const uint32_t size = 1 + r.camera.Below(600);
         uint32_t count = 0;
         std::vector<uint8_t> first(size), middle(size), last(size);
         const int32_t begun =
             r.api->ReadObjectChunk(r.device, 0x42, 0, size, 1, &count, first.data());
         const int32_t went =
             r.api->ReadObjectChunk(r.device, 0x42, size, size, 2, &count, middle.data());
         const int32_t ended =
             r.api->ReadObjectChunk(r.device, 0x42, 2 * size, size, 3, &count, last.data());
         return begun != 0 ? begun : went != 0 ? went : ended;
       },
       SanePiece},
      {"GetDevicePropDesc",
       {0x1014},
       Datasets(kPropDescs),
       Output::kItems,
       0x1014,
       dataOrArgument,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetDevicePropDesc(r.device, HostileCode(r), &cb, 0);
       },
       SaneProperty},
      {"GetDevicePropValue",
       {0x1014, 0x1015},
       Datasets(kPropDescs),
       Output::kNone,
       0,
       {2, 3, 96, 100},
       [](Attempt& r) {
         static constexpr uint32_t kSizes[] = {1, 2, 4, 8, 261, 300};
         uint32_t given =
             r.camera.Below(2) == 0 ? kSizes[r.camera.Below(6)] : 1 + r.camera.Below(600);
         if (r.sane) given = 300;
         uint32_t size = given;
         std::vector<uint8_t> buffer(given);
         const int32_t result =
             r.api->GetDevicePropValue(r.device, HostileCode(r), buffer.data(), &size, 0);
         if (result == 0) {
           EXPECT_LE(size, given);
         }
         if (result == 100) {
           EXPECT_EQ(size, given);
         }
         return result;
       },
       SaneProperty},
      {"GetVendorData900F",
       {0x900F},
       {ptptest::Pattern(48)},
       Output::kItems,
       0x900F,
       data,
       [=](Attempt& r) {
         return items(r.api, r.device, r.deliveries, &CPTPClass::GetVendorData900F);
       },
       SaneData(ptptest::Pattern(48))},
      {"GetVendorData9010",
       {0x9010},
       {block},
       Output::kRaw,
       0,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetVendorData9010(r.device, 7, &cb);
       },
       SaneData(block)},
      {"GetVendorData9013",
       {0x9013},
       {block},
       Output::kRaw,
       0,
       data,
       [=](Attempt& r) {
         return items(r.api, r.device, r.deliveries, &CPTPClass::GetVendorData9013);
       },
       SaneData(block)},
      {"GetVendorData901D",
       {0x901D},
       {block},
       Output::kRaw,
       0,
       data,
       [=](Attempt& r) {
         return items(r.api, r.device, r.deliveries, &CPTPClass::GetVendorData901D);
       },
       SaneData(block)},
      {"GetVendorData9020",
       {0x9020},
       {U16Array({1, 2, 3, 0xFFFF})},
       Output::kItems,
       0x9020,
       dataOrArgument,
       [=](Attempt& r) {
         return items(r.api, r.device, r.deliveries, &CPTPClass::GetVendorData9020);
       },
       SaneData(U16Array({1, 2}))},
      {"GetVendorData9021",
       {0x9021},
       {EntryList(3)},
       Output::kItems,
       0x9021,
       data,
       [](Attempt& r) {
         CallerCallbacks cb = r.deliveries.callbacks();
         return r.api->GetVendorData9021(r.device, 1, 2, 3, 4, &cb);
       },
       SaneData(EntryList(2), 2)},
      {"GetVendorData9A04",
       {0x9A04},
       {block},
       Output::kNone,
       0,
       dataOrArgument,
       [](Attempt& r) {
         const uint32_t size = r.camera.Below(300);
         return IntoBuffer(r, size,
                           [&](void* d) { return r.api->GetVendorData9A04(r.device, 7, size, d); });
       },
       SaneData(block)},
      {"GetVendorData9A08",
       {0x9A08},
       {block},
       Output::kNone,
       0,
       dataOrArgument,
       [](Attempt& r) {
         return IntoBuffer(r, 40,
                           [&](void* d) { return r.api->GetVendorData9A08(r.device, 7, d); });
       },
       SaneData(block)},
      {"GetVendorData900E",
       {0x900E},
       {block},
       Output::kNone,
       0,
       dataOrArgument,
       [](Attempt& r) {
         return IntoBuffer(r, 20, [&](void* d) { return r.api->GetVendorData900E(r.device, d); });
       },
       SaneData(block)},
  };
  using SizedRead = int32_t (CPTPClass::*)(uint32_t, uint32_t, void*);
  const std::pair<uint16_t, SizedRead> sized[] = {
      {0x9A0A, &CPTPClass::GetVendorData9A0A}, {0x9A0C, &CPTPClass::GetVendorData9A0C},
      {0x9A10, &CPTPClass::GetVendorData9A10}, {0x9A12, &CPTPClass::GetVendorData9A12},
      {0x9A14, &CPTPClass::GetVendorData9A14}, {0x9A16, &CPTPClass::GetVendorData9A16},
      {0x9A19, &CPTPClass::GetVendorData9A19},
  };
  static const std::vector<std::string> names = [&] {
    std::vector<std::string> out;
    for (const auto& [code, read] : sized) {
      char name[32];
      std::snprintf(name, sizeof name, "GetVendorData%04X", code);
      out.push_back(name);
    }
    return out;
  }();
  for (size_t i = 0; i < std::size(sized); ++i) {
    const SizedRead read = sized[i].second;
    ops.push_back({names[i].c_str(),
                   {sized[i].first},
                   {block},
                   Output::kNone,
                   0,
                   dataOrArgument,
                   [read](Attempt& r) {
                     const uint32_t size = r.camera.Below(300);
                     return IntoBuffer(r, size,
                                       [&](void* d) { return (r.api->*read)(r.device, size, d); });
                   },
                   SaneData(block)});
  }
  // The pass-through hands the reply to the caller as the transport gave it:
  // its result is the transport's.
  ops.push_back({"SendRawCommand",
                 {0x9999},
                 {block},
                 Output::kNone,
                 0,
                 {},
                 [](Attempt& r) {
                   ptpclass::PtpCommandBlock command{};
                   command.opcode = 0x9999;
                   command.nextPhase = ptpclass::kPhaseRead;
                   const uint32_t capacity = ptpclass::kResponseHeaderSize + r.camera.Below(300);
                   std::vector<uint8_t> response(capacity);
                   uint32_t received = 0;
                   return r.api->SendRawCommand(
                       r.device, &command, ptpclass::kCommandHeaderSize,
                       reinterpret_cast<ptpclass::PtpResponseBlock*>(response.data()), capacity,
                       &received);
                 },
                 SaneData(block)});
  return ops;
}

class HostileReplies : public ptptest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    lib.cameraData()->Reset();
  }

  bool Documented(const std::set<int32_t>& results, int32_t result, const HostileCamera& camera) {
    return result == 0 || results.count(result) != 0 || camera.failures.count(result) != 0;
  }

  // Runs `call` on `runs` replies from the generator seeded `seed`, then once
  // on sane replies, which must succeed.
  void RunTable(const Op& op, uint32_t seed, int runs) {
    SCOPED_TRACE(op.name);
    HostileCamera camera(seed, op.samples);
    for (uint16_t code : op.opcodes) {
      transport().handlers[code] = [&camera](const fake::Command& c) { return camera.Next(c); };
    }
    for (int i = 0; i < runs && !HasFailure(); ++i) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(i));
      camera.StartRun();
      Deliveries d;
      Attempt run{lib.api(), device, camera, d, false};
      const int32_t result = op.call(run);
      EXPECT_TRUE(Documented(op.results, result, camera)) << "result " << result;
      EXPECT_TRUE(d.Balanced()) << d.events;
      for (uint32_t percent : d.percents) EXPECT_LE(percent, 100u);
      if (op.output == Output::kItems) CheckItemRecords(d, op.tag, camera.believable);
      if (op.output == Output::kRaw) {
        EXPECT_LE(d.RawBytes(), camera.believable);
      }
      EXPECT_FALSE(locks.AnyHeld());
      if (i % 32 == 31) {
        EXPECT_TRUE(LockFree());
      }
    }
    transport().handlers.clear();
    transport().queue.clear();
    if (!LockGivenBack()) return;
    for (uint16_t code : op.opcodes) transport().handlers[code] = op.sane;
    camera.StartRun();
    camera.believable = UINT64_MAX;  // sane replies are believed whole
    Deliveries d;
    Attempt run{lib.api(), device, camera, d, true};
    EXPECT_EQ(op.call(run), 0) << "on sane replies after the hostile ones";
    EXPECT_TRUE(d.Balanced()) << d.events;
    transport().handlers.clear();
    LockGivenBack();
  }

  // False, with the session given up, when something still holds the device
  // lock: closing the session would wait on it for ever.
  bool LockGivenBack() {
    if (!locks.AnyHeld() && (device == 0 || LockFree())) return true;
    ADD_FAILURE() << "the device lock is still held";
    device = 0;
    return false;
  }

  // Locks taken from here on live in a directory of the test's own, where a
  // held one shows.
  propstest::PrivateLockDirectory locks;
};

TEST_F(HostileReplies, EveryDecodingOperationSurvivesRandomReplies) {
  Open(kReadSize, kReadSize);
  uint32_t seed = 1;
  for (const Op& op : DecodingOperations()) {
    RunTable(op, seed++, kRuns);
    if (device == 0) break;
  }
}

// Real datasets cut at every length: each cut is a reply a camera could
// break off at.
TEST_F(HostileReplies, DatasetsCutAtEveryLength) {
  Open(kReadSize, kReadSize);
  const std::vector<Op> ops = DecodingOperations();
  const char* const cut[] = {"GetDeviceInfo", "GetStorageInfo", "GetObjectInfo",
                             "GetDevicePropDesc"};
  for (const Op& op : ops) {
    if (std::none_of(std::begin(cut), std::end(cut),
                     [&](const char* name) { return std::string(name) == op.name; })) {
      continue;
    }
    SCOPED_TRACE(op.name);
    for (const std::vector<uint8_t>& dataset : op.samples) {
      for (size_t length = 0; length <= dataset.size() && !HasFailure(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::vector<uint8_t> part(dataset.begin(), dataset.begin() + length);
        for (uint16_t code : op.opcodes) transport().handlers[code] = SaneData(part);
        HostileCamera camera(0, {});
        camera.believable = length;
        Deliveries d;
        Attempt run{lib.api(), device, camera, d, false};
        const int32_t result = op.call(run);
        EXPECT_TRUE(result == 0 || op.results.count(result) != 0) << "result " << result;
        EXPECT_TRUE(d.Balanced()) << d.events;
        if (op.output == Output::kItems) CheckItemRecords(d, op.tag, length);
        EXPECT_FALSE(locks.AnyHeld());
      }
    }
  }
  transport().handlers.clear();
  LockGivenBack();
}

// The reads at open: hostile property replies either open a working session
// or fail the open with a documented result and nothing left behind.
TEST_F(HostileReplies, OpenSessionReads) {
  const std::vector<std::vector<uint8_t>> samples = {{0x00, 0x10, 0x00, 0x00},
                                                     {0x00, 0x00, 0x10, 0x00},
                                                     {0xFF, 0xFF, 0xFF, 0xFF},
                                                     {0x05, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0},
                                                     U32Descriptor(0xD02E)};
  HostileCamera camera(101, samples);
  for (int i = 0; i < kRuns && !HasFailure(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    transport().Reset();
    for (uint16_t code : {uint16_t{0x1014}, uint16_t{0x1015}}) {
      // One read in three gets a hostile reply, so that opens get past the
      // first reads as well.
      transport().handlers[code] = [&camera](const fake::Command& c) {
        return camera.Below(3) == 0 ? camera.Next(c) : SaneOpenProperty(c);
      };
    }
    camera.StartRun();
    uint32_t result = 0;
    const uint32_t opened = testenv::OpenFakeSession(lib, &result);
    EXPECT_TRUE(Documented({2, 3, 96, 100}, static_cast<int32_t>(result), camera))
        << "result " << static_cast<int32_t>(result);
    if (locks.AnyHeld()) {
      ADD_FAILURE() << "the device lock is still held";
      return;  // closing would wait on it for ever
    }
    if (opened != 0) {
      transport().handlers.clear();
      EXPECT_EQ(lib->GetNumObjects(opened, 0, 0, 0, &result), 0);
      EXPECT_EQ(lib->CloseSession(opened), 0);
    }
  }
  if (HasFailure()) return;
  transport().Reset();
  Open(kReadSize, kReadSize);
  LockGivenBack();
}

// The settings block: its size comes from the capability word read at open
// and the transport's function map count; the map's own entry count comes
// from the block's bytes.
TEST_F(HostileReplies, SettingsBlockAndItsFunctionMap) {
  std::mt19937 rng(202);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  static constexpr uint32_t kCounts[] = {0, 1, 40, 1000, 0x40000000, 0xFFFFFFFF};
  for (int i = 0; i < kRuns && !HasFailure(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const uint32_t capability = below(2) == 0 ? below(0x600) : 0x600 + below(0x10000);
    const uint32_t count = below(2) == 0 ? kCounts[below(std::size(kCounts))] : below(3000);
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    transport().Reset();
    // Bit 20 keeps the open from reading the block itself.
    transport().SetU32Property(0xD030, capability | 0x00100000);
    transport().functionMapCount = count;
    // The block the transport fills is the size the library asks for.
    const uint64_t blockSize = (capability & 0xFFFF) < 0x600 ? 816 : 656 + 4 * uint64_t{count};
    if (blockSize < 20000) {
      transport().settingsBlock.resize(blockSize);
      for (uint8_t& b : transport().settingsBlock) b = static_cast<uint8_t>(rng());
      const auto entries = static_cast<uint16_t>(below(2) == 0 ? rng() : below(300));
      std::memcpy(transport().settingsBlock.data() + 652, &entries, 2);
    }
    if (below(8) == 0) transport().extendedResults["KTReadSetting"] = kTransportFailures[0];
    if (below(8) == 0) transport().extendedResults["KTGetFunctionMapNum"] = kTransportFailures[1];
    const std::set<int32_t> failures(std::begin(kTransportFailures), std::end(kTransportFailures));
    device = testenv::OpenFakeSession(lib);
    ASSERT_NE(device, 0u);

    uint32_t size = 0;
    int32_t result = lib->GetSettingsBlock(device, nullptr, &size);
    EXPECT_TRUE(result == 0 || result == 2 || failures.count(result) != 0) << result;
    const uint32_t given = 1 + below(2000);
    std::vector<uint8_t> copy(given);
    size = given;
    result = lib->GetSettingsBlock(device, copy.data(), &size);
    EXPECT_TRUE(result == 0 || result == 2 || result == 3 || failures.count(result) != 0) << result;
    if (result == 0) {
      EXPECT_LE(size, given);
    }
    for (int probe = 0; probe < 8; ++probe) {
      uint16_t present = 0;
      uint32_t value = 0;
      const uint32_t index = below(2) == 0 ? below(400) : static_cast<uint32_t>(rng());
      result = lib->GetFunctionMapEntry(device, index, &present, &value);
      EXPECT_TRUE(result == 0 || result == 96) << result;
    }
    if (!LockGivenBack()) return;
    transport().extendedResults.clear();
  }
  if (device != 0) {
    EXPECT_EQ(lib->CloseSession(device), 0);
  }
  device = 0;
  transport().Reset();
  Open(kReadSize, kReadSize);
  std::vector<uint8_t> copy(900);
  uint32_t size = 900;
  EXPECT_EQ(lib->GetSettingsBlock(device, copy.data(), &size), 0);
  LockGivenBack();
}

}  // namespace
