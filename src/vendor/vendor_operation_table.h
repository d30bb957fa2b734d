// Every vendor operation of slots 24 to 78, in slot order (slots 43 and 45,
// the chunked transfers, live with the chunk code).
#pragma once

#include "vendor/vendor_operation.h"

namespace ptpclass::vendor::op {

using enum HandBack;

// Fixed data capacities.
inline constexpr uint32_t kStringData = 1 + 2 * 260;  // count byte + 260 UTF-16 units
inline constexpr uint32_t kBlock64K = 65536;
inline constexpr uint32_t kBlock901D = 25600;
inline constexpr uint32_t kNone = kPhaseNone;
inline constexpr uint32_t kRead = kPhaseRead;
inline constexpr uint32_t kWrite = kPhaseWrite;

//                                      slot                         opcode  params phase   capacity             min received       hands back
inline constexpr VendorOperation k9001{Slot::kVendorOp9001,         0x9001, 2, kNone,  0,                   0,                 kResponseParams};
inline constexpr VendorOperation k9002{Slot::kVendorOp9002,         0x9002, 2, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9003{Slot::kVendorOp9003,         0x9003, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9006{Slot::kSendVendorString9006, 0x9006, 0, kWrite, kStringData,         0,                 kResponseParams};
inline constexpr VendorOperation k9008{Slot::kVendorOp9008,         0x9008, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9009{Slot::kVendorOp9009,         0x9009, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k900A{Slot::kVendorOp900A,         0x900A, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k900B{Slot::kVendorOp900B,         0x900B, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k900C{Slot::kVendorOp900C,         0x900C, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k900D{Slot::kVendorOp900D,         0x900D, 1, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k900E{Slot::kGetVendorData900E,    0x900E, 0, kRead,  20,                  31,                kWordsOnSuccess};
inline constexpr VendorOperation k900F{Slot::kGetVendorData900F,    0x900F, 0, kRead,  kSessionReadSize,    31,                kRecords16};
inline constexpr VendorOperation k9010{Slot::kGetVendorData9010,    0x9010, 1, kRead,  kBlock64K,           31,                kRawBlock};
inline constexpr VendorOperation k9011{Slot::kSendVendorData9011,   0x9011, 1, kWrite, kBlock64K,           0,                 kSupplied};
inline constexpr VendorOperation k9012{Slot::kVendorOp9012,         0x9012, 0, kNone,  0,                   0,                 kResponseParams};
inline constexpr VendorOperation k9013{Slot::kGetVendorData9013,    0x9013, 0, kRead,  kSessionReadSize,    30,                kRawBlock};
inline constexpr VendorOperation k9014{Slot::kVendorOp9014,         0x9014, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9015{Slot::kVendorOp9015,         0x9015, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9018{Slot::kVendorOp9018,         0x9018, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k901A{Slot::kVendorOp901A,         0x901A, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k901C{Slot::kVendorOp901C,         0x901C, 3, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k901D{Slot::kGetVendorData901D,    0x901D, 0, kRead,  kBlock901D,          kDataEqualsParam1, kRawBlock};
inline constexpr VendorOperation k901E{Slot::kVendorOp901E,         0x901E, 1, kNone,  0,                   0,                 kResponseParamsOnSuccess};
inline constexpr VendorOperation k901F{Slot::kVendorOp901F,         0x901F, 1, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9020{Slot::kGetVendorData9020,    0x9020, 0, kRead,  kSessionReadSize,    34,                kArrayUint16};
inline constexpr VendorOperation k9021{Slot::kGetVendorData9021,    0x9021, 4, kRead,  kSessionReadSize,    30,                kEntries28};
inline constexpr VendorOperation k9022{Slot::kVendorOp9022,         0x9022, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9023{Slot::kVendorOp9023,         0x9023, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A01{Slot::kVendorOp9A01,         0x9A01, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A02{Slot::kVendorOp9A02,         0x9A02, 0, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A03{Slot::kVendorOp9A03,         0x9A03, 1, kNone,  0,                   0,                 kResponseParams};
inline constexpr VendorOperation k9A04{Slot::kGetVendorData9A04,    0x9A04, 2, kRead,  kSizeArgumentOrZero, 31,                kReceivedBytes};
inline constexpr VendorOperation k9A05{Slot::kVendorOp9A05,         0x9A05, 3, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A06{Slot::kVendorOp9A06,         0x9A06, 1, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A07{Slot::kSendVendorData9A07,   0x9A07, 0, kWrite, 40,                  0,                 kNothing};
inline constexpr VendorOperation k9A08{Slot::kGetVendorData9A08,    0x9A08, 1, kRead,  40,                  31,                kReceivedWords};
inline constexpr VendorOperation k9A09{Slot::kSendVendorData9A09,   0x9A09, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A0A{Slot::kGetVendorData9A0A,    0x9A0A, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A0B{Slot::kSendVendorData9A0B,   0x9A0B, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A0C{Slot::kGetVendorData9A0C,    0x9A0C, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A0D{Slot::kVendorOp9A0D,         0x9A0D, 1, kNone,  0,                   0,                 kNothing};
inline constexpr VendorOperation k9A0E{Slot::kVendorOp9A0E,         0x9A0E, 0, kNone,  0,                   0,                 kResponseParams};
inline constexpr VendorOperation k9A0F{Slot::kSendVendorData9A0F,   0x9A0F, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A10{Slot::kGetVendorData9A10,    0x9A10, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A11{Slot::kSendVendorData9A11,   0x9A11, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A12{Slot::kGetVendorData9A12,    0x9A12, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A13{Slot::kSendVendorData9A13,   0x9A13, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A14{Slot::kGetVendorData9A14,    0x9A14, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A15{Slot::kVendorOp9A15,         0x9A15, 0, kNone,  0,                   0,                 kResponseParams};
inline constexpr VendorOperation k9A16{Slot::kGetVendorData9A16,    0x9A16, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};
inline constexpr VendorOperation k9A17{Slot::kSendVendorData9A17,   0x9A17, 1, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A18{Slot::kSendVendorData9A18,   0x9A18, 4, kWrite, kSizeArgument,       0,                 kNothing};
inline constexpr VendorOperation k9A19{Slot::kGetVendorData9A19,    0x9A19, 1, kRead,  kSizeArgument,       31,                kReceivedBytes};

}  // namespace ptpclass::vendor::op
