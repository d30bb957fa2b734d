// The results table walked against its users: its own renderers, ptpctl, the
// transport's names, ptpcore's PTP response names and the docs all give each
// code the table's identifier and words (the wrapper's walk is in tests/sdk).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ptpclass/results.h"
#include "ptpcore/code_names.h"
#include "text/result_names.h"
#include "transport/transport_results.h"

namespace {

using ptpclass::kResultTable;
using ptpclass::ResultEntry;
using ptpclass::ResultKind;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The width is a minimum padded with zeros, never a cut: Hex(0x2001, 8) gives "0x00002001", while
// Hex(0x1000B, 4) still gives all five digits.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A file that cannot be opened yields an empty string and no error, so callers notice a missing
// page only when their comparison or search fails.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The macro must expand to a string literal, because the two parts are joined by literal
// concatenation.
const std::string kDocs = PTPCLASS_SOURCE_DIR "/docs/";

// set::insert returns false in second for a value already present, which is how a duplicate shows
// up.
TEST(ResultsTable, CodesAndIdentifiersAreUnique) {
  std::set<int32_t> codes;
  std::set<std::string> identifiers;
  for (const ResultEntry& e : kResultTable) {
    EXPECT_TRUE(codes.insert(e.code).second) << Hex(uint32_t(e.code), 8);
    EXPECT_TRUE(identifiers.insert(e.identifier).second) << e.identifier;
    // regex_match has to cover the whole identifier. The second alternative exists for upper-case
    // hex digits, as in "ptp_0x201A", which the lower-case class would refuse.
    EXPECT_TRUE(std::regex_match(e.identifier, std::regex("[a-z0-9_]+|ptp_0x[0-9A-F]{4}"))) << e.identifier;
    // Empty words would be found in any text, and the Contains checks of the next test would then
    // prove nothing.
    EXPECT_NE(*e.words, '\0') << e.identifier;
  }
}

TEST(ResultsTable, EveryUserGivesTheTablesIdentifierAndWords) {
  // With an address set, the no-answer sentence names it; clearing it keeps this test independent
  // of those run earlier.
  ptpctl::SetCameraAddress("");
  for (const ResultEntry& e : kResultTable) {
    SCOPED_TRACE(e.identifier);
    if (e.kind == ResultKind::kEventFlag) {
      EXPECT_EQ(ptpclass::FindResult(e.code), nullptr);  // a flag is never taken for a result
      continue;
    }
    // Compares addresses, so the lookup must return the table's own row and not a copy. This works
    // because the loop binds e by reference.
    EXPECT_EQ(ptpclass::FindResult(e.code), &e);
    EXPECT_EQ(ptpclass::ResultName(e.code), e.identifier);
    EXPECT_EQ(ptpctl::ResultIdentifier(e.code), e.identifier);
    EXPECT_TRUE(Contains(ptpclass::ResultMessage(e.code), e.words)) << ptpclass::ResultMessage(e.code);
    EXPECT_TRUE(Contains(ptpctl::DescribeResult(e.code), e.words)) << ptpctl::DescribeResult(e.code);
    EXPECT_EQ(ptpctl::IsToolResult(e.code), e.kind == ResultKind::kCallbackStop);
    if (e.kind == ResultKind::kPtpResponse) {
      // The identifier is derived from the code: 0x2019 must be called "ptp_0x2019".
      EXPECT_EQ(e.identifier, "ptp_" + Hex(uint32_t(e.code), 4));
      EXPECT_EQ(ptpctl::PtpResponseName(uint16_t(e.code)), e.words);
    }
  }
}

// ptpcore keeps the standard's mnemonic of each response for traces; the two
// name the same codes.
TEST(ResultsTable, NamesTheResponsesPtpcoreNames) {
  // Walks the whole 0x2xxx block and not just the table's rows, so a code known to only one of the
  // two sides fails in either direction.
  for (int32_t code = 0x2000; code <= 0x2FFF; ++code) {
    const ResultEntry* e = ptpclass::FindResult(code);
    EXPECT_EQ(e != nullptr, ptpcore::ResponseName(uint16_t(code)) != nullptr) << Hex(uint32_t(code), 4);
    if (e) {
      EXPECT_EQ(e->kind, ResultKind::kPtpResponse);
    }
  }
}

TEST(ResultsTable, TheTransportsNamesAreItsRows) {
  const std::pair<int32_t, const char*> transport[] = {
      {brelm::kNoSuchSession, "transport_no_session"},
      {brelm::kBadArgument, "transport_bad_argument"},
      {brelm::kDataTooLarge, "transport_data_too_large"},
      {brelm::kLinkFailure, "transport_link_failure"},
      {brelm::kNoMemory, "transport_no_memory"},
      {brelm::kNoSuchCamera, "transport_no_such_camera"},
      {brelm::kNotSupported, "transport_not_supported"},
      {brelm::kBufferTooSmall, "transport_buffer_too_small"},
      {brelm::kNothingCaptured, "transport_nothing_captured"},
      {brelm::kFileError, "transport_file_error"},
      {brelm::kCameraBusy, "camera_busy"},
      {brelm::kCameraRefused, "camera_refused"},
      {brelm::kNoAnswer, "no_camera_answers"},
      {brelm::kUsbUnavailable, "usb_unavailable"},
  };
  // The count catches a transport row added to the table but not to this list; the loop below
  // catches the opposite. With codes unique, both together make the lists equal.
  size_t rows = 0;
  for (const ResultEntry& e : kResultTable) rows += e.kind == ResultKind::kTransport;
  EXPECT_EQ(rows, std::size(transport));
  for (const auto& [code, identifier] : transport) {
    const ResultEntry* e = ptpclass::FindResult(code);
    // An ASSERT, because the next lines dereference e.
    ASSERT_NE(e, nullptr) << identifier;
    EXPECT_EQ(e->kind, ResultKind::kTransport);
    // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(e->identifier, identifier);
  }
}

// docs/results.md holds the table as it is here; on a difference the test
// prints the rows to paste.
TEST(ResultsTable, TheDocsTableIsTheTable) {
  // Indexed by the numeric value of ResultKind, so the order must follow the enumerators, and a
  // new kind needs its entry here or the lookup reads past the end.
  const char* kinds[] = {"library", "transport", "PTP response", "stored by a callback", "event flag"};
  std::string expected;
  for (const ResultEntry& e : kResultTable) {
    // Library codes are written in decimal, event flags and callback stops with eight hex digits,
    // the rest with at least four, so a transport code prints as "0x1000B".
    const std::string code = e.kind == ResultKind::kLibrary ? std::to_string(e.code)
                             : e.kind == ResultKind::kEventFlag || e.kind == ResultKind::kCallbackStop
                                 ? Hex(uint32_t(e.code), 8)
                                 : Hex(uint32_t(e.code), 4);
    expected += "| " + code + " | " + kinds[int(e.kind)] + " | `" + e.identifier + "` | " + e.words + " |\n";
  }
  // Only lines that open with a code cell are collected, which leaves out headings and prose. The
  // joined text is compared whole, so the order of rows counts too.
  std::string documented;
  std::istringstream doc(Read(kDocs + "results.md"));
  for (std::string line; std::getline(doc, line);)
    if (std::regex_search(line, std::regex("^\\| (0x[0-9A-F]+|[0-9]+) \\|"))) documented += line + "\n";
  EXPECT_EQ(documented, expected) << "docs/results.md should list:\n" << expected;
}

// The transport's own page lists every transport result, and ptpctl's list of
// error names uses the table's identifiers (beside its own).
TEST(ResultsTable, OtherDocsNameTheTablesCodes) {
  // Sets, so neither the order of rows on the page nor a repeated row matters.
  std::set<int32_t> transportRows, transportDocumented;
  for (const ResultEntry& e : kResultTable)
    if (e.kind == ResultKind::kTransport) transportRows.insert(e.code);
  const std::string transportPage = Read(kDocs + "virtual_camera.md");
  // The leading newline ties the match to the start of a line in the whole-page text. The match
  // stops at the second bar, leaving the next newline for the following row.
  const std::regex row("\\n\\| (0x1[0-9A-F]{4}) \\|");
  // The captured code keeps its 0x prefix, which stoul accepts in base 16.
  for (auto it = std::sregex_iterator(transportPage.begin(), transportPage.end(), row); it != std::sregex_iterator(); ++it)
    transportDocumented.insert(int32_t(std::stoul((*it)[1], nullptr, 16)));
  EXPECT_EQ(transportDocumented, transportRows);

  const std::set<std::string> ptpctlOwn = {"usage", "not_found", "local_file", "failed"};
  std::set<std::string> identifiers;
  for (const ResultEntry& e : kResultTable) identifiers.insert(e.identifier);
  const std::string ptpctlPage = Read(kDocs + "ptpctl.md");
  const size_t start = ptpctlPage.find("| name | meaning |");
  // Must stop here when the heading is gone, since substr throws for a start of npos.
  ASSERT_NE(start, std::string::npos);
  // The table ends at the first blank line. If none follows, the subtraction still leaves a huge
  // count and substr runs to the end of the page.
  const std::string names = ptpctlPage.substr(start, ptpctlPage.find("\n\n", start) - start);
  // Matches in both columns, so a lower-case word in backquotes within a meaning is checked as a
  // name as well.
  const std::regex name("`([a-z0-9_]+)`");
  size_t seen = 0;
  for (auto it = std::sregex_iterator(names.begin(), names.end(), name); it != std::sregex_iterator(); ++it, ++seen) {
    const std::string n = (*it)[1];
    EXPECT_TRUE(identifiers.count(n) || ptpctlOwn.count(n)) << n << " in docs/ptpctl.md is no result identifier";
  }
  // Without this, a change in the page's markup that matched nothing would let the loop pass
  // unnoticed.
  EXPECT_GT(seen, 10u);
}

}  // namespace
