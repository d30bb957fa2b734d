/*
 * Carries PTP operations to a camera through the portable-device driver's MTP extension commands.
 * Transact picks NoData, Read or Write, and each builds its commands with NewValues or Operation,
 * sends them through Send and fills the reply in TakeResponse. An operation with a data phase runs
 * in three steps tied together by a context string: start, chunks, end. Events take another path,
 * from the driver into EventCallback and on to the handler set on the link. Once Send sees that
 * the device has gone, gone_ makes later transactions fail at once.
 */
#include "wpd_link.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "transport_results.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace brelm::win32 {
namespace {

using namespace wpd;

constexpr DWORD kChunk = 256 * 1024;
// A total size with this value means the length is not known beforehand; Read then goes on until a
// short chunk.
constexpr uint64_t kUnknownSize = 0xFFFFFFFF;
constexpr DWORD kErrorNoSuchDevice = 433;  // not in every SDK's winerror.h

// Owns one reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over the caller's reference without adding one.
  explicit Ref(T* p) : p_(p) {}
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For calls that return an interface through a pointer: what was held is released first, or the
  // call would overwrite and leak it.
  T** out() {
    Reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// COM on the calling thread for one call; a thread already in a
// single-threaded apartment keeps it (the device object is free-threaded).
class ComScope {
 public:
  explicit ComScope(const WpdComApi& com) : com_(com) {
    HRESULT hr = com_.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    owned_ = hr == S_OK || hr == S_FALSE;
  }
  ~ComScope() {
    if (owned_) com_.CoUninitialize();
  }

 private:
  const WpdComApi& com_;
  bool owned_ = false;
};

// Operations that never carry data; every other one without data to send
// asks the driver for data to read, which a camera may leave empty.
bool HasNoDataPhase(uint16_t code) {
  namespace op = ptpcore::op;
  // The standard operations without data this library has no name for:
  // ResetDevice, PowerDown, TerminateOpenCapture, MoveObject, CopyObject,
  // InitiateOpenCapture.
  static constexpr uint16_t kWithoutData[] = {
      op::kDeleteObject, op::kInitiateCapture, op::kFormatStore, op::kSetObjectProtection,
      op::kResetDevicePropValue, 0x1010, 0x1013, 0x1018, 0x1019, 0x101A, 0x101C};
  return std::find(std::begin(kWithoutData), std::end(kWithoutData), code) !=
         std::end(kWithoutData);
}

// A driver failure that means the device has gone.
bool MeansGone(HRESULT hr) {
  // Win32 codes arrive wrapped as HRESULTs: 1167, ERROR_DEVICE_NOT_CONNECTED, comes as 0x8007048F.
  return hr == HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) ||
         hr == HRESULT_FROM_WIN32(kErrorNoSuchDevice) ||
         hr == HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) ||
         hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == E_HANDLE;
}

class WpdLink;

// Receives the device's events and hands PTP ones to the link.
class EventCallback final : public IPortableDeviceEventCallback {
 public:
  explicit EventCallback(const WpdComApi& com) : com_(com) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidPortableDeviceEventCallback)) {
      AddRef();
      *out = static_cast<IPortableDeviceEventCallback*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnEvent(IPortableDeviceValues* values) override {
    if (!values) return E_POINTER;
    GUID id{};
    if (FAILED(values->GetGuidValue(kEventId, &id))) return S_OK;
    // Only the PTP events the driver passes on as they came.
    if (id.Data2 != kMtpVendorExtendedEvents.Data2 || id.Data3 != kMtpVendorExtendedEvents.Data3 ||
        std::memcmp(id.Data4, kMtpVendorExtendedEvents.Data4, sizeof id.Data4) != 0 ||
        (id.Data1 & 0xFFFF) != 0) {
      return S_OK;
    }
    LinkEvent e;
    // Data1 0x40020000 gives code 0x4002; one with a nonzero low half, such as 0x40020001, was
    // turned away above.
    e.code = uint16_t(id.Data1 >> 16);
    Ref<IPortableDevicePropVariantCollection> params;
    if (SUCCEEDED(values->GetIPortableDevicePropVariantCollectionValue(kEventParams, params.out())) &&
        params) {
      DWORD count = 0;
      params->GetCount(&count);
      for (DWORD i = 0; i < count && e.paramCount < ptpcore::kMaxEventParams; ++i) {
        PROPVARIANT v;
        PropVariantInit(&v);
        if (SUCCEEDED(params->GetAt(i, &v))) {
          // A value of another type is stored as 0, so the ones after it keep their positions.
          e.params[e.paramCount++] = v.vt == VT_UI4 ? v.ulVal : 0;
          com_.PropVariantClear(&v);
        }
      }
    }
    std::function<void(const LinkEvent&)> handler;
    {
      // The handler is copied under the lock and called outside it, so it may itself call
      // SetHandler without a deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(e);  // none yet: the event is dropped
    return S_OK;
  }

  void SetHandler(std::function<void(const LinkEvent&)> h) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(h);
  }

 private:
  const WpdComApi& com_;
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::function<void(const LinkEvent&)> handler_;
};

// One open device. Transactions are serialised by mutex_, while events come in on their own
// through events_ and do not wait for it.
class WpdLink final : public Link {
 public:
  // Takes over the reference to an already opened device. If Advise fails the link still works,
  // only without events, and the empty cookie_ tells the destructor to skip Unadvise.
  WpdLink(const WpdComApi& com, IPortableDevice* device) : com_(com), device_(device) {
    events_ = new EventCallback(com_);
    LPWSTR cookie = nullptr;
    if (SUCCEEDED(device_->Advise(0, events_, nullptr, &cookie)) && cookie) {
      cookie_ = cookie;
      com_.CoTaskMemFree(cookie);
    }
  }

  ~WpdLink() override {
    ComScope com(com_);
    if (!cookie_.empty()) device_->Unadvise(cookie_.c_str());
    device_->Close();
    // Released here rather than by the member's destructor, which would run after com has left
    // COM.
    device_.Reset();
    events_->Release();
  }

  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override {
    events_->SetHandler(std::move(handler));
  }

  // Returns kOk when the camera answered, even with an error response: the caller finds that in
  // reply->code. kLinkFailure means there is no usable answer.
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *reply = LinkReply{};
    // Checked before the session commands, so even these fail once the device has gone.
    if (gone_) return kLinkFailure;
    // The driver keeps a session of its own open with the camera and numbers
    // the transactions: the session's opening and closing are answered here,
    // and each reply carries the caller's transaction id.
    if (command.code == ptpcore::op::kOpenSession || command.code == ptpcore::op::kCloseSession) {
      reply->code = ptpcore::rc::kOK;
      reply->transactionId = command.transactionId;
      return kOk;
    }
    ComScope com(com_);
    // Outgoing data decides first, then the list: 0x1019 without data goes to NoData, 0x1009 to
    // Read.
    int32_t rc = command.hasOutData           ? Write(command, reply)
                 : HasNoDataPhase(command.code) ? NoData(command, reply)
                                                : Read(command, inData, capacity, reply);
    reply->transactionId = command.transactionId;
    return rc;
  }

 private:
  // Each command starts from a values object naming its category and id. Empty when the object
  // cannot be made; Send turns that into a failure, while code that sets more values has to check
  // first.
  Ref<IPortableDeviceValues> NewValues(DWORD commandId) {
    Ref<IPortableDeviceValues> v;
    if (FAILED(com_.CoCreateInstance(kClsidPortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                     kIidPortableDeviceValues,
                                     reinterpret_cast<void**>(v.out())))) {
      return {};
    }
    v->SetGuidValue(kCommandCategory, kMtpExtension);
    v->SetUnsignedIntegerValue(kCommandId, commandId);
    return v;
  }

  Ref<IPortableDeviceValues> Operation(DWORD commandId, const LinkCommand& command) {
    Ref<IPortableDeviceValues> v = NewValues(commandId);
    Ref<IPortableDevicePropVariantCollection> params;
    if (!v || FAILED(com_.CoCreateInstance(kClsidPortableDevicePropVariantCollection, nullptr,
                                           CLSCTX_INPROC_SERVER,
                                           kIidPortableDevicePropVariantCollection,
                                           reinterpret_cast<void**>(params.out())))) {
      return {};
    }
    for (uint32_t i = 0; i < ptpcore::CarriedParams(command.paramCount); ++i) {
      PROPVARIANT p;
      PropVariantInit(&p);
      p.vt = VT_UI4;
      p.ulVal = command.params[i];
      params->Add(&p);
    }
    v->SetUnsignedIntegerValue(kOperationCode, command.code);
    v->SetIPortableDevicePropVariantCollectionValue(kOperationParams, params.get());
    return v;
  }

  // Sends a command; the results when both the call and the driver's own
  // result say it worked.
  bool Send(IPortableDeviceValues* parameters, Ref<IPortableDeviceValues>* results) {
    // Lets callers pass on a failed Operation unchecked.
    if (!parameters) return false;
    HRESULT hr = device_->SendCommand(0, parameters, results->out());
    HRESULT result = S_OK;
    // SendCommand succeeding only means the command reached the driver; how it went is in
    // kCommandResult. With S_OK from the call and 0x8007048F here, gone_ is set and Send returns
    // false.
    if (SUCCEEDED(hr) && *results) (*results)->GetErrorValue(kCommandResult, &result);
    if (SUCCEEDED(hr) && !*results) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) hr = result;
    if (MeansGone(hr)) gone_ = true;
    return SUCCEEDED(hr);
  }

  bool TakeResponse(IPortableDeviceValues* results, LinkReply* reply) {
    ULONG code = 0;
    // PTP response codes have 16 bits; a missing or wider one makes the transaction fail. Missing
    // parameters do not: paramCount then stays 0.
    if (FAILED(results->GetUnsignedIntegerValue(kResponseCode, &code)) || code > 0xFFFF) {
      return false;
    }
    reply->code = uint16_t(code);
    Ref<IPortableDevicePropVariantCollection> params;
    if (SUCCEEDED(results->GetIPortableDevicePropVariantCollectionValue(kResponseParams,
                                                                        params.out())) &&
        params) {
      DWORD count = 0;
      params->GetCount(&count);
      for (DWORD i = 0; i < count && reply->paramCount < ptpcore::kMaxOperationParams; ++i) {
        PROPVARIANT v;
        PropVariantInit(&v);
        if (SUCCEEDED(params->GetAt(i, &v))) {
          reply->params[reply->paramCount++] = v.vt == VT_UI4 ? v.ulVal : 0;
          com_.PropVariantClear(&v);
        }
      }
    }
    return true;
  }

  // Copies the string that ties the later commands to this transfer and frees the driver's.
  // Callers take an empty result as a failed start.
  std::wstring Context(IPortableDeviceValues* results) {
    LPWSTR text = nullptr;
    std::wstring context;
    if (SUCCEEDED(results->GetStringValue(kTransferContext, &text)) && text) {
      context = text;
      com_.CoTaskMemFree(text);
    }
    return context;
  }

  // Ends a data transfer and takes the response; on a failed transfer it
  // still ends it, so the driver lets go of the transaction.
  bool End(const std::wstring& context, LinkReply* reply) {
    Ref<IPortableDeviceValues> v = NewValues(kEndDataTransfer);
    if (!v) return false;
    v->SetStringValue(kTransferContext, context.c_str());
    Ref<IPortableDeviceValues> results;
    return Send(v.get(), &results) && TakeResponse(results.get(), reply);
  }

  // Needs one command only: the results of the start already hold the response, with no context
  // and no End.
  int32_t NoData(const LinkCommand& command, LinkReply* reply) {
    Ref<IPortableDeviceValues> results;
    Ref<IPortableDeviceValues> v = Operation(kExecuteWithoutDataPhase, command);
    if (!Send(v.get(), &results) || !TakeResponse(results.get(), reply)) return kLinkFailure;
    return kOk;
  }

  // Reads the data phase chunk by chunk into inData. With a total of 600000 the chunks are 262144,
  // 262144 and 75712 bytes; with a total of 0 the loop is skipped and End takes the response.
  int32_t Read(const LinkCommand& command, uint8_t* inData, size_t capacity, LinkReply* reply) {
    // Without a buffer the data is still read and counted in dataSize, but none is stored.
    if (!inData) capacity = 0;
    Ref<IPortableDeviceValues> results;
    Ref<IPortableDeviceValues> v = Operation(kExecuteWithDataToRead, command);
    if (!Send(v.get(), &results)) return kLinkFailure;
    std::wstring context = Context(results.get());
    ULONGLONG total = 0;
    if (context.empty() || FAILED(results->GetUnsignedLargeIntegerValue(kTransferTotalSize, &total))) {
      return kLinkFailure;
    }
    const bool known = total != kUnknownSize;
    bool failed = false;
    bool overrun = false;
    std::vector<BYTE> chunk(kChunk);
    while (!known || reply->dataSize < total) {
      DWORD ask = known ? DWORD(std::min<ULONGLONG>(kChunk, total - reply->dataSize)) : kChunk;
      Ref<IPortableDeviceValues> r = NewValues(kReadData);
      if (!r) {
        failed = true;
        break;
      }
      r->SetStringValue(kTransferContext, context.c_str());
      r->SetUnsignedIntegerValue(kBytesToRead, ask);
      // The request brings a buffer of the asked size; the bytes read are taken from the one in
      // got.
      r->SetBufferValue(kTransferData, chunk.data(), ask);
      Ref<IPortableDeviceValues> got;
      BYTE* data = nullptr;
      DWORD size = 0;
      ULONG read = 0;
      if (!Send(r.get(), &got) || FAILED(got->GetUnsignedIntegerValue(kBytesRead, &read)) ||
          FAILED(got->GetBufferValue(kTransferData, &data, &size))) {
        failed = true;
        break;
      }
      // Whatever the driver claims, no more than it handed over and was asked for.
      size_t n = std::min<size_t>({read, size, ask});
      // stored never passes capacity, so the subtraction cannot wrap. With capacity 100000 and a
      // known total of 600000, stored ends at 100000 and dataSize at 600000, and the result is
      // kOk.
      size_t take = std::min(n, capacity - reply->stored);
      if (take) std::memcpy(inData + reply->stored, data, take);
      if (data) com_.CoTaskMemFree(data);
      reply->stored += take;
      reply->dataSize += n;
      if (n < ask) break;  // a short chunk ends the phase
      // With no total to stop at, reading ends once the buffer is exceeded; a known total is read
      // to its end instead, whatever the capacity.
      if (!known && reply->dataSize > capacity) {
        overrun = true;
        break;
      }
    }
    // Also run after a failed chunk or an overrun; only a device that has gone is spared.
    bool ended = !gone_ && End(context, reply);
    if (overrun) return kDataTooLarge;
    if (failed || !ended || (known && reply->dataSize < total)) return kLinkFailure;
    return kOk;
  }

  // Sends the data phase in chunks: 300000 bytes go as 262144 and 37856. With no source or size 0
  // the loop is skipped, but the transfer is still started and ended.
  int32_t Write(const LinkCommand& command, LinkReply* reply) {
    const uint8_t* source = command.outData;
    const uint64_t total = source ? command.outSize : 0;
    Ref<IPortableDeviceValues> results;
    Ref<IPortableDeviceValues> v = Operation(kExecuteWithDataToWrite, command);
    if (v) v->SetUnsignedLargeIntegerValue(kTransferTotalSize, total);
    if (!Send(v.get(), &results)) return kLinkFailure;
    std::wstring context = Context(results.get());
    if (context.empty()) return kLinkFailure;
    uint64_t sent = 0;
    bool failed = false;
    while (sent < total) {
      DWORD n = DWORD(std::min<uint64_t>(kChunk, total - sent));
      Ref<IPortableDeviceValues> w = NewValues(kWriteData);
      if (!w) {
        failed = true;
        break;
      }
      w->SetStringValue(kTransferContext, context.c_str());
      w->SetUnsignedIntegerValue(kBytesToWrite, n);
      // The values object copies the bytes.
      w->SetBufferValue(kTransferData, const_cast<BYTE*>(source + sent), n);
      Ref<IPortableDeviceValues> got;
      ULONG written = 0;
      // A chunk taken only in part counts as a failure; the rest is not sent again.
      if (!Send(w.get(), &got) || FAILED(got->GetUnsignedIntegerValue(kBytesWritten, &written)) ||
          written != n) {
        failed = true;
        break;
      }
      sent += n;
    }
    bool ended = !gone_ && End(context, reply);
    return failed || !ended ? kLinkFailure : kOk;
  }

  const WpdComApi& com_;
  Ref<IPortableDevice> device_;
  EventCallback* events_ = nullptr;
  std::wstring cookie_;
  std::mutex mutex_;  // one transaction at a time
  // Set in Send and never cleared: a camera that comes back needs a new link.
  std::atomic<bool> gone_{false};
};

}  // namespace

std::unique_ptr<Link> OpenWpdLink(const WpdComApi& com, const std::wstring& pnpId) {
  // Declared first so that it is destroyed last, after device and client have released their
  // objects.
  ComScope scope(com);
  Ref<IPortableDevice> device;
  if (FAILED(com.CoCreateInstance(kClsidPortableDeviceFtm, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidPortableDevice, reinterpret_cast<void**>(device.out())))) {
    return nullptr;
  }
  Ref<IPortableDeviceValues> client;
  if (FAILED(com.CoCreateInstance(kClsidPortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidPortableDeviceValues,
                                  reinterpret_cast<void**>(client.out())))) {
    return nullptr;
  }
  client->SetStringValue(kClientName, L"ptpclass");
  client->SetUnsignedIntegerValue(kClientMajorVersion, 1);
  client->SetUnsignedIntegerValue(kClientMinorVersion, 0);
  client->SetUnsignedIntegerValue(kClientRevision, 0);
  if (FAILED(device->Open(pnpId.c_str(), client.get()))) return nullptr;
  IPortableDevice* raw = device.get();
  // The link needs a reference of its own, as device drops the one it holds on return.
  raw->AddRef();
  return std::make_unique<WpdLink>(com, raw);
}

}  // namespace brelm::win32
