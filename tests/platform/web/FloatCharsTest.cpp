// The web build's floating-point to_chars/from_chars give what the desktop's C++ library
// gives: the same text for every value, the same value and end for every text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/web/compat/FloatChars.h"

namespace arstage {
namespace {

template <typename T>
std::string Ours(T v) {
  // The shortest text of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
  // so 64 leaves room. No terminating NUL is written, so the string is built from buf up to r.ptr.
  char buf[64];
  auto r = compat::ToChars(buf, buf + sizeof buf, v);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

template <typename T>
std::string Library(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

template <typename T>
std::vector<T> Values(unsigned seed) {
  using L = std::numeric_limits<T>;
  std::vector<T> values = {T(0),    -T(0),   T(1),     T(-1),    T(0.1),   T(0.5),    T(100),     T(1e10),
                           T(1e-5), T(123456789), T(1.5e-7), T(3.14159), T(-2.5e21), T(1e15), T(1e16),
                           T(0.001), T(0.0001), T(12345.678), L::min(), L::max(), L::lowest(), L::denorm_min(),
                           L::epsilon(), L::infinity(), -L::infinity()};
  // The standard fixes the sequence mt19937_64 gives for a seed, so the same bit patterns come
  // back on each run and a failing one can be reproduced.
  std::mt19937_64 gen(seed);
  // Every bit pattern is a value (or a NaN, left to its own case).
  for (int i = 0; i < 20000; ++i) {
    T v;
    if constexpr (sizeof(T) == 4) {
      // A float takes the low 32 bits of the draw. The bits go over by memcpy because reading an
      // integer through a float pointer would be undefined.
      const uint32_t bits = uint32_t(gen());
      std::memcpy(&v, &bits, sizeof v);
    } else {
      const uint64_t bits = gen();
      std::memcpy(&v, &bits, sizeof v);
    }
    if (!std::isnan(v)) values.push_back(v);
  }
  // Short decimals, the values the player writes most (coordinates, sizes, times).
  std::uniform_int_distribution<int> small(-100000, 100000);
  // Whole hundredths from -1000 to 1000: a draw of 12345 gives 123.45, rounded to the nearest T.
  for (int i = 0; i < 5000; ++i) values.push_back(T(small(gen)) / T(100));
  return values;
}

template <typename T>
void ExpectSameTextAsLibrary(unsigned seed) {
  // ASSERT_ returns from this function at the first mismatch, so one bad value does not flood the
  // log, and the caller still goes on to its next type.
  for (T v : Values<T>(seed)) {
    const std::string ours = Ours(v), library = Library(v);
    ASSERT_EQ(ours, library) << "value " << double(v);
    // And the text reads back as the same value, by both.
    T back{}, backLibrary{};
    auto r = compat::FromChars(ours.data(), ours.data() + ours.size(), back);
    auto rl = std::from_chars(ours.data(), ours.data() + ours.size(), backLibrary);
    ASSERT_EQ(r.ec, std::errc()) << ours;
    ASSERT_EQ(r.ptr, ours.data() + ours.size()) << ours;
    ASSERT_EQ(rl.ec, std::errc()) << ours;
    ASSERT_TRUE(back == backLibrary || (std::isnan(back) && std::isnan(backLibrary))) << ours;
  }
}

TEST(WebCompatFloatChars, ShortestTextAsTheLibraryWritesIt) {
  ExpectSameTextAsLibrary<float>(1);
  ExpectSameTextAsLibrary<double>(2);
  EXPECT_EQ(Ours(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(WebCompatFloatChars, ReadsWhatTheLibraryReadsAndStopsWhereItStops) {
  const char* texts[] = {"0",      "-0",     "1.5",   ".5",     "5.",      "1e5",     "1E-5",   "1e",    "1e+",
                         "1.5e3x", "12abc",  "-inf",  "INF",    "infinity", "infinit", "nan",    "NaN(1)", "nan(",
                         "1e400",  "-1e400", "1e-400", "",      "-",       ".",       "e5",     "+1",    " 1",
                         "0x10",   "00012",  "1.2.3", "-.5e-2", "123456789012345678901234567890"};
  for (const char* t : texts) {
    const char* end = t + std::strlen(t);
    // -7 marks a value that was not written. No text in the list reads as -7, so a new one must
    // not either.
    double ours = -7, library = -7;
    auto r = compat::FromChars(t, end, ours);
    auto rl = std::from_chars(t, end, library);
    EXPECT_EQ(r.ec, rl.ec) << '"' << t << '"';
    // Ends are compared as offsets into the text. For "1e" both must give 1 and stop at offset 1,
    // since an exponent without digits is not part of the number.
    EXPECT_EQ(r.ptr - t, rl.ptr - t) << '"' << t << '"';
    if (rl.ec == std::errc())
      EXPECT_TRUE(ours == library || (std::isnan(ours) && std::isnan(library))) << '"' << t << '"';
    else
      EXPECT_EQ(ours, -7) << '"' << t << "\" changed the value on failure";
  }
}

TEST(WebCompatFloatChars, ReportsAShortBuffer) {
  // Four characters are too few for the 7 of "3.14159", and the end pointer must then be the
  // buffer's end. "2.5" fits, and the failed call before it must not matter.
  char buf[4];
  auto r = compat::ToChars(buf, buf + sizeof buf, 3.14159);
  EXPECT_EQ(r.ec, std::errc::value_too_large);
  EXPECT_EQ(r.ptr, buf + sizeof buf);
  auto fits = compat::ToChars(buf, buf + sizeof buf, 2.5);
  EXPECT_EQ(fits.ec, std::errc());
  EXPECT_EQ(std::string(buf, fits.ptr), "2.5");
}

}  // namespace
}  // namespace arstage
