// The few Windows Portable Devices declarations the WPD link needs, which
// MinGW-w64 does not ship: the device manager, the device, the event
// callback, their class ids, and the property keys of the MTP extension
// commands. The values follow the platform's published documentation.
// IPortableDeviceValues and IPortableDevicePropVariantCollection come from
// MinGW-w64's portabledevicetypes.h.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <portabledevicetypes.h>

namespace brelm::win32::wpd {

// Only ever held as pointers; their methods are not called.
struct IPortableDeviceContent;
struct IPortableDeviceCapabilities;

struct IPortableDeviceManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDevices(LPWSTR* ids, DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE RefreshDeviceList() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceFriendlyName(LPCWSTR id, WCHAR* name,
                                                          DWORD* units) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceDescription(LPCWSTR id, WCHAR* text,
                                                         DWORD* units) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceManufacturer(LPCWSTR id, WCHAR* text,
                                                          DWORD* units) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceProperty(LPCWSTR id, LPCWSTR property, BYTE* data,
                                                      DWORD* size, DWORD* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateDevices(LPWSTR* ids, DWORD* count) = 0;
};

struct IPortableDeviceEventCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnEvent(IPortableDeviceValues* parameters) = 0;
};

struct IPortableDevice : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(LPCWSTR id, IPortableDeviceValues* clientInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendCommand(DWORD flags, IPortableDeviceValues* parameters,
                                                IPortableDeviceValues** results) = 0;
  virtual HRESULT STDMETHODCALLTYPE Content(IPortableDeviceContent** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE Capabilities(IPortableDeviceCapabilities** capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(DWORD flags, IPortableDeviceEventCallback* callback,
                                           IPortableDeviceValues* parameters, LPWSTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(LPCWSTR cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPnPDeviceID(LPWSTR* id) = 0;
};

inline constexpr CLSID kClsidPortableDeviceManager = {
    0x0af10cec, 0x2ecd, 0x4b92, {0x95, 0x81, 0x34, 0xf6, 0xae, 0x06, 0x37, 0xf3}};
// The device object that aggregates the free-threaded marshaler: usable from
// whatever apartment the caller's thread is in.
inline constexpr CLSID kClsidPortableDeviceFtm = {
    0xf7c0039a, 0x4762, 0x488a, {0xb4, 0xb3, 0x76, 0x0e, 0xf9, 0xa1, 0xba, 0x9b}};
inline constexpr CLSID kClsidPortableDeviceValues = {
    0x0c15d503, 0xd017, 0x47ce, {0x90, 0x16, 0x7b, 0x3f, 0x97, 0x87, 0x21, 0xcc}};
inline constexpr CLSID kClsidPortableDevicePropVariantCollection = {
    0x08a99e2f, 0x6d6d, 0x4b80, {0xaf, 0x5a, 0xba, 0xf2, 0xbc, 0xbe, 0x4c, 0xb9}};

inline constexpr IID kIidPortableDeviceManager = {
    0xa1567595, 0x4c2f, 0x4574, {0xa6, 0xfa, 0xec, 0xef, 0x91, 0x7b, 0x9a, 0x40}};
inline constexpr IID kIidPortableDevice = {
    0x625e2df8, 0x6392, 0x4cf0, {0x9a, 0xd1, 0x3c, 0xfa, 0x5f, 0x17, 0x77, 0x5c}};
inline constexpr IID kIidPortableDeviceEventCallback = {
    0xa8792a31, 0xf385, 0x493c, {0xa8, 0x93, 0x40, 0xf6, 0x4e, 0xb4, 0x5f, 0x6e}};
inline constexpr IID kIidPortableDeviceValues = {
    0x6848f6f2, 0x3155, 0x4f86, {0xb6, 0xf5, 0x26, 0x3e, 0xee, 0xab, 0x31, 0x43}};
inline constexpr IID kIidPortableDevicePropVariantCollection = {
    0x89b2e422, 0x4f1b, 0x4316, {0xbc, 0xef, 0xa4, 0x4a, 0xfe, 0xa8, 0x3e, 0xb3}};

// The command every SendCommand names: its category and id.
inline constexpr GUID kCommonProperties = {
    0xf0422a9c, 0x5dc8, 0x4440, {0xb5, 0xbd, 0x5d, 0xf2, 0x88, 0x35, 0x65, 0x8a}};
inline constexpr PROPERTYKEY kCommandCategory = {kCommonProperties, 1001};
inline constexpr PROPERTYKEY kCommandId = {kCommonProperties, 1002};
inline constexpr PROPERTYKEY kCommandResult = {kCommonProperties, 1003};  // VT_ERROR

// Who opens the device.
inline constexpr GUID kClientInformation = {
    0x204d9f0c, 0x2292, 0x4080, {0x9f, 0x42, 0x40, 0x66, 0x4e, 0x70, 0xf8, 0x59}};
inline constexpr PROPERTYKEY kClientName = {kClientInformation, 2};
inline constexpr PROPERTYKEY kClientMajorVersion = {kClientInformation, 3};
inline constexpr PROPERTYKEY kClientMinorVersion = {kClientInformation, 4};
inline constexpr PROPERTYKEY kClientRevision = {kClientInformation, 5};

// The MTP extension: commands (pid 11 on) and their parameters (1001 on).
inline constexpr GUID kMtpExtension = {
    0x4d545058, 0x1a2e, 0x4106, {0xa3, 0x57, 0x77, 0x1e, 0x08, 0x19, 0xfc, 0x56}};
inline constexpr DWORD kExecuteWithoutDataPhase = 12;
inline constexpr DWORD kExecuteWithDataToRead = 13;
inline constexpr DWORD kExecuteWithDataToWrite = 14;
inline constexpr DWORD kReadData = 15;
inline constexpr DWORD kWriteData = 16;
inline constexpr DWORD kEndDataTransfer = 17;
inline constexpr PROPERTYKEY kOperationCode = {kMtpExtension, 1001};     // VT_UI4
inline constexpr PROPERTYKEY kOperationParams = {kMtpExtension, 1002};   // collection of VT_UI4
inline constexpr PROPERTYKEY kResponseCode = {kMtpExtension, 1003};      // VT_UI4
inline constexpr PROPERTYKEY kResponseParams = {kMtpExtension, 1004};    // collection of VT_UI4
inline constexpr PROPERTYKEY kTransferContext = {kMtpExtension, 1006};   // VT_LPWSTR
inline constexpr PROPERTYKEY kTransferTotalSize = {kMtpExtension, 1007}; // VT_UI8
inline constexpr PROPERTYKEY kBytesToRead = {kMtpExtension, 1008};       // VT_UI4
inline constexpr PROPERTYKEY kBytesRead = {kMtpExtension, 1009};         // VT_UI4
inline constexpr PROPERTYKEY kBytesToWrite = {kMtpExtension, 1010};      // VT_UI4
inline constexpr PROPERTYKEY kBytesWritten = {kMtpExtension, 1011};      // VT_UI4
inline constexpr PROPERTYKEY kTransferData = {kMtpExtension, 1012};      // VT_VECTOR | VT_UI1
inline constexpr PROPERTYKEY kOptimalTransferSize = {kMtpExtension, 1013};  // VT_UI4
inline constexpr PROPERTYKEY kEventParams = {kMtpExtension, 1015};       // collection of VT_UI4

// An event's id; a PTP event arrives as {CCCC0000-5738-4ff2-8445-be3126691059}
// with its code CCCC in the top half of Data1.
inline constexpr GUID kEventParameters = {
    0x15ab1953, 0xf817, 0x4fef, {0xa9, 0x21, 0x56, 0x76, 0xe8, 0x38, 0xf6, 0xe0}};
inline constexpr PROPERTYKEY kEventId = {kEventParameters, 3};  // VT_CLSID
inline constexpr GUID kMtpVendorExtendedEvents = {
    0x00000000, 0x5738, 0x4ff2, {0x84, 0x45, 0xbe, 0x31, 0x26, 0x69, 0x10, 0x59}};

}  // namespace brelm::win32::wpd
