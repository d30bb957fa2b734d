// The transport's extended functions over a link whose camera answers with
// fuzzed replies. Buffers are sized the way the library sizes them, and
// exactly, so that a write past what the caller was told is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "transport_api.h"
#include "transport_results.h"
#include "transport_session.h"

namespace {

// Answers every transaction from the fuzz bytes, keeping the link's own
// promises: never more stored than the capacity.
class FuzzLink final : public brelm::Link {
 public:
  explicit FuzzLink(FuzzedDataProvider& in) : in_(in) {}
  int32_t Transact(const brelm::LinkCommand&, uint8_t* inData, size_t capacity,
                   brelm::LinkReply* reply) override {
    *reply = brelm::LinkReply{};
    if (in_.remaining_bytes() == 0) return brelm::kLinkFailure;
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return brelm::kLinkFailure;
    reply->code = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? in_.ConsumeIntegral<uint16_t>() : 0x2001;
    reply->paramCount = in_.ConsumeIntegralInRange<uint32_t>(0, 5);
    for (uint32_t i = 0; i < reply->paramCount; ++i) reply->params[i] = in_.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> data = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 2048));
    reply->dataSize = data.size();
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) reply->dataSize += in_.ConsumeIntegral<uint32_t>();
    reply->stored = inData ? std::min(capacity, data.size()) : 0;
    if (reply->stored) std::memcpy(inData, data.data(), reply->stored);
    return brelm::kOk;
  }
  void SetEventHandler(std::function<void(const brelm::LinkEvent&)>) override {}

 private:
  FuzzedDataProvider& in_;
};

const std::string& LocalFile() {
  static const std::string path = [] {
    std::string p = fuzzsupport::ScratchDirectory() + "/upload.jpg";
    std::ofstream(p) << std::string(3000, 'u');
    return p;
  }();
  return path;
}

// The library's sizing: 816 bytes below capability 0x600 (the word as the
// library read it at open), else 656 plus the function map, with 20 bytes of
// slack.
void ReadSettingsAsTheLibraryDoes(uint32_t capability, uint32_t device) {
  uint32_t size = 816;
  if ((capability & 0xFFFF) >= 0x600) {
    uint32_t count = 0;
    if (brelm::GetFunctionMapNum(device, &count) != brelm::kOk || count > 0xFFFF) return;
    size = 656 + 4 * count;
  }
  std::vector<uint8_t> block(size + 20);
  brelm::ReadSetting(device, brelm::kSettingsBlockId, block.data());
}

void CallOne(FuzzedDataProvider& in, uint32_t device, uint32_t capability) {
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0:
      ReadSettingsAsTheLibraryDoes(capability, device);
      break;
    case 1: {
      std::vector<uint8_t> block(652, 0x11);
      brelm::WriteSetting(device, in.ConsumeBool() ? brelm::kSettingsBlockId : 3, block.data());
      break;
    }
    case 2: {
      static constexpr uintptr_t kSelectors[] = {brelm::kReleaseBegin, brelm::kReleaseShutter,
                                                 brelm::kReleaseEnd, brelm::kReleaseParameterBlock, 7};
      std::vector<uint8_t> out(in.ConsumeIntegralInRange<size_t>(1, 64));
      brelm::ReleaseControlEx(device, in.PickValueInArray(kSelectors), in.ConsumeIntegral<uint32_t>(),
                              in.ConsumeIntegral<uint32_t>(), out.size(),
                              reinterpret_cast<uintptr_t>(out.data()));
      break;
    }
    case 3: {
      uint32_t size = 0;
      std::vector<uint8_t> buffer(in.ConsumeIntegralInRange<size_t>(1, 1 << 16));
      const bool query = in.ConsumeBool();
      brelm::ReleaseControlGetReleasedData(device, query ? 0 : reinterpret_cast<uintptr_t>(buffer.data()),
                                           buffer.size(), reinterpret_cast<uintptr_t>(&size));
      break;
    }
    case 4: {
      std::vector<uint8_t> frame(in.ConsumeIntegralInRange<size_t>(1, 4096));
      brelm::ViewFinderRequest request{frame.data(), uint32_t(frame.size()), 0};
      brelm::ReleaseControlGetViewFinderData(device, reinterpret_cast<uintptr_t>(&request));
      break;
    }
    case 5: {
      uint32_t count = 0;
      brelm::GetFunctionMapNum(device, &count);
      break;
    }
    case 6: {
      uint32_t handle = 0;
      brelm::PutFileEx(device, reinterpret_cast<uintptr_t>(LocalFile().c_str()), in.ConsumeIntegral<uint32_t>(),
                       in.ConsumeIntegral<uint32_t>(), reinterpret_cast<uintptr_t>(&handle));
      break;
    }
    case 7: {
      const std::string name = in.ConsumeRandomLengthString(300);
      brelm::CreateDir(device, reinterpret_cast<uintptr_t>(name.c_str()));
      break;
    }
    default:
      brelm::PutFile(device, reinterpret_cast<uintptr_t>(LocalFile().c_str()), 0);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto session = std::make_shared<brelm::TransportSession>();
  session->wireSessionId = 1;
  // Learnt from the camera at open (never below 512), so the camera's to choose.
  session->maxReadSize = in.ConsumeIntegralInRange<uint32_t>(512, 16384);
  session->maxWriteSize = in.ConsumeIntegralInRange<uint32_t>(512, 16384);
  const uint32_t capability = in.ConsumeIntegral<uint32_t>();  // what the library saw at open
  session->link = std::make_unique<FuzzLink>(in);
  const uint32_t device = brelm::TransportSessionTable::Instance().Insert(session);
  for (int i = 0; i < 6 && in.remaining_bytes() > 0; ++i) CallOne(in, device, capability);
  brelm::TransportSessionTable::Instance().Remove(device);
  return 0;
}
