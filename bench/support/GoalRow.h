#pragma once
// One figure of a benchmark that has a goal, printed as the row that scripts/run-bench
// gathers into its table: | work | figure | anchor | ratio | goal | met |
// The anchor is measured in the same run (medians of interleaved rounds) and named in
// its cell with its own figure; ratio = figure / anchor.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace bench {

inline std::string Fmt(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

inline void GoalRow(const std::string& work, const std::string& figure, const std::string& anchor, double ratio,
                    const std::string& goal, bool met) {
  std::printf("| %s | %s | %s | %.2fx | %s | %s |\n", work.c_str(), figure.c_str(), anchor.c_str(), ratio, goal.c_str(),
              met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace bench
