// How a vendor read hands its received data to the caller's callbacks. Each
// runs the whole onBegin .. onEnd sequence, or calls nothing when the reply
// holds nothing to deliver.
#pragma once

#include <cstdint>

#include "ptpcore/dataset_reader.h"
#include "codec/callback_protocol.h"
#include "codec/string_converter.h"

namespace ptpclass::vendor {

// The data phase as one block.
int32_t DeliverRawBlock(CallbackSequence& sequence, const ptpcore::DatasetReader& data);
// One ItemRecord (tag, 1, 16) per whole 16-byte record; none: 0 and no callback.
int32_t DeliverRecords16(CallbackSequence& sequence, uint16_t opcode, const ptpcore::DatasetReader& data);
// The AUINT16 array at the start of the data as one ItemRecord.
int32_t DeliverArrayUint16(const StringConverter& converter, CallbackSequence& sequence,
                           uint16_t opcode, const ptpcore::DatasetReader& data);
// entryCount 28-byte entries after a skipped word, each as a VendorEntryRecord;
// an entry not wholly received is not delivered.
int32_t DeliverEntries28(CallbackSequence& sequence, uint16_t opcode, uint32_t entryCount,
                         const ptpcore::DatasetReader& data);

}  // namespace ptpclass::vendor
