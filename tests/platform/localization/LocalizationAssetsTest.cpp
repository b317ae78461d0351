// The shipped term tables: complete, consistent between languages, and shaped the way
// the screens that read them expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "platform/localization/LocalizationTable.h"

using namespace arstage;

namespace {

// The tables are read from the source tree, so the build has to define this macro as a path for
// the tests to compile and find them.
const std::filesystem::path kFolder = std::filesystem::path(ARSTAGE_SOURCE_DIR) / "assets" / "localization";
const char* const kLanguages[] = {"English", "Japanese"};

// A file that cannot be opened gives an empty string, not an error, so callers have to check that
// they got something. Binary mode keeps the bytes exactly as stored.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One key per line; blank lines and lines starting with # are skipped. Duplicates are kept on
// purpose of the caller, which compares the list with a set of itself.
std::vector<std::string> RequiredTerms() {
  std::vector<std::string> keys;
  std::istringstream in(ReadAll(kFolder / "required-terms.txt"));
  for (std::string line; std::getline(in, line);) {
    // A file saved with CRLF line ends would otherwise leave a \r on each key, and no lookup would
    // match.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.empty() || line[0] == '#') continue;
    keys.push_back(line);
  }
  return keys;
}

// Counts matches that do not overlap: "NNNN" is found twice in eight Ns and once in seven. The
// searched text must not be empty, or the position would stop advancing and the loop would not
// end.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// The markers a caller fills in or turns into line breaks; they must survive translation.
std::multiset<std::string> Markers(const std::string& text) {
  // A multiset compares how often each marker occurs but not where, so a translation is free to
  // reorder its markers.
  std::multiset<std::string> out;
  // The search moves on by one character, not past the closing brace, so nested braces are still
  // examined: in "{{0}" the first try sees "{0" and is dropped, the second finds "{0}".
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    std::string inside = text.substr(open + 1, close - open - 1);
    // Only numbered placeholders count; "{}" and "{name}" are treated as ordinary text.
    if (!inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; }))
      out.insert(text.substr(open, close - open + 1));
  }
  // The "\\n" here is a backslash followed by the letter n, as the loaded texts carry it, not a
  // line feed.
  for (const char* token : {"NNNN", "\\n", "YYYY", "MM", "DD"})
    for (size_t i = Count(text, token); i > 0; --i) out.insert(token);
  return out;
}

// A separator at the very end adds no empty last piece: "a_" gives one piece, "a_b" two and "a__b"
// three.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  return out;
}

// The way the date texts of the content lists are written: day, then month text, then year.
std::string DateText(const LocalizationTable& t, const std::string& language, int year, int month, int day) {
  // The month is used as an index after subtracting 1, so it has to lie between 1 and 12.
  static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::string text = t.GetTranslationIn("DATE/FORMAT", language);
  auto replace = [&](const std::string& token, const std::string& by) {
    // The search resumes behind the inserted text, so a replacement that contains its own token
    // cannot loop forever.
    for (size_t pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos + by.size()))
      text.replace(pos, token.size(), by);
  };
  // The order matters, because each step also scans what earlier steps inserted. A format such as
  // "MM DD, YYYY" becomes "MM 5, YYYY", then "Mar 5, YYYY", then "Mar 5, 2019". The day is written
  // without a leading zero.
  replace("DD", std::to_string(day));
  replace("MM", t.GetTranslationIn(std::string("DATE/MONTH/") + months[month - 1], language));
  replace("YYYY", std::to_string(year));
  return text;
}

class LocalizationAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first means the log afterwards holds what this load reported, which the warning
    // test reads.
    Debug::Clear();
    // The result is stored instead of asserted, so a failed load is reported by one test while the
    // others still show their own findings.
    loaded_ = table_.Load(kFolder);
  }
  LocalizationTable table_;
  bool loaded_ = false;
};

}  // namespace

TEST_F(LocalizationAssetsTest, LoadWithoutAnyWarning) {
  EXPECT_TRUE(loaded_);
  for (const auto& line : Debug::Lines()) EXPECT_EQ(line.level, LogLevel::Log) << line.text;
}

TEST_F(LocalizationAssetsTest, OfferEnglishAndJapanese) {
  const auto& languages = table_.GetLanguages();
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].Name, "English");
  EXPECT_EQ(languages[0].Code, "en");
  EXPECT_EQ(languages[1].Name, "Japanese");
  EXPECT_EQ(languages[1].Code, "ja");
  EXPECT_TRUE(languages[0].Enabled && languages[1].Enabled);
  EXPECT_EQ(table_.CurrentLanguage(), "English");
  // Each language is named in its own language on the language screen.
  EXPECT_EQ(table_.GetTranslationIn("LANGUAGES/LANGUAGES", "English"), "English");
  EXPECT_EQ(table_.GetTranslationIn("LANGUAGES/LANGUAGES", "Japanese"), "日本語");
}

TEST_F(LocalizationAssetsTest, EveryTermTheAppUsesExistsInEveryLanguage) {
  const auto required = RequiredTerms();
  ASSERT_FALSE(required.empty()) << "required-terms.txt is missing or empty";
  // A set drops repeats, so a smaller size than the list reveals a key written twice.
  std::set<std::string> unique(required.begin(), required.end());
  EXPECT_EQ(unique.size(), required.size()) << "a key is listed twice in required-terms.txt";
  for (const auto& key : required) {
    EXPECT_FALSE(LocalizationTable::CategoryOf(key).empty()) << key << " is not of the form CATEGORY/NAME";
    for (const char* language : kLanguages) {
      // The optional separates a missing term from an empty text, so the two are reported with
      // different messages.
      auto text = table_.TryGetTranslation(key, language);
      EXPECT_TRUE(text.has_value()) << key << " is missing in " << language;
      if (text) {
        EXPECT_FALSE(text->empty()) << key << " is empty in " << language;
      }
    }
  }
}

TEST_F(LocalizationAssetsTest, TablesHoldTheSameKeysInTheSameOrder) {
  std::vector<std::vector<std::string>> orders;
  for (const char* file : {"en.json", "ja.json"}) {
    // The ordered variant keeps keys as they stand in the file; the ordinary json type sorts them
    // and would hide a difference in order.
    auto json = nlohmann::ordered_json::parse(ReadAll(kFolder / file));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    orders.push_back(keys);
  }
  EXPECT_EQ(orders[0], orders[1]);
  // With both files in the same order, the merged list has to equal either one.
  EXPECT_EQ(table_.GetTermsList(), orders[0]);
}

TEST_F(LocalizationAssetsTest, MarkersMatchBetweenLanguages) {
  for (const auto& key : table_.GetTermsList()) {
    const std::string en = table_.GetTranslationIn(key, "English");
    const std::string ja = table_.GetTranslationIn(key, "Japanese");
    EXPECT_EQ(Markers(en), Markers(ja)) << key << "\n  en: " << en << "\n  ja: " << ja;
    for (const std::string& text : {en, ja}) {
      // Real line feeds would vanish: the popup removes them before it turns \n marks into breaks.
      EXPECT_EQ(text.find_first_of("\n\r\t"), std::string::npos) << key << ": " << text;
      EXPECT_FALSE(text.empty()) << key;
      // Searching backwards from position 0 can only match at the start, so a result of 0 means
      // the text begins with the mark.
      EXPECT_NE(text.rfind("\\n", 0), 0u) << key << " starts with a line break";
      // The size check comes first because size() - 2 would wrap around on a text of one byte.
      EXPECT_FALSE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
          << key << " ends with a line break";
    }
  }
  // The callers put values exactly here.
  for (const char* language : kLanguages) {
    // The browser question must hold its placeholder exactly once; the stamp texts may repeat
    // theirs but not lose it.
    EXPECT_EQ(Count(table_.GetTranslationIn("POPUP/EXTERNAL_BROWSER", language), "{0}"), 1u) << language;
    EXPECT_GE(Count(table_.GetTranslationIn("STAMP/ASK_REWARD_ONCE", language), "NNNN"), 1u) << language;
    EXPECT_GE(Count(table_.GetTranslationIn("STAMP/CONFIRM_REWARD", language), "NNNN"), 1u) << language;
  }
}

TEST_F(LocalizationAssetsTest, PrefecturesCarryTheirIdsInCodeOrder) {
  const auto keys = table_.GetTermsList("REGISTRATION/PREFECTURES");
  ASSERT_EQ(keys.size(), 47u);
  std::map<std::string, int> suffixes;  // the Japanese names end in 都, 道, 府 or 県
  for (size_t row = 0; row < keys.size(); ++row) {
    const auto pieces = Split(keys[row], '_');
    // A key such as "REGISTRATION/PREFECTURES/TOKYO_13" splits into the part up to TOKYO and "13".
    // A second underscore in the name would shift the id out of place.
    ASSERT_EQ(pieces.size(), 2u) << keys[row] << ": the id must be the second and last \"_\" piece";
    // Rows count from 0 and ids from 1, so row 12 has to end in 13.
    EXPECT_EQ(pieces[1], std::to_string(row + 1)) << keys[row];
    for (const char* language : kLanguages) EXPECT_TRUE(table_.TryGetTranslation(keys[row], language)) << keys[row];
    const std::string ja = table_.GetTranslationIn(keys[row], "Japanese");
    ASSERT_GE(ja.size(), 3u);
    // Each of the four endings takes three bytes in UTF-8, so the last three bytes are the last
    // character. The expected counts 1 + 1 + 2 + 43 add up to the 47 rows.
    suffixes[ja.substr(ja.size() - 3)]++;
  }
  EXPECT_EQ(suffixes, (std::map<std::string, int>{{"都", 1}, {"道", 1}, {"府", 2}, {"県", 43}}));

  struct Spot {
    int id;
    const char* en;
    const char* ja;
  };
  // Spot checks tie ids to real names, which catches two rows swapped while their numbers still
  // run in order.
  for (const Spot& s : {Spot{1, "Hokkaido", "北海道"}, Spot{13, "Tokyo", "東京都"}, Spot{26, "Kyoto", "京都府"},
                        Spot{27, "Osaka", "大阪府"}, Spot{47, "Okinawa", "沖縄県"}}) {
    EXPECT_EQ(table_.GetTranslationIn(keys[s.id - 1], "English"), s.en);
    EXPECT_EQ(table_.GetTranslationIn(keys[s.id - 1], "Japanese"), s.ja);
  }
}

TEST_F(LocalizationAssetsTest, DateTermsWriteReadableDates) {
  EXPECT_EQ(DateText(table_, "English", 2019, 3, 5), "Mar 5, 2019");
  EXPECT_EQ(DateText(table_, "Japanese", 2019, 3, 5), "2019年3月5日");
  EXPECT_EQ(DateText(table_, "Japanese", 2020, 12, 31), "2020年12月31日");
  // No month text may bring a token back in that a later step would replace.
  for (const char* language : kLanguages) {
    for (int month = 1; month <= 12; ++month) {
      const std::string text = DateText(table_, language, 2024, month, 1);
      for (const char* token : {"DD", "MM", "YYYY"})
        EXPECT_EQ(text.find(token), std::string::npos) << language << " month " << month << ": " << text;
    }
    EXPECT_EQ(table_.GetTranslationIn("DATE/TIME_FORMAT", language), "HH:mm");
  }
}

TEST_F(LocalizationAssetsTest, PageAddressesAreSecureWebAddresses) {
  const auto keys = table_.GetTermsList("URL");
  EXPECT_FALSE(keys.empty());
  // Characters such as ?, #, % and : are not in the set, so an address with a query, a fragment or
  // a port fails the check.
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-._~/", c);
  };
  for (const auto& key : keys)
    for (const char* language : kLanguages) {
      const std::string url = table_.GetTranslationIn(key, language);
      const std::string scheme = "https://";
      const bool ok = url.size() > scheme.size() && url.compare(0, scheme.size(), scheme) == 0 &&
                      url[scheme.size()] != '/' && std::all_of(url.begin() + scheme.size(), url.end(), plain);
      EXPECT_TRUE(ok) << key << " in " << language << ": " << url;
    }
}
