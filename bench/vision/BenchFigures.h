#pragma once
// How the vision benchmarks report: every figure beside its anchor measured
// in the same run (medians of interleaved rounds), the ratio, and the goal.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace arstage::bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

template <typename Fn>
double Millis(Fn fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Resident memory of this process, bytes.
inline size_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

struct Figures {
  bool missed = false;
  void Header() { std::printf("| work | figure | anchor | ratio | goal | |\n|---|---|---|---|---|---|\n"); }
  // `ratio` = figure / anchor; the goal is met when `met`.
  void Row(const std::string& work, const std::string& figure, const std::string& anchor, double ratio,
           const std::string& goal, bool met) {
    std::printf("| %s | %s | %s | %.2fx | %s | %s |\n", work.c_str(), figure.c_str(), anchor.c_str(), ratio,
                goal.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
    missed = missed || !met;
  }
};

inline std::string Fmt(const char* format, double v) {
  char b[96];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

}  // namespace arstage::bench
