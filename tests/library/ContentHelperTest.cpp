/*
 * Checks how byte counts and server dates become display text. The size, parsing and pattern tests
 * call ContentHelper directly, while the date texts that depend on a language run in a fixture
 * that installs a localisation service first. Several checks read the debug log, which keeps its
 * lines from one call to the next, so it is cleared before each malformed date is tried.
 */
#include "library/ContentHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "platform/localization/TableLocalization.h"

using namespace arstage;

namespace {

// The shipped term tables, through the engine's localisation service.
class ContentHelperTest : public ::testing::Test {
 protected:
  // The service has to be in place before the language is chosen. A failed ASSERT here keeps
  // googletest from running the test body with the wrong terms.
  void SetUp() override {
    Debug::Clear();
    engine.services().localization =
        std::make_shared<TableLocalization>(std::filesystem::path(ARSTAGE_SOURCE_DIR) / "assets" / "localization",
                                            std::filesystem::path(engine.persistentDataPath()) / "language.txt");
    ASSERT_TRUE(LocalizationManager::SetCurrentLanguage("English"));
  }
  // googletest builds a new fixture for each test, so a service that one test swaps in does not
  // carry over to the next.
  Engine engine;
};

}  // namespace

// A unit is kept up to and including 1024 and changes just above it, so 1048576 is still 1024 KB.
// Values are rounded to two decimals and trailing zeros dropped: 1034 / 1024 = 1.0098 gives 1.01,
// and 2047 / 1024 = 1.999 gives 2.
TEST(ContentHelperSizes, SizeTextsPickTheirUnitAndTrimDecimals) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},       {512, "512 Bytes"}, {1024, "1024 Bytes"},    {1025, "1 KB"},
      {1536, "1.5 KB"},     {1280, "1.25 KB"},  {1034, "1.01 KB"},       {2047, "2 KB"},
      {1048576, "1024 KB"}, {1048577, "1 MB"},  {1572864, "1.5 MB"},     {1567228, "1.49 MB"},
      {1578497, "1.51 MB"}, {5242880, "5 MB"},  {1073741824, "1024 MB"}, {3000000000LL, "2861.02 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentHelper::GetFileSizeFormat(c.bytes), c.text) << c.bytes;
}

TEST(ContentHelperDates, ParseDateReadsExactlyTheServerPattern) {
  EXPECT_STREQ(ContentHelper::DateFormat, "yyyy-MM-dd HH:mm:ss");
  // A missing date and the all-zero date count as ordinary input: both give MinValue and log
  // nothing.
  EXPECT_EQ(ContentHelper::ParseDate(std::nullopt), DateTime::MinValue());
  EXPECT_EQ(ContentHelper::ParseDate("0000-00-00 00:00:00"), DateTime::MinValue());
  DateTime d = ContentHelper::ParseDate("2024-02-29 23:59:58");
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(d.hour, 23);
  EXPECT_EQ(d.minute, 59);
  EXPECT_EQ(d.second, 58);
  EXPECT_EQ(Debug::Lines().size(), 0u);

  // Fields out of range, such as 30 February or hour 24, are refused rather than rolled over into
  // the next month or day.
  for (const char* bad : {"2024-02-30 10:00:00", "2023-02-29 10:00:00", "2024-13-01 10:00:00", "2024-01-01 24:00:00",
                          "2024-01-01", "2024/01/01 10:00:00", "2024-01-01 10:00", " 2024-01-01 10:00:00",
                          "2024-01-01 10:00:00 ", "2024-01-01T10:00:00", "20x4-01-01 10:00:00", "", "garbage"}) {
    // Without this, the error logged for the previous text would satisfy the log check below.
    Debug::Clear();
    EXPECT_EQ(ContentHelper::ParseDate(bad), DateTime::MinValue()) << bad;
    EXPECT_FALSE(ContentHelper::TryParseDate(bad).has_value()) << bad;
    EXPECT_TRUE(Debug::Contains("is not a date in the form yyyy-MM-dd HH:mm:ss", LogLevel::Error)) << bad;
  }
}

TEST_F(ContentHelperTest, DateTextsFollowTheTermTablesOfTheLanguage) {
  EXPECT_EQ(ContentHelper::GetDateStringFormat(std::nullopt, true), "-");
  EXPECT_EQ(ContentHelper::GetDateStringFormat("0000-00-00 00:00:00", false), "-");
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2024-03-05 09:07:00", false), "Mar 5, 2024");
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2024-03-05 09:07:00", true), "Mar 5, 2024 09:07");
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2031-12-31 23:59:59", true), "Dec 31, 2031 23:59");
  ASSERT_TRUE(LocalizationManager::SetCurrentLanguage("Japanese"));
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2024-03-05 09:07:00", false), "2024年3月5日");
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2024-11-15 18:30:00", true), "2024年11月15日 18:30");
  // The log has not been cleared since SetUp, so this covers the terms looked up in both
  // languages.
  EXPECT_FALSE(Debug::Contains("Missing translation"));

  Debug::Clear();
  // A malformed date shows the same dash as a missing one; the logged error is what tells them
  // apart.
  EXPECT_EQ(ContentHelper::GetDateStringFormat("15/11/2024", true), "-");
  EXPECT_TRUE(Debug::Contains("GetDateStringFormat: \"15/11/2024\" is not a date", LogLevel::Error));
}

TEST_F(ContentHelperTest, DayMonthYearAreReplacedInOrder) {
  // The day goes in first, so a month text holding "DD" is left alone; the year goes in last.
  auto loc = std::make_shared<MemoryLocalization>();
  loc->AddLanguage("Test", "xx");
  loc->SetCurrentLanguage("Test");
  // Traced for 4 July 2025: 4/MM/YYYY (MM), then 4/DDjul/YYYY (DDjul), then 4/DDjul/2025 (DDjul).
  loc->SetTerm("Test", "DATE/FORMAT", "DD/MM/YYYY (MM)");
  loc->SetTerm("Test", "DATE/MONTH/JUL", "DDjul");
  // The quotes and the backslash keep "at" and the last "s" literal; bare, their t and s would be
  // read as specifiers.
  loc->SetTerm("Test", "DATE/TIME_FORMAT", "h:mm tt 'at' ss\\s");
  engine.services().localization = loc;
  EXPECT_EQ(ContentHelper::GetDateStringFormat("2025-07-04 15:05:09", true), "4/DDjul/2025 (DDjul) 3:05 PM at 09s");
}

// Hour 0 is 12 on the twelve-hour clock. The percent sign marks a lone H as a custom pattern, and
// fff gives zeros because the value is set no finer than seconds.
TEST(ContentHelperDates, TimePatternsUseTheServerPlatformsSpecifiers) {
  DateTime d{2024, 1, 7, 0, 5, 3};  // a Sunday, just after midnight
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"HH:mm", "00:05"},
      {"H:m:s", "0:5:3"},
      {"hh:mm tt", "12:05 AM"},
      {"h t", "12 A"},
      {"yyyy/M/d", "2024/1/7"},
      {"yy-MM-dd", "24-01-07"},
      {"ddd, MMM d", "Sun, Jan 7"},
      {"dddd MMMM", "Sunday January"},
      {"HH'h'mm", "00h05"},
      {"\"at\" HH", "at 00"},
      {"%H", "0"},
      {"HH:mm:ss.fff", "00:05:03.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentHelper::FormatDateTime(d, c.pattern), c.text) << c.pattern;
  EXPECT_EQ(ContentHelper::FormatDateTime(DateTime{2024, 6, 1, 13, 0, 0}, "h:mm tt"), "1:00 PM");
}
