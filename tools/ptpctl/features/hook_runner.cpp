/*
 * Splits a hook's command into words and runs it with the facts of one event in its environment.
 * The words are fixed when the Hook is built; Run then combines the caller's environment with
 * HookEnvironment's variables for each event, so event data never enters the argument list.
 */
#include "features/hook_runner.h"

#include <cstring>
#include <ctime>

#include "host/process.h"
#include "host/utc_time.h"
#include "core/tool_error.h"

namespace ptpctl {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: a '' gives {"a", ""}. Quotes do not end a
  // word, so a"b"c is the single word abc.
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) word += line[++i];
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) throw ToolError(kExitUsage, "--hook: a quote is not closed in \"" + line + "\"");
  if (inWord) words.push_back(word);
  if (words.empty()) throw ToolError(kExitUsage, "--hook needs a program to run");
  return words;
}

std::string HookPath(const std::string& path) {
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                          (path.size() > 2 && path[1] == ':' && (path[2] == '/' || path[2] == '\\')));
  return path.empty() || absolute ? path : "./" + path;
}

std::vector<std::string> HookEnvironment(const HookEvent& e) {
  std::string when;
  // Without a capture time both time variables are set but empty. A time of 86400 gives
  // 1970-01-02T00:00:00Z.
  if (e.captureTime > 0) {
    std::tm tm{};
    host::UtcCalendar(e.captureTime, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    when = text;
  }
  return {"PTPCTL_ACTION=" + e.action,
          "PTPCTL_FILE=" + HookPath(e.localPath),
          "PTPCTL_CAMERA_PATH=" + e.cameraPath,
          "PTPCTL_CAMERA=" + e.camera,
          "PTPCTL_SIZE=" + std::to_string(e.size),
          "PTPCTL_CAPTURE_TIME=" + when,
          "PTPCTL_CAPTURE_EPOCH=" + (e.captureTime > 0 ? std::to_string(e.captureTime) : std::string()),
          "PTPCTL_HANDLE=" + std::to_string(e.handle)};
}

int Hook::Run(const HookEvent& event, int* error) const {
  std::vector<std::string> env;
  for (std::string& e : host::Environment()) {
    // Ours replace any that the caller's environment already had.
    if (e.compare(0, 7, "PTPCTL_") != 0) env.push_back(std::move(e));
  }
  for (std::string& v : HookEnvironment(event)) env.push_back(std::move(v));
  return host::RunProgram(argv_, env, error);
}

}  // namespace ptpctl
