// The trace's lines: "<time> <-|-> link N (<camera>) <kind> <name> tid T
// [params 0x...] [data N bytes: hex ... [...]]".
#include "recorded_trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace virtualcam {
namespace {

// Microseconds since 1970 from "2027-01-04T15:25:12.123456Z".
bool ParseTime(const std::string& text, int64_t* us) {
  // sscanf counts only converted fields, so 7 means that every number was found; the closing Z is
  // not part of the count. The fraction is taken as microseconds as it stands, which relies on it
  // being written with six digits.
  int y, mo, d, h, mi, s, frac;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &y, &mo, &d, &h, &mi, &s, &frac) != 7) {
    return false;
  }
  // Days from the civil date (proleptic Gregorian), so no host call is needed.
  y -= mo <= 2;
  // January and February count as the end of the year before, so a leap day is the last day of its
  // year. Subtracting 399 first makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // For 2027-01-04 the year is 2026 by now: era 5, yoe 26, doy 306 + 3 = 309, doe 9490 + 6 - 0 +
  // 309 = 9805, and days 730485 + 9805 - 719468 = 20822.
  const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  *us = ((days * 24 + h) * 60 + mi) * 60 * 1000000ll + s * 1000000ll + frac;
  return true;
}

struct Line {
  int64_t time = 0;
  bool toCamera = false;
  std::string kind;  // command, data, response, event
  uint16_t code = 0;  // the first "(0x....)" of the name
  uint32_t tid = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  bool hasData = false;
  uint64_t dataSize = 0;
  std::vector<uint8_t> data;
};

// False means that the text is no trace line or a malformed one; the line may then be half filled
// and must be dropped.
bool ParseLine(const std::string& text, Line* line) {
  const size_t space = text.find(' ');
  if (space == std::string::npos || !ParseTime(text.substr(0, space), &line->time)) return false;
  if (text.compare(space + 1, 3, "-> ") == 0) {
    line->toCamera = true;
  } else if (text.compare(space + 1, 3, "<- ") != 0) {
    return false;
  }
  // The camera's name may hold anything: the kind is the last one before
  // the transaction id, which comes after the name.
  const size_t tidAt = text.rfind(" tid ");
  if (tidAt == std::string::npos) return false;
  size_t kindAt = std::string::npos;
  for (const char* kind : {"command", "data", "response", "event"}) {
    // The rightmost kind wins: in "(A) data B) command X (0x1001) tid 5" both ") data " and ")
    // command " are found, and the later one makes it a command.
    const size_t at = text.rfind(std::string(") ") + kind + " ", tidAt);
    if (at != std::string::npos && at > space && (kindAt == std::string::npos || at > kindAt)) {
      kindAt = at;
      line->kind = kind;
    }
  }
  if (kindAt == std::string::npos) return false;
  const size_t nameAt = kindAt + 2 + line->kind.size() + 1;
  // The code must stand between the kind and the transaction id, so a "(0x" further on is not
  // taken for it.
  const size_t codeAt = text.find("(0x", nameAt);
  if (codeAt == std::string::npos || codeAt > tidAt) return false;
  line->code = uint16_t(std::strtoul(text.c_str() + codeAt + 3, nullptr, 16));
  std::istringstream rest(text.substr(tidAt + 5));
  std::vector<std::string> words;
  for (std::string w; rest >> w;) words.push_back(w);
  if (words.empty()) return false;
  line->tid = uint32_t(std::strtoul(words[0].c_str(), nullptr, 10));
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "params") {
      // Takes at most five values, the size of params; further ones fall through to the outer
      // loop, which passes over words it does not know.
      while (i + 1 < words.size() && words[i + 1].rfind("0x", 0) == 0 && line->paramCount < 5) {
        line->params[line->paramCount++] = uint32_t(std::strtoul(words[++i].c_str(), nullptr, 16));
      }
    } else if (words[i] == "data" && i + 2 < words.size()) {
      line->hasData = true;
      line->dataSize = std::strtoull(words[i + 1].c_str(), nullptr, 10);
      // Skips "data", the size and "bytes:" to reach the first hex pair. "..." ends the bytes the
      // trace kept, so fewer than dataSize is normal, while more rejects the line.
      for (i += 3; i < words.size() && words[i] != "..."; ++i) {
        if (words[i].size() != 2 || !std::isxdigit(uint8_t(words[i][0])) || !std::isxdigit(uint8_t(words[i][1]))) {
          return false;
        }
        line->data.push_back(uint8_t(std::strtoul(words[i].c_str(), nullptr, 16)));
      }
      if (line->data.size() > line->dataSize) return false;
    }
  }
  return true;
}

}  // namespace

// Builds the session in a local and moves it out at the end, so a failure leaves *session as it
// was.
bool ReadRecordedTrace(const std::string& text, RecordedSession* session, std::string* error) {
  RecordedSession s;
  std::istringstream in(text);
  std::string raw;
  RecordedTransaction* open = nullptr;  // the last command's transaction
  int64_t answeredAt = 0;
  while (std::getline(in, raw)) {
    Line line;
    if (!ParseLine(raw, &line)) continue;
    if (line.kind == "command" && line.toCamera) {
      s.transactions.emplace_back();
      // Adding a transaction may move the earlier ones in memory, so the pointer is taken anew
      // after each addition.
      open = &s.transactions.back();
      open->request.code = line.code;
      open->request.transactionId = line.tid;
      open->request.paramCount = line.paramCount;
      for (uint32_t i = 0; i < 5; ++i) open->request.params[i] = line.params[i];
      // Events are timed from here until the response line moves the mark: with a response at
      // 1,200,000 us, an event at 1,250,000 gets an offset of 50,000.
      answeredAt = line.time;
    } else if (line.kind == "data" && !line.toCamera && open && line.tid == open->request.transactionId) {
      open->hasData = true;
      open->dataSize = line.dataSize;
      open->data = std::move(line.data);
    } else if (line.kind == "response" && open && line.tid == open->request.transactionId) {
      // A link failure names no response code of the camera's.
      if (raw.find("link failure") == std::string::npos) {
        open->answered = true;
        open->response.code = line.code;
        open->response.paramCount = line.paramCount;
        for (uint32_t i = 0; i < 5; ++i) open->response.params[i] = line.params[i];
      }
      // A link failure moves the mark as well, though the transaction stays unanswered.
      answeredAt = line.time;
    } else if (line.kind == "event" && !line.toCamera) {
      RecordedEvent e;
      e.event.code = line.code;
      e.event.transactionId = line.tid;
      // An event keeps three parameters while a line can hold five; the count is cut to match.
      e.event.paramCount = line.paramCount < 3 ? line.paramCount : 3;
      for (uint32_t i = 0; i < 3; ++i) e.event.params[i] = line.params[i];
      e.after = std::chrono::microseconds(line.time - answeredAt);
      (open ? open->events : s.leadingEvents).push_back(e);
    }
  }
  if (s.transactions.empty()) {
    *error = "no recorded transaction in the trace";
    return false;
  }
  *session = std::move(s);
  return true;
}

}  // namespace virtualcam
