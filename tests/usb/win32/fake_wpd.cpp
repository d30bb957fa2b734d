#include "fake_wpd.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "transport_results.h"
#include "ptpcore/operation_codes.h"

namespace usbtest {

using namespace brelm::win32::wpd;

namespace {

FakeWpd* fake = nullptr;
std::atomic<long> liveObjects{0};
std::atomic<long> liveAllocations{0};
std::atomic<long> comDepth{0};

void* Allocate(size_t n) {
  ++liveAllocations;
  return CoTaskMemAlloc(n ? n : 1);
}

LPWSTR Copy(const std::wstring& s) {
  auto* p = static_cast<LPWSTR>(Allocate((s.size() + 1) * sizeof(wchar_t)));
  std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
  return p;
}

bool operator<(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  int c = std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID));
  return c != 0 ? c < 0 : a.pid < b.pid;
}

struct KeyLess {
  bool operator()(const PROPERTYKEY& a, const PROPERTYKEY& b) const { return a < b; }
};

// Reference counting for every fake object.
template <typename Interface>
class Counted : public Interface {
 public:
  Counted() { ++liveObjects; }
  virtual ~Counted() { --liveObjects; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  HRESULT Query(REFIID iid, const IID& own, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class FakeCollection final : public Counted<IPortableDevicePropVariantCollection> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Query(iid, kIidPortableDevicePropVariantCollection, out);
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override {
    *n = DWORD(values.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(const DWORD i, PROPVARIANT* v) override {
    if (i >= values.size()) return E_INVALIDARG;
    PropVariantInit(v);
    v->vt = VT_UI4;
    v->ulVal = values[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Add(const PROPVARIANT* v) override {
    if (v->vt != VT_UI4) return E_INVALIDARG;
    values.push_back(v->ulVal);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetType(VARTYPE* vt) override {
    *vt = VT_UI4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ChangeType(const VARTYPE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override {
    values.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAt(const DWORD) override { return E_NOTIMPL; }

  std::vector<ULONG> values;
};

// One value of a values object.
struct Value {
  VARTYPE type = VT_EMPTY;
  ULONGLONG number = 0;
  GUID guid{};
  std::wstring text;
  std::vector<BYTE> bytes;
  IUnknown* object = nullptr;
};

class FakeValues final : public Counted<IPortableDeviceValues> {
 public:
  ~FakeValues() override { Clear(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Query(iid, kIidPortableDeviceValues, out);
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override {
    *n = DWORD(values_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAt(const DWORD, PROPERTYKEY*, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, const PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStringValue(REFPROPERTYKEY key, LPCWSTR v) override {
    Value& x = Put(key, VT_LPWSTR);
    x.text = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStringValue(REFPROPERTYKEY key, LPWSTR* v) override {
    const Value* x = Find(key, VT_LPWSTR);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = Copy(x->text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUnsignedIntegerValue(REFPROPERTYKEY key, const ULONG v) override {
    Put(key, VT_UI4).number = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnsignedIntegerValue(REFPROPERTYKEY key, ULONG* v) override {
    const Value* x = Find(key, VT_UI4);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = ULONG(x->number);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSignedIntegerValue(REFPROPERTYKEY, const LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSignedIntegerValue(REFPROPERTYKEY, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUnsignedLargeIntegerValue(REFPROPERTYKEY key, const ULONGLONG v) override {
    Put(key, VT_UI8).number = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnsignedLargeIntegerValue(REFPROPERTYKEY key, ULONGLONG* v) override {
    const Value* x = Find(key, VT_UI8);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = x->number;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSignedLargeIntegerValue(REFPROPERTYKEY, const LONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSignedLargeIntegerValue(REFPROPERTYKEY, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFloatValue(REFPROPERTYKEY, const FLOAT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFloatValue(REFPROPERTYKEY, FLOAT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetErrorValue(REFPROPERTYKEY key, const HRESULT v) override {
    Put(key, VT_ERROR).number = ULONG(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetErrorValue(REFPROPERTYKEY key, HRESULT* v) override {
    const Value* x = Find(key, VT_ERROR);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = HRESULT(ULONG(x->number));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetKeyValue(REFPROPERTYKEY, REFPROPERTYKEY) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetKeyValue(REFPROPERTYKEY, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoolValue(REFPROPERTYKEY, const WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBoolValue(REFPROPERTYKEY, WINBOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIUnknownValue(REFPROPERTYKEY, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIUnknownValue(REFPROPERTYKEY, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGuidValue(REFPROPERTYKEY key, REFGUID v) override {
    Put(key, VT_CLSID).guid = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGuidValue(REFPROPERTYKEY key, GUID* v) override {
    const Value* x = Find(key, VT_CLSID);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = x->guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBufferValue(REFPROPERTYKEY key, BYTE* v, DWORD n) override {
    Put(key, VT_VECTOR | VT_UI1).bytes.assign(v, v + n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferValue(REFPROPERTYKEY key, BYTE** v, DWORD* n) override {
    const Value* x = Find(key, VT_VECTOR | VT_UI1);
    if (!x) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *v = static_cast<BYTE*>(Allocate(x->bytes.size()));
    if (!x->bytes.empty()) std::memcpy(*v, x->bytes.data(), x->bytes.size());
    *n = DWORD(x->bytes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIPortableDeviceValuesValue(REFPROPERTYKEY, IPortableDeviceValues*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIPortableDeviceValuesValue(REFPROPERTYKEY, IPortableDeviceValues**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIPortableDevicePropVariantCollectionValue(
      REFPROPERTYKEY key, IPortableDevicePropVariantCollection* v) override {
    Value& x = Put(key, VT_UNKNOWN);
    x.object = v;
    if (v) v->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIPortableDevicePropVariantCollectionValue(
      REFPROPERTYKEY key, IPortableDevicePropVariantCollection** v) override {
    const Value* x = Find(key, VT_UNKNOWN);
    if (!x || !x->object) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    x->object->AddRef();
    *v = static_cast<IPortableDevicePropVariantCollection*>(x->object);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIPortableDeviceKeyCollectionValue(REFPROPERTYKEY, IPortableDeviceKeyCollection*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIPortableDeviceKeyCollectionValue(REFPROPERTYKEY, IPortableDeviceKeyCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIPortableDeviceValuesCollectionValue(REFPROPERTYKEY, IPortableDeviceValuesCollection*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIPortableDeviceValuesCollectionValue(REFPROPERTYKEY, IPortableDeviceValuesCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveValue(REFPROPERTYKEY) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyValuesFromPropertyStore(IPropertyStore*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyValuesToPropertyStore(IPropertyStore*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override {
    for (auto& [key, v] : values_) {
      if (v.object) v.object->Release();
    }
    values_.clear();
    return S_OK;
  }

  // For the driver, which reads what the link set.
  const Value* Find(const PROPERTYKEY& key, VARTYPE type) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second.type == type ? &it->second : nullptr;
  }

 private:
  Value& Put(const PROPERTYKEY& key, VARTYPE type) {
    Value& v = values_[key];
    if (v.object) v.object->Release();
    v = Value{};
    v.type = type;
    return v;
  }

  std::map<PROPERTYKEY, Value, KeyLess> values_;
};

HRESULT HresultOf(int32_t rc, bool gone) {
  if (rc == brelm::kOk) return S_OK;
  return gone ? HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) : HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT);
}

}  // namespace

// The MTP driver of one open device: the containers go through a USB link
// to the camera, whose session the driver opens and keeps.
struct FakeWpd::Driver {
  explicit Driver(UsbCameraDevice* camera) {
    brelm::UsbLinkOptions options;
    options.transferSize = 4096;
    options.eventWait = brelm::usb::Millis(1);
    options.eventThread = false;  // the fake driver reads events when told to
    link = std::make_unique<brelm::UsbLink>(camera->Pipe(), options);
    brelm::LinkCommand open;
    open.code = ptpcore::op::kOpenSession;
    open.params[0] = 1;
    open.paramCount = 1;
    brelm::LinkReply reply;
    link->Transact(open, nullptr, 0, &reply);
  }

  // Runs one transaction; the outcome as a response or a failure.
  HRESULT Run(brelm::LinkCommand c, std::vector<uint8_t>* in, brelm::LinkReply* reply) {
    c.transactionId = ++tid;
    c.sessionId = 1;
    int32_t rc = link->Transact(c, in ? in->data() : nullptr, in ? in->size() : 0, reply);
    if (in) in->resize(std::min(reply->stored, in->size()));
    gone = gone || (rc != brelm::kOk && Run0Fails());
    return HresultOf(rc, gone);
  }

  // Whether the device answers at all any more.
  bool Run0Fails() {
    brelm::LinkCommand probe;
    probe.code = ptpcore::op::kGetStorageIDs;
    probe.transactionId = ++tid;
    probe.sessionId = 1;
    std::vector<uint8_t> ids(64);
    brelm::LinkReply reply;
    return link->Transact(probe, ids.data(), ids.size(), &reply) != brelm::kOk;
  }

  std::unique_ptr<brelm::UsbLink> link;
  uint32_t tid = 0;  // the session opened with transaction 0
  bool gone = false;
  IPortableDeviceEventCallback* callback = nullptr;
  // The transfer under way.
  std::wstring context;
  bool reading = false;
  brelm::LinkCommand command;
  std::vector<uint8_t> data;  // read: what came; write: what was sent so far
  size_t served = 0;
  uint64_t announced = 0;
  HRESULT failure = S_OK;
  brelm::LinkReply response;  // of the transfer under way
  uint32_t contexts = 0;
};

namespace {

class FakeDevice final : public Counted<IPortableDevice> {
 public:
  ~FakeDevice() override { Drop(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Query(iid, kIidPortableDevice, out);
  }
  HRESULT STDMETHODCALLTYPE Open(LPCWSTR id, IPortableDeviceValues* client) override {
    for (FakeWpdDevice& d : fake->devices) {
      if (d.pnpId != id || !d.camera) continue;
      LPWSTR name = nullptr;
      if (client && SUCCEEDED(client->GetStringValue(kClientName, &name))) {
        fake->record.clientNames.push_back(name);
        CoTaskMemFree(name);
        --liveAllocations;
      }
      fake->driver = std::make_unique<FakeWpd::Driver>(d.camera);
      ++fake->record.opens;
      return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE SendCommand(DWORD, IPortableDeviceValues* in,
                                        IPortableDeviceValues** out) override {
    ++fake->record.sendCommands;
    FakeWpd::Driver* driver = fake->driver.get();
    if (!driver || !in || !out) return E_POINTER;
    if (driver->gone) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    auto* params = static_cast<FakeValues*>(in);
    const Value* category = params->Find(kCommandCategory, VT_CLSID);
    const Value* id = params->Find(kCommandId, VT_UI4);
    if (!category || !IsEqualGUID(category->guid, kMtpExtension) || !id) return E_INVALIDARG;
    auto* results = new FakeValues;
    *out = results;
    HRESULT hr = fake->failNextCommand;
    fake->failNextCommand = S_OK;
    if (SUCCEEDED(hr)) hr = Handle(*driver, DWORD(id->number), *params, results);
    results->SetErrorValue(kCommandResult, hr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Content(IPortableDeviceContent**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Capabilities(IPortableDeviceCapabilities**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++fake->record.closes;
    Drop();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(DWORD, IPortableDeviceEventCallback* cb, IPortableDeviceValues*,
                                   LPWSTR* cookie) override {
    if (!fake->driver || !cb || !cookie) return E_POINTER;
    cb->AddRef();
    fake->driver->callback = cb;
    ++fake->record.advised;
    *cookie = Copy(L"cookie-1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(LPCWSTR cookie) override {
    if (!fake->driver || !fake->driver->callback || std::wstring(cookie) != L"cookie-1") {
      return E_INVALIDARG;
    }
    fake->driver->callback->Release();
    fake->driver->callback = nullptr;
    --fake->record.advised;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPnPDeviceID(LPWSTR*) override { return E_NOTIMPL; }

 private:
  void Drop() {
    if (fake && fake->driver) {
      if (fake->driver->callback) {
        fake->driver->callback->Release();
        --fake->record.advised;
      }
      fake->driver.reset();
    }
  }

  static brelm::LinkCommand CommandOf(const FakeValues& params) {
    brelm::LinkCommand c;
    const Value* code = params.Find(kOperationCode, VT_UI4);
    const Value* list = params.Find(kOperationParams, VT_UNKNOWN);
    if (code) c.code = uint16_t(code->number);
    if (list && list->object) {
      auto* values = static_cast<FakeCollection*>(list->object);
      for (ULONG v : values->values) {
        if (c.paramCount < 5) c.params[c.paramCount++] = v;
      }
    }
    return c;
  }

  static void Respond(const brelm::LinkReply& reply, FakeValues* results) {
    results->SetUnsignedIntegerValue(kResponseCode, reply.code);
    auto* list = new FakeCollection;
    for (uint32_t i = 0; i < reply.paramCount; ++i) list->values.push_back(reply.params[i]);
    results->SetIPortableDevicePropVariantCollectionValue(kResponseParams, list);
    list->Release();
  }

  static HRESULT Handle(FakeWpd::Driver& d, DWORD id, const FakeValues& params,
                        FakeValues* results) {
    const Value* context = params.Find(kTransferContext, VT_LPWSTR);
    bool current = context && !d.context.empty() && context->text == d.context;
    switch (id) {
      case kExecuteWithoutDataPhase: {
        brelm::LinkReply reply;
        HRESULT hr = d.Run(CommandOf(params), nullptr, &reply);
        if (SUCCEEDED(hr)) Respond(reply, results);
        return hr;
      }
      case kExecuteWithDataToRead: {
        Begin(d, true, CommandOf(params));
        d.data.assign(16 << 20, 0);
        d.failure = d.Run(d.command, &d.data, &d.response);
        // A transfer that failed part way is announced with more than came,
        // so the failure meets the reader mid-phase.
        d.announced = SUCCEEDED(d.failure) ? d.response.dataSize : d.data.size() + 1;
        results->SetUnsignedLargeIntegerValue(kTransferTotalSize,
                                              fake->unknownLengths ? 0xFFFFFFFF : d.announced);
        results->SetStringValue(kTransferContext, d.context.c_str());
        return S_OK;
      }
      case kExecuteWithDataToWrite: {
        const Value* total = params.Find(kTransferTotalSize, VT_UI8);
        if (!total) return E_INVALIDARG;
        Begin(d, false, CommandOf(params));
        d.announced = total->number;
        results->SetStringValue(kTransferContext, d.context.c_str());
        results->SetUnsignedIntegerValue(kOptimalTransferSize, 256 * 1024);
        return S_OK;
      }
      case kReadData: {
        const Value* ask = params.Find(kBytesToRead, VT_UI4);
        const Value* buffer = params.Find(kTransferData, VT_VECTOR | VT_UI1);
        if (!current || !d.reading || !ask || !buffer || buffer->bytes.size() < ask->number) {
          return E_INVALIDARG;
        }
        size_t n = std::min<size_t>(ask->number, d.data.size() - d.served);
        if (n == 0 && FAILED(d.failure)) return d.failure;
        results->SetUnsignedIntegerValue(kBytesRead, ULONG(n * fake->inflateBytesRead));
        results->SetBufferValue(kTransferData, d.data.data() + d.served, DWORD(n));
        d.served += n;
        return S_OK;
      }
      case kWriteData: {
        const Value* count = params.Find(kBytesToWrite, VT_UI4);
        const Value* buffer = params.Find(kTransferData, VT_VECTOR | VT_UI1);
        if (!current || d.reading || !count || !buffer || buffer->bytes.size() != count->number ||
            d.data.size() + count->number > d.announced) {
          return E_INVALIDARG;
        }
        d.data.insert(d.data.end(), buffer->bytes.begin(), buffer->bytes.end());
        results->SetUnsignedIntegerValue(kBytesWritten, ULONG(count->number));
        return S_OK;
      }
      case kEndDataTransfer: {
        if (!current) return E_INVALIDARG;
        ++fake->record.endedTransfers;
        d.context.clear();
        if (!d.reading) {
          if (d.data.size() != d.announced) return E_INVALIDARG;
          brelm::LinkCommand c = d.command;
          c.outData = d.data.data();
          c.outSize = d.data.size();
          c.hasOutData = true;
          d.failure = d.Run(c, nullptr, &d.response);
        }
        if (FAILED(d.failure)) return d.failure;
        Respond(d.response, results);
        return S_OK;
      }
      default:
        return E_NOTIMPL;
    }
  }

  static void Begin(FakeWpd::Driver& d, bool reading, const brelm::LinkCommand& c) {
    d.context = L"transfer-" + std::to_wstring(++d.contexts);
    d.reading = reading;
    d.command = c;
    d.data.clear();
    d.served = 0;
    d.failure = S_OK;
    d.response = brelm::LinkReply{};
  }
};

class FakeManager final : public Counted<IPortableDeviceManager> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Query(iid, kIidPortableDeviceManager, out);
  }
  HRESULT STDMETHODCALLTYPE GetDevices(LPWSTR* ids, DWORD* count) override {
    if (!count) return E_POINTER;
    if (!ids) {
      *count = DWORD(fake->devices.size());
      return S_OK;
    }
    DWORD n = std::min<DWORD>(*count, DWORD(fake->devices.size()));
    for (DWORD i = 0; i < n; ++i) ids[i] = Copy(fake->devices[i].pnpId);
    *count = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RefreshDeviceList() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceFriendlyName(LPCWSTR id, WCHAR* name, DWORD* units) override {
    for (const FakeWpdDevice& d : fake->devices) {
      if (d.pnpId != id) continue;
      if (!units || *units < d.name.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
      std::memcpy(name, d.name.c_str(), (d.name.size() + 1) * sizeof(wchar_t));
      *units = DWORD(d.name.size() + 1);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceDescription(LPCWSTR, WCHAR*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceManufacturer(LPCWSTR, WCHAR*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceProperty(LPCWSTR, LPCWSTR, BYTE*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateDevices(LPWSTR*, DWORD*) override { return E_NOTIMPL; }
};

HRESULT WINAPI Initialize(LPVOID, DWORD) {
  ++comDepth;
  return S_OK;
}

void WINAPI Uninitialize() { --comDepth; }

HRESULT WINAPI Create(REFCLSID clsid, LPUNKNOWN, DWORD, REFIID iid, LPVOID* out) {
  IUnknown* object = nullptr;
  if (IsEqualCLSID(clsid, kClsidPortableDeviceManager)) {
    object = static_cast<IPortableDeviceManager*>(new FakeManager);
  } else if (IsEqualCLSID(clsid, kClsidPortableDeviceFtm)) {
    object = static_cast<IPortableDevice*>(new FakeDevice);
  } else if (IsEqualCLSID(clsid, kClsidPortableDeviceValues)) {
    object = static_cast<IPortableDeviceValues*>(new FakeValues);
  } else if (IsEqualCLSID(clsid, kClsidPortableDevicePropVariantCollection)) {
    object = static_cast<IPortableDevicePropVariantCollection*>(new FakeCollection);
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

void WINAPI Free(LPVOID p) {
  if (!p) return;
  --liveAllocations;
  CoTaskMemFree(p);
}

HRESULT WINAPI ClearVariant(PROPVARIANT* v) {
  if (v->vt != VT_UI4 && v->vt != VT_EMPTY) return E_INVALIDARG;  // all the fakes hand out
  v->vt = VT_EMPTY;
  return S_OK;
}

const brelm::win32::WpdComApi kFakeApi = {Initialize, Uninitialize, Create, Free, ClearVariant};

}  // namespace

FakeWpd::FakeWpd() { fake = this; }

FakeWpd::~FakeWpd() {
  driver.reset();
  fake = nullptr;
}

const brelm::win32::WpdComApi& FakeWpd::Api() const { return kFakeApi; }

void FakeWpd::PumpEvents() {
  if (!driver) return;
  Driver* d = driver.get();
  d->link->SetEventHandler([d](const brelm::LinkEvent& e) {
    if (!d->callback) return;
    auto* values = new FakeValues;
    GUID id = kMtpVendorExtendedEvents;
    id.Data1 = uint32_t(e.code) << 16;
    values->SetGuidValue(kEventId, id);
    auto* params = new FakeCollection;
    for (uint32_t i = 0; i < e.paramCount; ++i) params->values.push_back(e.params[i]);
    values->SetIPortableDevicePropVariantCollectionValue(kEventParams, params);
    params->Release();
    d->callback->OnEvent(values);
    values->Release();
  });
  d->link->ReadEvents();
}

void FakeWpd::RaiseForeignEvent() {
  if (!driver || !driver->callback) return;
  auto* values = new FakeValues;
  // An object-added event in the driver's own terms, no PTP code in it.
  values->SetGuidValue(kEventId, GUID{0xa726da95, 0xe207, 0x4b02,
                                      {0x8d, 0x44, 0xbe, 0xf2, 0xe8, 0x6c, 0xbf, 0xfc}});
  driver->callback->OnEvent(values);
  values->Release();
}

long FakeWpd::LiveObjects() const { return liveObjects; }
long FakeWpd::LiveAllocations() const { return liveAllocations; }
long FakeWpd::ComDepth() const { return comDepth; }

}  // namespace usbtest
