// A link that writes every container it carries to a trace file, for bug
// reports: PTPCLASS_TRACE=FILE (ptpctl --trace FILE). Without the setting no
// link is wrapped, so tracing costs nothing when it is off. Data phases show
// their first bytes; PTPCLASS_TRACE_DATA=1 writes them whole, so that the
// trace records the camera in full and can be replayed.
#pragma once

#include <memory>
#include <string>

#include "link.h"

namespace brelm {

class TraceFile;

class TracingLink final : public Link {
 public:
  TracingLink(std::unique_ptr<Link> inner, std::shared_ptr<TraceFile> file, std::string camera,
              bool wholeData = false);
  ~TracingLink() override;
  int32_t Transact(const LinkCommand& command, uint8_t* inData, size_t capacity,
                   LinkReply* reply) override;
  void SetEventHandler(std::function<void(const LinkEvent&)> handler) override;

 private:
  std::unique_ptr<Link> inner_;
  std::shared_ptr<TraceFile> file_;
  std::string label_;  // "link 3 (Virtual Camera)"
  size_t shownBytes_;
};

// The link itself, or the link wrapped in a TracingLink when PTPCLASS_TRACE
// names a file that can be opened.
std::unique_ptr<Link> TraceWhenAsked(std::unique_ptr<Link> link, const std::string& camera);

// One line of the trace for the parts of a container (exposed for tests).
std::string TraceLine(const std::string& label, const char* direction, const char* kind,
                      const std::string& name, uint32_t transactionId, const uint32_t* params,
                      uint32_t paramCount, const uint8_t* data, uint64_t dataSize, size_t shown);
std::string PtpOperationName(uint16_t code);
std::string PtpResponseCodeName(uint16_t code);
std::string PtpEventName(uint16_t code);

}  // namespace brelm
