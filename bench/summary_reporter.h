// Prints as the console reporter does and keeps every benchmark's time per
// iteration over its repetitions, so that a program can set its figures beside
// their baselines in the summary that scripts/bench.sh prints at the end.
//
// A summary line (appended to $PTPCLASS_BENCH_SUMMARY when set) holds, tab
// separated: label, median, best, unit, baseline label, baseline median,
// baseline best, and whether lower or higher is better. Anything that measures
// may append lines of that form; bench.sh adds the ratio when it prints them.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace benchsummary {

// What one benchmark did per iteration, over its repetitions.
struct Timing {
  double medianSeconds = 0;
  double bestSeconds = 0;
  bool ok = false;
};

class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      seconds_[run.run_name.str()].push_back(run.real_accumulated_time /
                                             static_cast<double>(run.iterations));
    }
  }
  // The benchmark of that name, or whose name goes on after it with a '/'
  // (options such as "/real_time" or "/min_time:0.100").
  Timing Of(const std::string& name) const {
    auto found = seconds_.find(name);
    if (found == seconds_.end()) {
      found = seconds_.lower_bound(name + "/");
      if (found == seconds_.end() || found->first.compare(0, name.size() + 1, name + "/") != 0) {
        return {};
      }
    }
    std::vector<double> s = found->second;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    const double median = n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    return {median, s.front(), true};
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

// A figure from one benchmark: units of work per iteration, shown either as
// time per unit (microseconds) or as a rate (units per second times scale).
struct Measure {
  std::string label;
  std::string benchmark;
  double unitsPerIteration = 1;
};
enum class Shown { kMicrosecondsPerUnit, kRate };
struct Comparison {
  Measure figure;
  Measure baseline;
  Shown shown = Shown::kMicrosecondsPerUnit;
  std::string unit;          // as printed: "us/transaction", "GB/s"
  double rateScale = 1e-9;   // for kRate: units per second to the printed unit
};

// One summary line, for figures measured outside Google Benchmark's timing.
inline void AppendSummaryLine(const std::string& label, double median, double best,
                              const std::string& unit, const std::string& baselineLabel,
                              double baselineMedian, double baselineBest, bool higherIsBetter) {
  const char* path = std::getenv("PTPCLASS_BENCH_SUMMARY");
  if (path == nullptr || *path == '\0') return;
  FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\t%.4g\t%.4g\t%s\t%s\t%.4g\t%.4g\t%s\n", label.c_str(), median, best,
               unit.c_str(), baselineLabel.c_str(), baselineMedian, baselineBest,
               higherIsBetter ? "higher" : "lower");
  std::fclose(out);
}

inline void AppendSummary(const Reporter& reporter, const std::vector<Comparison>& comparisons) {
  for (const Comparison& c : comparisons) {
    const Timing f = reporter.Of(c.figure.benchmark), b = reporter.Of(c.baseline.benchmark);
    if (!f.ok || !b.ok) continue;
    const bool rate = c.shown == Shown::kRate;
    auto value = [&](double seconds, double units) {
      return rate ? units / seconds * c.rateScale : seconds / units * 1e6;
    };
    AppendSummaryLine(c.figure.label, value(f.medianSeconds, c.figure.unitsPerIteration),
                      value(f.bestSeconds, c.figure.unitsPerIteration), c.unit,
                      c.baseline.label, value(b.medianSeconds, c.baseline.unitsPerIteration),
                      value(b.bestSeconds, c.baseline.unitsPerIteration), rate);
  }
}

// Runs the benchmarks under the reporter, then appends the comparisons.
inline int RunAndSummarise(int argc, char** argv, const std::vector<Comparison>& comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  AppendSummary(reporter, comparisons);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsummary
