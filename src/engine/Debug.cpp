/*
 * Holds one process-wide log behind a mutex. Write masks registered secrets, stores the line,
 * counts it and echoes it under the lock, then hands it to the sink outside the lock. Readers get
 * copies or answers computed under the same lock, over the masked lines still kept.
 */
#include "engine/Debug.h"

#include <cstdio>

namespace arstage {
namespace {
struct LogState {
  std::mutex mutex;
  std::vector<LogLine> lines;
  std::vector<std::string> secrets;
  bool echo = false;
  uint64_t written = 0;
  std::function<void(const LogLine&)> sink;
};
// Built on first use, so logging works even from another file's static initialisers.
LogState& State() {
  static LogState state;
  return state;
}
// Keeps memory bounded in long runs: tests and scripts only look at recent lines.
constexpr size_t kMaxLines = 200000;

std::string Mask(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    if (s.empty()) continue;
    size_t pos = 0;
    while ((pos = text.find(s, pos)) != std::string::npos) {
      text.replace(pos, s.size(), "***");
      // Steps past the stars, so a secret made of stars is not found again in its own mask.
      pos += 3;
    }
  }
  return text;
}
}  // namespace

void Debug::Log(std::string_view text) { Write(LogLevel::Log, text); }
void Debug::LogWarning(std::string_view text) { Write(LogLevel::Warning, text); }
void Debug::LogError(std::string_view text) { Write(LogLevel::Error, text); }

void Debug::Write(LogLevel level, std::string_view text) {
  auto& st = State();
  std::function<void(const LogLine&)> sink;
  LogLine line{level, {}};
  {
    std::lock_guard lock(st.mutex);
    line.text = Mask(std::string(text), st.secrets);
    // At 200000 lines the oldest 100000 go at once, so the costly shift of the vector is rare.
    // Written() keeps counting.
    if (st.lines.size() >= kMaxLines) st.lines.erase(st.lines.begin(), st.lines.begin() + kMaxLines / 2);
    st.lines.push_back(line);
    ++st.written;
    if (st.echo) {
      std::string f = Format(line);
      std::fprintf(stderr, "%s\n", f.c_str());
    }
    sink = st.sink;
  }
  // Called without the lock, because the mutex is not recursive and a sink that logs or reads the
  // log would deadlock. The copy stays callable even if SetSink replaces the sink meanwhile.
  if (sink) sink(line);
}

std::vector<LogLine> Debug::Lines() {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  return st.lines;
}

std::vector<LogLine> Debug::Tail(size_t n) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  const size_t from = st.lines.size() > n ? st.lines.size() - n : 0;
  return std::vector<LogLine>(st.lines.begin() + static_cast<std::ptrdiff_t>(from), st.lines.end());
}

uint64_t Debug::Written() {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  return st.written;
}

// Empties the lines only; the written count, the secrets, the echo flag and the sink stay.
void Debug::Clear() {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  // The memory goes too: a long run that clears now and then holds only what came since.
  std::vector<LogLine>().swap(st.lines);
}

bool Debug::Contains(std::string_view text, LogLevel level) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  for (const auto& l : st.lines)
    if (l.level == level && l.text.find(text) != std::string::npos) return true;
  return false;
}

bool Debug::Contains(std::string_view text) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  for (const auto& l : st.lines)
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

// Counts matching lines, not matches: a line that holds the text twice adds one.
size_t Debug::Count(std::string_view text) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  size_t n = 0;
  for (const auto& l : st.lines)
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}

// Masking happens as a line is written, so register a secret before anything that may contain it
// is logged.
void Debug::RegisterSecret(std::string secret) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  if (secret.empty()) return;
  for (const auto& s : st.secrets)
    if (s == secret) return;
  st.secrets.push_back(std::move(secret));
}

void Debug::ClearSecrets() {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  st.secrets.clear();
}

void Debug::SetEcho(bool echo) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  st.echo = echo;
}

void Debug::SetSink(std::function<void(const LogLine&)> sink) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  st.sink = std::move(sink);
}

// Takes no lock, so Write can call it while holding one.
std::string Debug::Format(const LogLine& line) {
  const char* tag = line.level == LogLevel::Error ? "[E] " : line.level == LogLevel::Warning ? "[W] " : "[I] ";
  return tag + line.text;
}

}  // namespace arstage
