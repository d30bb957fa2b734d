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
// With --json a run prints one document on standard output, when it ends:
// PrintJson gives the run's result (its members join what an earlier call
// gave), and a failure adds its "error" member to the same document.
void PrintJson(const nlohmann::json& document);
// Prints the run's document, with error (unless null) as its "error" member.
// Once only; later calls print nothing.
void FinishJson(const nlohmann::json& error);
// For a stream of records (events): one document per line, printed at once.
void StreamJson(const nlohmann::json& document);
bool StandardErrorIsTerminal();
// Text from a camera, made safe for a terminal (see display_text.h): what a
// terminal would act on becomes '?'.
std::string Printable(const std::string& text);
// "ptpctl: MESSAGE" on standard error; messages carry camera names, so they
// are made printable too.
void PrintError(const std::string& message);

}  // namespace ptpctl
