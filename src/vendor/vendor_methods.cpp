// Slots 24 to 78: each vendor method is its shape's body run with its row.
#include "frame/ptpclass_impl.h"
#include "vendor/vendor_operation_table.h"

namespace ptpclass {

using namespace vendor;

// clang-format off
int32_t CPTPClassImpl::VendorOp9001(uint32_t d, uint32_t v1, uint32_t v2, uint32_t* out1, uint32_t* out2) { return RunNoData(state_, d, op::k9001, {v1, v2}, {out1, out2}); }
int32_t CPTPClassImpl::VendorOp9002(uint32_t d, uint32_t v1, uint32_t v2) { return RunNoData(state_, d, op::k9002, {v1, v2}); }
int32_t CPTPClassImpl::VendorOp9003(uint32_t d) { return RunNoData(state_, d, op::k9003, {}); }
// 27 SendVendorString9006: vendor_string.cpp
int32_t CPTPClassImpl::VendorOp9008(uint32_t d) { return RunNoData(state_, d, op::k9008, {}); }
int32_t CPTPClassImpl::VendorOp9009(uint32_t d) { return RunNoData(state_, d, op::k9009, {}); }
int32_t CPTPClassImpl::VendorOp900A(uint32_t d) { return RunNoData(state_, d, op::k900A, {}); }
int32_t CPTPClassImpl::VendorOp900B(uint32_t d) { return RunNoData(state_, d, op::k900B, {}); }
int32_t CPTPClassImpl::VendorOp900C(uint32_t d) { return RunNoData(state_, d, op::k900C, {}); }
int32_t CPTPClassImpl::VendorOp900D(uint32_t d, uint32_t v) { return RunNoData(state_, d, op::k900D, {v}); }
int32_t CPTPClassImpl::GetVendorData900E(uint32_t d, void* destination20) { return RunBlockRead(state_, d, op::k900E, {}, 0, destination20); }
int32_t CPTPClassImpl::GetVendorData900F(uint32_t d, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k900F, {}, cb); }
int32_t CPTPClassImpl::GetVendorData9010(uint32_t d, uint32_t v, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k9010, {v}, cb); }
int32_t CPTPClassImpl::SendVendorData9011(uint32_t d, uint32_t v, CallerCallbacks* cb) { return RunCallbackSend(state_, d, op::k9011, {v}, cb); }
int32_t CPTPClassImpl::VendorOp9012(uint32_t d, uint32_t* out) { return RunNoData(state_, d, op::k9012, {}, {out}); }
int32_t CPTPClassImpl::GetVendorData9013(uint32_t d, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k9013, {}, cb); }
int32_t CPTPClassImpl::VendorOp9014(uint32_t d) { return RunNoData(state_, d, op::k9014, {}); }
int32_t CPTPClassImpl::VendorOp9015(uint32_t d) { return RunNoData(state_, d, op::k9015, {}); }
int32_t CPTPClassImpl::VendorOp9018(uint32_t d) { return RunNoData(state_, d, op::k9018, {}); }
// 43 WriteObjectChunk: the chunk code
int32_t CPTPClassImpl::VendorOp901A(uint32_t d) { return RunNoData(state_, d, op::k901A, {}); }
// 45 ReadObjectChunk: the chunk code
int32_t CPTPClassImpl::VendorOp901C(uint32_t d, uint32_t v1, uint32_t v2, uint32_t v3) { return RunNoData(state_, d, op::k901C, {v1, v2, v3}); }
int32_t CPTPClassImpl::GetVendorData901D(uint32_t d, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k901D, {}, cb); }
int32_t CPTPClassImpl::VendorOp901E(uint32_t d, uint32_t v, uint32_t* out) { return RunNoData(state_, d, op::k901E, {v}, {out}); }
int32_t CPTPClassImpl::VendorOp901F(uint32_t d, uint32_t v) { return RunNoData(state_, d, op::k901F, {v}); }
int32_t CPTPClassImpl::GetVendorData9020(uint32_t d, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k9020, {}, cb); }
int32_t CPTPClassImpl::GetVendorData9021(uint32_t d, uint32_t v1, uint16_t v2, uint32_t v3, uint32_t v4, CallerCallbacks* cb) { return RunCallbackRead(state_, d, op::k9021, {v1, v2, v3, v4}, cb); }
int32_t CPTPClassImpl::VendorOp9022(uint32_t d) { return RunNoData(state_, d, op::k9022, {}); }
int32_t CPTPClassImpl::VendorOp9023(uint32_t d) { return RunNoData(state_, d, op::k9023, {}); }
int32_t CPTPClassImpl::VendorOp9A01(uint32_t d) { return RunNoData(state_, d, op::k9A01, {}); }
int32_t CPTPClassImpl::VendorOp9A02(uint32_t d) { return RunNoData(state_, d, op::k9A02, {}); }
int32_t CPTPClassImpl::VendorOp9A03(uint32_t d, uint32_t v, uint32_t* out) { return RunNoData(state_, d, op::k9A03, {v}, {out}); }
int32_t CPTPClassImpl::GetVendorData9A04(uint32_t d, uint32_t v, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A04, {v, size}, size, dst); }
int32_t CPTPClassImpl::VendorOp9A05(uint32_t d, uint32_t v1, uint32_t v2, uint32_t v3) { return RunNoData(state_, d, op::k9A05, {v1, v2, v3}); }
int32_t CPTPClassImpl::VendorOp9A06(uint32_t d, uint32_t v) { return RunNoData(state_, d, op::k9A06, {v}); }
int32_t CPTPClassImpl::SendVendorData9A07(uint32_t d, const void* source40) { return RunBlockSend(state_, d, op::k9A07, {}, 0, source40); }
int32_t CPTPClassImpl::GetVendorData9A08(uint32_t d, uint32_t v, void* destination40) { return RunBlockRead(state_, d, op::k9A08, {v}, 0, destination40); }
int32_t CPTPClassImpl::SendVendorData9A09(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A09, {size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A0A(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A0A, {size}, size, dst); }
int32_t CPTPClassImpl::SendVendorData9A0B(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A0B, {size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A0C(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A0C, {size}, size, dst); }
int32_t CPTPClassImpl::VendorOp9A0D(uint32_t d, uint32_t v) { return RunNoData(state_, d, op::k9A0D, {v}); }
int32_t CPTPClassImpl::VendorOp9A0E(uint32_t d, uint32_t* out) { return RunNoData(state_, d, op::k9A0E, {}, {out}); }
int32_t CPTPClassImpl::SendVendorData9A0F(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A0F, {size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A10(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A10, {size}, size, dst); }
int32_t CPTPClassImpl::SendVendorData9A11(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A11, {size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A12(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A12, {size}, size, dst); }
int32_t CPTPClassImpl::SendVendorData9A13(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A13, {size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A14(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A14, {size}, size, dst); }
int32_t CPTPClassImpl::VendorOp9A15(uint32_t d, uint32_t* out) { return RunNoData(state_, d, op::k9A15, {}, {out}); }
int32_t CPTPClassImpl::GetVendorData9A16(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A16, {size}, size, dst); }
int32_t CPTPClassImpl::SendVendorData9A17(uint32_t d, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A17, {size}, size, src); }
int32_t CPTPClassImpl::SendVendorData9A18(uint32_t d, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t size, const void* src) { return RunBlockSend(state_, d, op::k9A18, {v1, v2, v3, size}, size, src); }
int32_t CPTPClassImpl::GetVendorData9A19(uint32_t d, uint32_t size, void* dst) { return RunBlockRead(state_, d, op::k9A19, {size}, size, dst); }
// clang-format on

}  // namespace ptpclass
