#pragma once
// Reading the content server's date texts and writing dates and file sizes for display.
// Server dates are texts in one fixed pattern; the all-zero text stands for no date.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/DateTime.h"

namespace arstage {

class ContentHelper {
 public:
  static constexpr const char DateFormat[] = "yyyy-MM-dd HH:mm:ss";
  static constexpr const char NoDate[] = "0000-00-00 00:00:00";

  // Null and the all-zero text give the earliest date; otherwise the text read exactly in
  // DateFormat. A text in any other form is logged as an error and gives the earliest date.
  static DateTime ParseDate(const std::optional<std::string>& str);
  // The date of a text exactly in DateFormat, or nullopt (also for null and the all-zero text).
  static std::optional<DateTime> TryParseDate(const std::optional<std::string>& str);

  // "-" for no date; otherwise the term "DATE/FORMAT" with its DD, MM and YYYY filled in
  // (the month as its "DATE/MONTH/..." term), and with hasTime a space and the time in the
  // pattern of "DATE/TIME_FORMAT".
  static std::string GetDateStringFormat(const std::optional<std::string>& datetime, bool hasTime);

  // "512 Bytes", "1.5 KB", "2.25 MB": at most two decimals, no trailing zeros.
  static std::string GetFileSizeFormat(std::int64_t bytes);

  // A date written with a custom date-and-time pattern of the server platform's kind
  // ("HH:mm", "h:mm tt", "yyyy/M/d"), in the invariant culture.
  static std::string FormatDateTime(const DateTime& date, const std::string& pattern);
};

}  // namespace arstage
