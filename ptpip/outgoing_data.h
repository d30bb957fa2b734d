// The responder's data phase to the initiator: Start Data, then the payload in
// Data packets and an End Data, moved the cheapest way the data allows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "channel.h"
#include "data_stream.h"

namespace ptpip {

enum class PieceCheck { kGoOn, kCancel, kFail };
enum class DataOutcome { kSent, kCancelled, kFailed };

// Data in memory goes in one write. Data in a file goes by sendfile, piece by
// piece, and data from elsewhere through buffer; between those pieces
// betweenPieces tells whether to go on, give up the phase (a Cancel is sent)
// or drop the connection.
DataOutcome SendDataPhase(Channel& channel, uint32_t transactionId,
                          virtualcam::DataProducer& data, std::vector<uint8_t>& buffer,
                          const std::function<PieceCheck()>& betweenPieces);

}  // namespace ptpip
