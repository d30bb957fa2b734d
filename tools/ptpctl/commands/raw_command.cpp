// raw: one PTP operation by code with parameters, for vendor extensions.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "core/command_context.h"
#include "commands/commands.h"
#include "text/output.h"
#include "text/ptp_names.h"
#include "text/result_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

constexpr uint32_t kMaxSendBytes = 64u << 20;
constexpr uint32_t kMaxReceiveBytes = 256u << 20;

struct RawOptions {
  std::string operation;
  std::vector<std::string> params;
  std::string sendFile;
  bool noData = false;
  std::string outputFile;
  uint32_t maxData = 1u << 20;
};

uint32_t ParseU32(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end || errno || v > 0xFFFFFFFFull || text[0] == '-') {
    throw ToolError(kExitUsage, what + " \"" + text + "\" is not a number from 0 to 0xFFFFFFFF");
  }
  return uint32_t(v);
}

std::string HexDump(const uint8_t* data, size_t size) {
  std::string out;
  char line[96];
  for (size_t at = 0; at < size; at += 16) {
    int n = std::snprintf(line, sizeof line, "%08zX ", at);
    for (size_t i = 0; i < 16; ++i) {
      n += at + i < size ? std::snprintf(line + n, sizeof line - size_t(n), " %02X", data[at + i])
                         : std::snprintf(line + n, sizeof line - size_t(n), "   ");
    }
    out += line;
    out += "  ";
    for (size_t i = 0; i < 16 && at + i < size; ++i) {
      const char c = char(data[at + i]);
      out += c >= 0x20 && c < 0x7F ? c : '.';
    }
    out += '\n';
  }
  return out;
}

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// The operation code, by name or number, once the options are known to agree.
uint16_t CheckedOperation(const RawOptions& options) {
  uint16_t opcode = OperationCode(options.operation);
  if (!opcode) {
    const uint32_t code = ParseU32(options.operation, "operation code");
    if (code == 0 || code > 0xFFFF) throw ToolError(kExitUsage, "an operation code has 16 bits");
    opcode = uint16_t(code);
  }
  if (options.params.size() > 5) throw ToolError(kExitUsage, "a PTP operation takes at most 5 parameters");
  if (!options.sendFile.empty() && options.noData) {
    throw ToolError(kExitUsage, "--send and --no-data exclude each other");
  }
  if (options.maxData > kMaxReceiveBytes) throw ToolError(kExitUsage, "--max-data is at most 256 MiB");
  return opcode;
}

// The bytes of --send, bounded by what a raw send takes.
std::vector<uint8_t> ReadSendFile(const std::string& path) {
  std::vector<uint8_t> outgoing;
  if (path.empty()) return outgoing;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(kExitLocalFile, "cannot open " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || uint64_t(size) > kMaxSendBytes) {
    throw ToolError(kExitLocalFile, path + " is larger than raw sends (64 MiB)");
  }
  in.seekg(0);
  outgoing.resize(size_t(size));
  if (size && !in.read(reinterpret_cast<char*>(outgoing.data()), size)) {
    throw ToolError(kExitLocalFile, "reading " + path + " failed");
  }
  return outgoing;
}

// What came back, bounded by the buffer the camera was given.
struct RawAnswer {
  int32_t result = 0;
  uint16_t code = 0;
  std::string codeName;
  uint32_t params[5] = {};  // aligned copies of the packed record's fields
  const uint8_t* data = nullptr;
  uint32_t dataSize = 0;
};

RawAnswer ReadAnswer(int32_t result, const std::vector<uint8_t>& response, uint32_t received) {
  RawAnswer a;
  a.result = result;
  ptpclass::PtpResponseBlock header{};
  std::memcpy(&header, response.data(), sizeof header);
  std::memcpy(a.params, response.data() + offsetof(ptpclass::PtpResponseBlock, params), sizeof a.params);
  const uint32_t capacity = uint32_t(response.size());
  if (received > capacity) received = capacity;  // never trust a count past the buffer
  a.dataSize = received > ptpclass::kResponseHeaderSize ? received - ptpclass::kResponseHeaderSize : 0;
  a.data = response.data() + ptpclass::kResponseHeaderSize;
  a.code = header.responseCode;
  a.codeName = PtpResponseName(a.code);
  if (a.codeName.empty()) a.codeName = "unknown";
  return a;
}

void PrintAnswer(const RawOptions& options, uint16_t opcode, const RawAnswer& a) {
  const bool written = !options.outputFile.empty() && a.result == 0;
  if (Context().options.json) {
    nlohmann::json params = nlohmann::json::array();
    for (uint32_t p : a.params) params.push_back(p);
    // A failure is the document's "error", as in every command.
    nlohmann::json j = {{"operation", Hex16(opcode)},
                        {"response", {{"code", Hex16(a.code)}, {"name", a.codeName}}},
                        {"params", params}, {"size", a.dataSize}};
    if (written) j["target"] = options.outputFile;
    if (options.outputFile.empty() && a.dataSize <= (1u << 20)) j["data"] = Hex(a.data, a.dataSize);
    PrintJson(j);
    return;
  }
  std::cout << OperationName(opcode) << ": response " << Hex16(a.code) << " (" << a.codeName << ")\n"
            << "params:";
  for (uint32_t p : a.params) std::cout << ' ' << Hex32(p);
  std::cout << "\ndata: " << a.dataSize << " bytes";
  if (written) std::cout << " written to " << options.outputFile;
  std::cout << '\n';
  if (options.outputFile.empty() && a.dataSize) {
    constexpr size_t kShown = 512;
    std::cout << HexDump(a.data, a.dataSize < kShown ? a.dataSize : kShown);
    if (a.dataSize > kShown) std::cout << "... (-o FILE saves all " << a.dataSize << " bytes)\n";
  }
}

void Run(const RawOptions& options) {
  CommandContext& ctx = Context();
  const uint16_t opcode = CheckedOperation(options);
  const std::vector<uint8_t> outgoing = ReadSendFile(options.sendFile);

  ptpclass::PtpCommandBlock header{};
  header.opcode = opcode;
  header.paramCount = uint32_t(options.params.size());
  for (size_t i = 0; i < options.params.size(); ++i) header.params[i] = ParseU32(options.params[i], "parameter");
  header.nextPhase = !options.sendFile.empty() ? ptpclass::kPhaseWrite
                     : options.noData          ? ptpclass::kPhaseNone
                                               : ptpclass::kPhaseRead;
  std::vector<uint8_t> command(ptpclass::kCommandHeaderSize + outgoing.size());
  std::memcpy(command.data(), &header, sizeof header);
  if (!outgoing.empty()) std::memcpy(command.data() + ptpclass::kCommandHeaderSize, outgoing.data(), outgoing.size());
  const uint32_t capacity =
      ptpclass::kResponseHeaderSize + (header.nextPhase == ptpclass::kPhaseRead ? options.maxData : 0);
  std::vector<uint8_t> response(capacity);

  sdk::Session& session = ctx.OpenSession();
  uint32_t received = 0;
  const int32_t r = session.api().SendRawCommand(
      session.device(), reinterpret_cast<ptpclass::PtpCommandBlock*>(command.data()), uint32_t(command.size()),
      reinterpret_cast<ptpclass::PtpResponseBlock*>(response.data()), capacity, &received);
  const RawAnswer answer = ReadAnswer(r, response, received);

  if (!options.outputFile.empty() && r == 0) {
    std::ofstream out(options.outputFile, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(answer.data), answer.dataSize)) {
      throw ToolError(kExitLocalFile, "writing " + options.outputFile + " failed");
    }
  }
  PrintAnswer(options, opcode, answer);
  CheckResult(r, "operation " + Hex16(opcode));
}

}  // namespace

void AddRawCommand(CLI::App& app) {
  auto options = std::make_shared<RawOptions>();
  CLI::App* raw = app.add_subcommand("raw", "Issue one PTP operation by code with parameters, for vendor extensions");
  raw->footer(
      "The operation is a code (0x9003) or a standard name (GetDeviceInfo). By default the camera\n"
      "may answer with data, which is shown as a hex dump (or saved with -o); --send FILE sends a\n"
      "data phase instead, --no-data sends none.\n\n"
      "Examples:\n  ptpctl raw GetDeviceInfo\n  ptpctl raw 0x1005 0x00010001\n  ptpctl raw 0x9003 --no-data\n"
      "  ptpctl raw 0x9011 7 --send block.bin\n  ptpctl --json raw 0x1009 3 -o object.jpg");
  raw->add_option("operation", options->operation, "Operation code (hex 0x..., decimal) or name")->required();
  raw->add_option("params", options->params, "Up to five 32-bit parameters (hex 0x... or decimal)");
  raw->add_option("--send", options->sendFile, "Send this file's bytes as the data phase");
  raw->add_flag("--no-data", options->noData, "The operation has no data phase");
  raw->add_option("--output,-o", options->outputFile, "Save the received data to this file");
  raw->add_option("--max-data", options->maxData, "Largest data phase accepted, in bytes (default: 1 MiB)");
  raw->callback([options] { Run(*options); });
}

}  // namespace ptpctl
