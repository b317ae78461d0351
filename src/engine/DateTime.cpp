/*
 * Converts between calendar fields and a count of seconds since year 1, and reads and prints dates
 * as text. Comparisons, added time and file times go through that count. It rests on two inverse
 * day-number functions that start the year in March, so that a leap day falls at the year's end.
 * Parsing lets only real dates through, while the arithmetic assumes fields in range.
 */
#include "engine/DateTime.h"

#include <cstdio>

namespace arstage {

namespace {
bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table; IsValid tests the month before it calls this.
  return m == 2 && Leap(y) ? 29 : d[m - 1];
}
// Counts in 400-year blocks of 146097 days that start on 1 March. For 1970-01-01 the year becomes
// 1969, which is block 4, year 369 of the block, day 306 of the year: 4 * 146097 + 135080 - 719468
// = 0.
std::int64_t EpochDays(int y, int m, int d) {
  // Days since 1970-01-01.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromEpochDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months 10 and 11 counted from March are January and February, which belong to the next
  // calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
const std::int64_t kEpochFromYear1 = -EpochDays(1, 1, 1);  // days from 0001-01-01 to 1970-01-01
}  // namespace

bool DateTime::IsValid(int y, int mo, int d, int h, int mi, int s) {
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= DaysIn(y, mo) && h >= 0 && h < 24 && mi >= 0 &&
         mi < 60 && s >= 0 && s < 60;
}

std::optional<DateTime> DateTime::Parse(const std::string& text) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char sep1, sep2;
  int consumed = 0;
  // %n stores how many characters were read but does not count as a field, hence 5.
  if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%n", &y, &sep1, &mo, &sep2, &d, &consumed) != 5) return std::nullopt;
  if (!((sep1 == '-' && sep2 == '-') || (sep1 == '/' && sep2 == '/'))) return std::nullopt;
  std::string rest = text.substr(consumed);
  if (!rest.empty()) {
    int c2 = 0;
    if (std::sscanf(rest.c_str(), " %2d:%2d:%2d%n", &h, &mi, &s, &c2) != 3) {
      c2 = 0;
      if (std::sscanf(rest.c_str(), " %2d:%2d%n", &h, &mi, &c2) != 2) return std::nullopt;
    }
    // Text left over fails the parse: "10:20:xx" matches the shorter form, which stops before the
    // second colon.
    if (static_cast<size_t>(c2) != rest.size()) return std::nullopt;
  }
  if (!IsValid(y, mo, d, h, mi, s)) return std::nullopt;
  return DateTime{y, mo, d, h, mi, s};
}

DateTime DateTime::ParseOrMin(const std::optional<std::string>& text) {
  if (!text) return MinValue();
  auto p = Parse(*text);
  return p ? *p : MinValue();
}

std::int64_t DateTime::ToSeconds() const {
  std::int64_t days = EpochDays(year, month, day) + kEpochFromYear1;
  return days * 86400 + SecondsOfDay();
}

DateTime DateTime::FromSeconds(std::int64_t t) {
  // Clamps to MinValue(), so subtracting past year 1 stops there.
  if (t < 0) t = 0;
  std::int64_t days = t / 86400, rem = t % 86400;
  DateTime r;
  CivilFromEpochDays(days - kEpochFromYear1, r.year, r.month, r.day);
  r.hour = static_cast<int>(rem / 3600);
  r.minute = static_cast<int>(rem % 3600 / 60);
  r.second = static_cast<int>(rem % 60);
  return r;
}

int DateTime::DayOfWeek() const {
  std::int64_t z = EpochDays(year, month, day);  // 1970-01-01 was a Thursday
  // z % 7 can be negative before 1970, so 7 is added: z = -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  return static_cast<int>(((z % 7) + 7 + 4) % 7);
}

std::int64_t DateTime::ToFileTime() const {
  const std::int64_t from1601 = ToSeconds() - DateTime{1601, 1, 1}.ToSeconds();
  return from1601 * 10000000LL;
}

DateTime DateTime::FromFileTime(std::int64_t ft) {
  // Drops fractions of a second: 15000000 ticks become 1 second.
  return FromSeconds(DateTime{1601, 1, 1}.ToSeconds() + ft / 10000000LL);
}

std::string DateTime::Format(const std::string& p) const {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < p.size();) {
    auto tok = [&](const char* t, int v, const char* fmt) {
      size_t n = std::char_traits<char>::length(t);
      if (p.compare(i, n, t) != 0) return false;
      std::snprintf(buf, sizeof buf, fmt, v);
      out += buf;
      i += n;
      return true;
    };
    // The first token that matches moves i past it; other characters are copied as they are. Case
    // tells MM (month) from mm (minute).
    if (tok("yyyy", year, "%04d") || tok("MM", month, "%02d") || tok("dd", day, "%02d") || tok("HH", hour, "%02d") ||
        tok("mm", minute, "%02d") || tok("ss", second, "%02d"))
      continue;
    out += p[i++];
  }
  return out;
}

}  // namespace arstage
