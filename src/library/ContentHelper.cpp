/*
 * Turns the server's fixed-form date strings and byte counts into text for display. TryParseDate
 * is the strict parser that the other string-taking date functions go through; ParseDate and
 * GetDateStringFormat add a fallback value and a log line for malformed text. GetDateStringFormat
 * fills a translated template for the date part and hands the time part to FormatDateTime, a small
 * interpreter of date patterns. No state is kept between calls, but the translated output depends
 * on what LocalizationManager returns at that moment.
 */
#include "library/ContentHelper.h"

#include <cmath>
#include <cstdio>

#include "engine/Debug.h"
#include "engine/UI.h"

namespace arstage {

namespace {
const char* const kMonthTerms[12] = {"DATE/MONTH/JAN", "DATE/MONTH/FEB", "DATE/MONTH/MAR", "DATE/MONTH/APR",
                                     "DATE/MONTH/MAY", "DATE/MONTH/JUN", "DATE/MONTH/JUL", "DATE/MONTH/AUG",
                                     "DATE/MONTH/SEP", "DATE/MONTH/OCT", "DATE/MONTH/NOV", "DATE/MONTH/DEC"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
// Indexed by DateTime::DayOfWeek(), so Sunday must stay at 0.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Reads exactly n ASCII digits, so signs and blanks fail. The caller must make sure pos + n lies
// within s; out may hold a partial value after a failure.
bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Width is a minimum: 7 with width 2 gives "07", while 2024 with width 2 stays "2024".
std::string Padded(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// Two decimals at most, rounded half away from zero, trailing zeros dropped. Sizes divided
// by 1024 or 1048576 are exact binary fractions, so the hundredths are exact before rounding.
std::string TwoDecimals(double v) {
  long long hundredths = std::llround(v * 100);
  bool negative = hundredths < 0;
  if (negative) hundredths = -hundredths;
  std::string out = (negative ? "-" : "") + std::to_string(hundredths / 100);
  long long frac = hundredths % 100;
  // 1.5 gives 150 hundredths and prints "1.5"; 1.07 prints "1.07", and 2.0 prints "2" with no
  // point.
  if (frac != 0) {
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
  }
  return out;
}
}  // namespace

std::optional<DateTime> ContentHelper::TryParseDate(const std::optional<std::string>& str) {
  if (!str || *str == NoDate) return std::nullopt;
  const std::string& s = *str;
  // The length test comes first, so the separator tests and the Digits calls below stay inside the
  // string.
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  DateTime d;
  if (!Digits(s, 0, 4, d.year) || !Digits(s, 5, 2, d.month) || !Digits(s, 8, 2, d.day) || !Digits(s, 11, 2, d.hour) ||
      !Digits(s, 14, 2, d.minute) || !Digits(s, 17, 2, d.second))
    return std::nullopt;
  // Digits alone would let a month of 13 through; later code uses month - 1 as an array index.
  if (!DateTime::IsValid(d.year, d.month, d.day, d.hour, d.minute, d.second)) return std::nullopt;
  return d;
}

DateTime ContentHelper::ParseDate(const std::optional<std::string>& str) {
  // A missing date is normal and returns quietly; only malformed text is logged. Both yield
  // MinValue, so callers that must tell them apart need TryParseDate.
  if (!str || *str == NoDate) return DateTime::MinValue();
  if (auto d = TryParseDate(str)) return *d;
  Debug::LogError("ParseDate: \"" + *str + "\" is not a date in the form " + DateFormat);
  return DateTime::MinValue();
}

std::string ContentHelper::GetDateStringFormat(const std::optional<std::string>& datetime, bool hasTime) {
  if (!datetime || *datetime == NoDate) return "-";
  auto d = TryParseDate(datetime);
  if (!d) {
    Debug::LogError("GetDateStringFormat: \"" + *datetime + "\" is not a date in the form " + DateFormat);
    return "-";
  }
  std::string month = LocalizationManager::GetTranslation(kMonthTerms[d->month - 1]);
  std::string text = LocalizationManager::GetTranslation("DATE/FORMAT");
  // The day goes in as digits, and the month name only after DD is done, so letters in a
  // translated month are never taken for the day placeholder.
  text = ReplaceAll(text, "DD", std::to_string(d->day));
  text = ReplaceAll(text, "MM", month);
  text = ReplaceAll(text, "YYYY", std::to_string(d->year));
  if (hasTime) text += " " + FormatDateTime(*d, LocalizationManager::GetTranslation("DATE/TIME_FORMAT"));
  return text;
}

std::string ContentHelper::GetFileSizeFormat(std::int64_t bytes) {
  // Both limits belong to the smaller unit: 1024 gives "1024 Bytes", 1048576 gives "1024 KB", and
  // 1536 gives "1.5 KB".
  if (bytes > 1048576) return TwoDecimals(static_cast<double>(bytes) / 1048576) + " MB";
  if (bytes <= 1024) return std::to_string(bytes) + " Bytes";
  return TwoDecimals(static_cast<double>(bytes) / 1024) + " KB";
}

std::string ContentHelper::FormatDateTime(const DateTime& date, const std::string& p) {
  std::string out;
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (c == '\'' || c == '"') {  // quoted literal
      size_t end = p.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (end == std::string::npos) end = p.size();
      out += p.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == '\\') {  // escaped character
      if (i + 1 < p.size()) out += p[i + 1];
      i += 2;
      continue;
    }
    if (c == '%') {  // marks a lone specifier
      ++i;
      continue;
    }
    // A run of the same letter forms one specifier, and its length selects the form: "d" is the
    // bare day, "dd" is padded, "ddd" the short day name, "dddd" the full one.
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    // Midnight and noon both read 12, and 13 becomes 1.
    int hour12 = date.hour % 12 == 0 ? 12 : date.hour % 12;
    switch (c) {
      case 'y':
        // For 2005, "y" gives "5", "yy" gives "05" and "yyyy" gives "2005".
        out += n <= 2 ? Padded(date.year % 100, static_cast<int>(n)) : Padded(date.year, static_cast<int>(n));
        break;
      case 'M':
        if (n <= 2)
          out += Padded(date.month, static_cast<int>(n));
        else if (n == 3)
          out += std::string(kMonthNames[date.month - 1]).substr(0, 3);
        else
          out += kMonthNames[date.month - 1];
        break;
      case 'd':
        if (n <= 2)
          out += Padded(date.day, static_cast<int>(n));
        else if (n == 3)
          out += std::string(kDayNames[date.DayOfWeek()]).substr(0, 3);
        else
          out += kDayNames[date.DayOfWeek()];
        break;
      case 'H':
        out += Padded(date.hour, n >= 2 ? 2 : 1);
        break;
      case 'h':
        out += Padded(hour12, n >= 2 ? 2 : 1);
        break;
      case 'm':
        out += Padded(date.minute, n >= 2 ? 2 : 1);
        break;
      case 's':
        out += Padded(date.second, n >= 2 ? 2 : 1);
        break;
      case 't':
        out += n >= 2 ? (date.hour < 12 ? "AM" : "PM") : (date.hour < 12 ? "A" : "P");
        break;
      case 'f':
        out += std::string(n, '0');
        break;  // server dates carry no fractions
      case 'F':
        break;
      case 'g':
        out += "A.D.";
        break;
      case 'K':
        break;  // no time zone: the server's dates are its local times
      case 'z':
        out += n == 1 ? "+0" : (n == 2 ? "+00" : "+00:00");
        break;
      default:
        out += std::string(n, c);
        break;  // ':' and '/' are the invariant separators
    }
    i += n;
  }
  return out;
}

}  // namespace arstage
