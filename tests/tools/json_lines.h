// ptpctl's --json streams: one document per line, and the events of a kind.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline std::vector<nlohmann::json> Documents(const std::string& out) {
  std::vector<nlohmann::json> docs;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) docs.push_back(nlohmann::json::parse(line));
  }
  return docs;
}

inline std::vector<nlohmann::json> OfKind(const std::vector<nlohmann::json>& docs, const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& d : docs)
    if (d.value("event", "") == kind) out.push_back(d);
  return out;
}
