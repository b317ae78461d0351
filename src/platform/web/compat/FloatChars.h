// Floating-point std::to_chars and std::from_chars (float and double; the plain format,
// shortest round trip) for
// a C++ library without them (Emscripten 3.1.6's libc++ 13): built on the C library's
// printf and strtod, which are exact, with the standard's choice between the fixed and
// the scientific form. Plain C++, so the desktop tests check it against the desktop's own.
#pragma once

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace arstage::compat {

struct CharsResult {
  char* ptr;
  std::errc ec;
};
struct FromCharsResult {
  const char* ptr;
  std::errc ec;
};

namespace detail {

template <typename T>
T ParseC(const char* text) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  if constexpr (std::is_same_v<T, float>)
    return std::strtof(text, nullptr);
  else
    return std::strtod(text, nullptr);
}

// The shortest scientific digits that read back as value: "d.ddde[+-]x" as printf writes it.
template <typename T>
std::string ShortestScientific(T value) {
  char buf[64];
  for (int precision = 0; precision < std::numeric_limits<T>::max_digits10; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, static_cast<double>(value));
    if (ParseC<T>(buf) == value) return buf;
  }
  std::snprintf(buf, sizeof buf, "%.*e", std::numeric_limits<T>::max_digits10 - 1, static_cast<double>(value));
  return buf;
}

}  // namespace detail

template <typename T>
CharsResult ToChars(char* first, char* last, T value) {
  std::string out;
  if (std::isnan(value)) {
    out = std::signbit(value) ? "-nan" : "nan";
  } else if (std::isinf(value)) {
    out = value < 0 ? "-inf" : "inf";
  } else if (value == 0) {
    out = std::signbit(value) ? "-0" : "0";
  } else {
    const std::string sci = detail::ShortestScientific(value);
    // Split "-d.ddde+xx" into sign, digits and exponent.
    const bool negative = sci[0] == '-';
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
      if (sci[i] != '.') digits += sci[i];
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // Scientific as the standard writes it: at least two exponent digits.
    std::string scientific = (negative ? "-" : "") + digits.substr(0, 1);
    if (digits.size() > 1) scientific += "." + digits.substr(1);
    char expText[16];
    std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    scientific += expText;
    // Fixed: the same digits with the point moved, zeros added where needed.
    std::string fixed = negative ? "-" : "";
    const int pointAt = exponent + 1;  // digits before the point
    if (pointAt <= 0) {
      fixed += "0." + std::string(size_t(-pointAt), '0') + digits;
    } else if (size_t(pointAt) >= digits.size()) {
      // A whole number: its exact digits (as long as the shortest ones padded with zeros),
      // the way the standard library writes it.
      char whole[400];
      std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
      fixed = whole;
    } else {
      fixed += digits.substr(0, size_t(pointAt)) + "." + digits.substr(size_t(pointAt));
    }
    out = fixed.size() <= scientific.size() ? fixed : scientific;
  }
  if (out.size() > size_t(last - first)) return {last, std::errc::value_too_large};
  std::memcpy(first, out.data(), out.size());
  return {first + out.size(), std::errc()};
}

// The general format: an optional '-', then digits with an optional point and exponent, or
// inf/infinity/nan; no leading whitespace, '+' or hexadecimal (unlike strtod).
template <typename T>
FromCharsResult FromChars(const char* first, const char* last, T& value) {
  const char* p = first;
  if (p < last && *p == '-') ++p;
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  auto startsWith = [&](const char* word) {
    const size_t n = std::strlen(word);
    if (size_t(last - p) < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (lower(p[i]) != word[i]) return false;
    return true;
  };
  const char* end = p;
  if (startsWith("infinity")) {
    end = p + 8;
  } else if (startsWith("inf")) {
    end = p + 3;
  } else if (startsWith("nan")) {
    end = p + 3;
    if (end < last && *end == '(') {
      const char* q = end + 1;
      while (q < last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q < last && *q == ')') end = q + 1;
    }
  } else {
    const char* q = p;
    bool any = false;
    while (q < last && *q >= '0' && *q <= '9') ++q, any = true;
    if (q < last && *q == '.') {
      ++q;
      while (q < last && *q >= '0' && *q <= '9') ++q, any = true;
    }
    if (!any) return {first, std::errc::invalid_argument};
    end = q;
    if (q < last && (*q == 'e' || *q == 'E')) {
      const char* r = q + 1;
      if (r < last && (*r == '+' || *r == '-')) ++r;
      const char* digitsAt = r;
      while (r < last && *r >= '0' && *r <= '9') ++r;
      if (r > digitsAt) end = r;
    }
  }
  // strtod needs a terminated copy; the player never changes the C locale, whose point is '.'.
  const std::string text(first, end);
  errno = 0;
  const T parsed = detail::ParseC<T>(text.c_str());
  if (errno == ERANGE && (std::isinf(parsed) || parsed == 0)) return {end, std::errc::result_out_of_range};
  value = parsed;
  return {end, std::errc()};
}

}  // namespace arstage::compat
