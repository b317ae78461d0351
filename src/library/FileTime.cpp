#include "library/FileTime.h"

#include <chrono>
#include <ctime>

namespace arstage {

namespace {
constexpr std::int64_t kTicksPerSecond = 10000000;
// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t kEpochFrom1601 = 11644473600;

std::int64_t SecondsSince1970(const DateTime& d) { return d.ToSeconds() - DateTime{1970, 1, 1}.ToSeconds(); }

// The zone's offset (local minus UTC, seconds) in force at a UTC instant. Instants far
// outside what the C library handles take the offset of the nearest year it does.
std::int64_t OffsetAtUtc(std::int64_t utcSince1970) {
  const std::int64_t lo = SecondsSince1970(DateTime{1902, 1, 1});
  const std::int64_t hi = SecondsSince1970(DateTime{9999, 1, 1});
  std::time_t t = static_cast<std::time_t>(utcSince1970 < lo ? lo : utcSince1970 > hi ? hi : utcSince1970);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

// The offset that applies to a local wall-clock date.
std::int64_t OffsetAtLocal(const DateTime& d) {
  DateTime c = d;
  if (c.year < 1902) c.year = 1902;
  if (c.year > 9998) c.year = 9998;
  if (c.month == 2 && c.day == 29) c.day = 28;  // a clamped year need not be a leap year
  std::tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  t.tm_isdst = -1;
  const std::time_t utc = std::mktime(&t);
  if (utc == static_cast<std::time_t>(-1)) return 0;
  return OffsetAtUtc(static_cast<std::int64_t>(utc));
}
}  // namespace

std::int64_t FileTime::FromLocal(const DateTime& local) {
  const std::int64_t utc = SecondsSince1970(local) - OffsetAtLocal(local);
  return (utc + kEpochFrom1601) * kTicksPerSecond;
}

DateTime FileTime::ToLocal(std::int64_t fileTime) {
  // Floor division, so that times before 1601 stay on whole seconds too.
  std::int64_t seconds = fileTime / kTicksPerSecond;
  if (fileTime % kTicksPerSecond < 0) --seconds;
  const std::int64_t utc = seconds - kEpochFrom1601;
  const std::int64_t local = utc + OffsetAtUtc(utc);
  return DateTime::FromSeconds(local + DateTime{1970, 1, 1}.ToSeconds());
}

std::int64_t FileTime::Now() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 * 10 + kEpochFrom1601 * kTicksPerSecond;
}

}  // namespace arstage
