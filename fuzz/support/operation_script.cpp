#include "operation_script.h"

namespace fuzzsupport {
namespace {

constexpr uint16_t kKnownOperations[] = {
    0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B,
    0x100C, 0x100D, 0x100E, 0x100F, 0x1012, 0x1014, 0x1015, 0x1016, 0x1017, 0x101B, 0x9001,
    0x9003, 0x9006, 0x9007, 0x9013, 0x9015, 0x9016, 0x9018, 0x9019, 0x901B, 0x9023, 0x9A01,
    0x9A19};

// Storage ids, handles, property codes and sizes the camera uses, and the
// values around the edges of a u32.
uint32_t Parameter(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return in.ConsumeIntegralInRange<uint32_t>(0, 16);
    case 1: return 0x00010001u + in.ConsumeIntegralInRange<uint32_t>(0, 2) * 0x10000u;
    case 2: return 0xFFFFFFFFu - in.ConsumeIntegralInRange<uint32_t>(0, 2);
    case 3: return 0x5000u + in.ConsumeIntegralInRange<uint32_t>(0, 0x20);
    case 4: return 0xD000u + in.ConsumeIntegralInRange<uint32_t>(0, 0x40);
    case 5: return uint32_t(1) << in.ConsumeIntegralInRange<int>(0, 31);
    default: return in.ConsumeIntegral<uint32_t>();
  }
}

}  // namespace

ScriptedOperation NextOperation(FuzzedDataProvider& in, uint32_t* nextTransactionId) {
  ScriptedOperation op;
  op.code = in.ConsumeBool() ? in.PickValueInArray(kKnownOperations) : in.ConsumeIntegral<uint16_t>();
  op.transactionId = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint32_t>()
                                                                 : (*nextTransactionId)++;
  op.paramCount = in.ConsumeIntegralInRange<uint32_t>(0, 5);
  for (uint32_t i = 0; i < op.paramCount; ++i) op.params[i] = Parameter(in);
  op.hasData = in.ConsumeBool();
  if (op.hasData) op.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
  return op;
}

}  // namespace fuzzsupport
