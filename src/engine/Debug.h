#pragma once
// The developer log. Every line is kept in memory (tests read it line by line)
// and echoed to stderr when echo is on. Registered secrets never reach a line:
// they are masked before the line is stored or printed.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace arstage {

enum class LogLevel { Log = 0, Warning = 1, Error = 2 };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Debug {
 public:
  static void Log(std::string_view text);
  static void LogWarning(std::string_view text);
  static void LogError(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Snapshot of every line written since the last Clear().
  static std::vector<LogLine> Lines();
  // The last n lines kept, oldest first; and how many lines were written in all (it only
  // grows), so a reader can tell when there is something new.
  static std::vector<LogLine> Tail(size_t n);
  static uint64_t Written();
  static void Clear();
  static bool Contains(std::string_view text, LogLevel level);
  static bool Contains(std::string_view text);  // any level, substring match
  static size_t Count(std::string_view text);

  // Text that must never appear in the log (API key, cipher key...).
  static void RegisterSecret(std::string secret);
  static void ClearSecrets();

  static void SetEcho(bool echo);
  // Called for every stored line (after masking), e.g. to stream it to a script runner.
  static void SetSink(std::function<void(const LogLine&)> sink);

  // Reflects a line the way a log reader shows it: "[W] text".
  static std::string Format(const LogLine& line);
};

}  // namespace arstage
