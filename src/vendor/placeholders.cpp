// Operations not built yet; each line goes when its operation lands.
#include "frame/ptpclass_impl.h"

namespace ptpclass {
namespace {
constexpr int32_t kPlaceholder = kNotLoaded;
}  // namespace

int32_t CPTPClassImpl::VendorOp9001(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) { return kPlaceholder; }  // 24
int32_t CPTPClassImpl::VendorOp9002(uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 25
int32_t CPTPClassImpl::VendorOp9003(uint32_t) { return kPlaceholder; }  // 26
int32_t CPTPClassImpl::SendVendorString9006(uint32_t, const char*, uint32_t*) { return kPlaceholder; }  // 27
int32_t CPTPClassImpl::VendorOp9008(uint32_t) { return kPlaceholder; }  // 28
int32_t CPTPClassImpl::VendorOp9009(uint32_t) { return kPlaceholder; }  // 29
int32_t CPTPClassImpl::VendorOp900A(uint32_t) { return kPlaceholder; }  // 30
int32_t CPTPClassImpl::VendorOp900B(uint32_t) { return kPlaceholder; }  // 31
int32_t CPTPClassImpl::VendorOp900C(uint32_t) { return kPlaceholder; }  // 32
int32_t CPTPClassImpl::VendorOp900D(uint32_t, uint32_t) { return kPlaceholder; }  // 33
int32_t CPTPClassImpl::GetVendorData900E(uint32_t, void*) { return kPlaceholder; }  // 34
int32_t CPTPClassImpl::GetVendorData900F(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 35
int32_t CPTPClassImpl::GetVendorData9010(uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 36
int32_t CPTPClassImpl::SendVendorData9011(uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 37
int32_t CPTPClassImpl::VendorOp9012(uint32_t, uint32_t*) { return kPlaceholder; }  // 38
int32_t CPTPClassImpl::GetVendorData9013(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 39
int32_t CPTPClassImpl::VendorOp9014(uint32_t) { return kPlaceholder; }  // 40
int32_t CPTPClassImpl::VendorOp9015(uint32_t) { return kPlaceholder; }  // 41
int32_t CPTPClassImpl::VendorOp9018(uint32_t) { return kPlaceholder; }  // 42
int32_t CPTPClassImpl::VendorOp901A(uint32_t) { return kPlaceholder; }  // 44
int32_t CPTPClassImpl::VendorOp901C(uint32_t, uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 46
int32_t CPTPClassImpl::GetVendorData901D(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 47
int32_t CPTPClassImpl::VendorOp901E(uint32_t, uint32_t, uint32_t*) { return kPlaceholder; }  // 48
int32_t CPTPClassImpl::VendorOp901F(uint32_t, uint32_t) { return kPlaceholder; }  // 49
int32_t CPTPClassImpl::GetVendorData9020(uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 50
int32_t CPTPClassImpl::GetVendorData9021(uint32_t, uint32_t, uint16_t, uint32_t, uint32_t, CallerCallbacks*) { return kPlaceholder; }  // 51
int32_t CPTPClassImpl::VendorOp9022(uint32_t) { return kPlaceholder; }  // 52
int32_t CPTPClassImpl::VendorOp9023(uint32_t) { return kPlaceholder; }  // 53
int32_t CPTPClassImpl::VendorOp9A01(uint32_t) { return kPlaceholder; }  // 54
int32_t CPTPClassImpl::VendorOp9A02(uint32_t) { return kPlaceholder; }  // 55
int32_t CPTPClassImpl::VendorOp9A03(uint32_t, uint32_t, uint32_t*) { return kPlaceholder; }  // 56
int32_t CPTPClassImpl::GetVendorData9A04(uint32_t, uint32_t, uint32_t, void*) { return kPlaceholder; }  // 57
int32_t CPTPClassImpl::VendorOp9A05(uint32_t, uint32_t, uint32_t, uint32_t) { return kPlaceholder; }  // 58
int32_t CPTPClassImpl::VendorOp9A06(uint32_t, uint32_t) { return kPlaceholder; }  // 59
int32_t CPTPClassImpl::SendVendorData9A07(uint32_t, const void*) { return kPlaceholder; }  // 60
int32_t CPTPClassImpl::GetVendorData9A08(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 61
int32_t CPTPClassImpl::SendVendorData9A09(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 62
int32_t CPTPClassImpl::GetVendorData9A0A(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 63
int32_t CPTPClassImpl::SendVendorData9A0B(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 64
int32_t CPTPClassImpl::GetVendorData9A0C(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 65
int32_t CPTPClassImpl::VendorOp9A0D(uint32_t, uint32_t) { return kPlaceholder; }  // 66
int32_t CPTPClassImpl::VendorOp9A0E(uint32_t, uint32_t*) { return kPlaceholder; }  // 67
int32_t CPTPClassImpl::SendVendorData9A0F(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 68
int32_t CPTPClassImpl::GetVendorData9A10(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 69
int32_t CPTPClassImpl::SendVendorData9A11(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 70
int32_t CPTPClassImpl::GetVendorData9A12(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 71
int32_t CPTPClassImpl::SendVendorData9A13(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 72
int32_t CPTPClassImpl::GetVendorData9A14(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 73
int32_t CPTPClassImpl::VendorOp9A15(uint32_t, uint32_t*) { return kPlaceholder; }  // 74
int32_t CPTPClassImpl::GetVendorData9A16(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 75
int32_t CPTPClassImpl::SendVendorData9A17(uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 76
int32_t CPTPClassImpl::SendVendorData9A18(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const void*) { return kPlaceholder; }  // 77
int32_t CPTPClassImpl::GetVendorData9A19(uint32_t, uint32_t, void*) { return kPlaceholder; }  // 78

}  // namespace ptpclass
