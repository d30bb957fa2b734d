// How ptpctl prints: readable text for people, one JSON document for scripts.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ptpctl {

// "0 B", "512 B", "1.5 KiB", "3.20 GiB"
std::string HumanSize(uint64_t bytes);
// "2026-12-22 16:52:10" (UTC); "" for 0 (no time), "unreadable" for -1.
std::string FormatTime(int32_t seconds);
// ISO 8601 for JSON ("2026-12-22T16:52:10Z"), or null for 0 and -1.
nlohmann::json TimeJson(int32_t seconds);
// Prints a JSON document on standard output, one line per document.
void PrintJson(const nlohmann::json& document);
bool StandardErrorIsTerminal();
// Text from a camera, made safe for a terminal (see display_text.h): what a
// terminal would act on becomes '?'.
std::string Printable(const std::string& text);
// "ptpctl: MESSAGE" on standard error; messages carry camera names, so they
// are made printable too.
void PrintError(const std::string& message);

}  // namespace ptpctl
