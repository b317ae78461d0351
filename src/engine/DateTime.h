#pragma once
// Calendar date and time without a time zone: the content server's clock and the dates it
// sends are local times of the service, compared as they are.
#include <cstdint>
#include <optional>
#include <string>

namespace arstage {

struct DateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;

  static DateTime MinValue() { return {}; }
  // "yyyy-MM-dd HH:mm:ss" (also "yyyy-MM-dd" and "yyyy/MM/dd HH:mm:ss"); nullopt when it is
  // not a real date ("0000-00-00 00:00:00" included).
  static std::optional<DateTime> Parse(const std::string& text);
  // The smallest date for an absent or unusable text.
  static DateTime ParseOrMin(const std::optional<std::string>& text);
  static DateTime FromSeconds(std::int64_t secondsSinceYear1);
  static bool IsValid(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

  std::int64_t ToSeconds() const;  // seconds since 0001-01-01 00:00:00
  DateTime AddSeconds(std::int64_t s) const { return FromSeconds(ToSeconds() + s); }
  DateTime AddDays(int d) const { return AddSeconds(std::int64_t(d) * 86400); }
  DateTime Date() const { return {year, month, day, 0, 0, 0}; }
  int DayOfWeek() const;  // 0 Sunday .. 6 Saturday
  std::int64_t SecondsOfDay() const { return hour * 3600 + minute * 60 + second; }
  // Windows file time: 100 ns ticks since 1601-01-01.
  std::int64_t ToFileTime() const;
  static DateTime FromFileTime(std::int64_t fileTime);

  // A format with the tokens yyyy MM dd HH mm ss ("yyyy-MM-dd HH").
  std::string Format(const std::string& pattern) const;
  std::string ToString() const { return Format("yyyy-MM-dd HH:mm:ss"); }

  auto operator<=>(const DateTime& o) const { return ToSeconds() <=> o.ToSeconds(); }
  bool operator==(const DateTime& o) const { return ToSeconds() == o.ToSeconds(); }
};

}  // namespace arstage
