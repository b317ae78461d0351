// The localisation service on small tables written by each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "platform/localization/LocalizationTable.h"
#include "platform/localization/TempFolder.h"

using namespace arstage;
using arstage::testing::TempFolder;

namespace {

// English stands first and is therefore the language a fresh load starts in. Japanese leaves out
// "enabled", and the tests can still switch to it, so a missing flag counts as enabled.
constexpr const char* kTwoLanguages = R"({"languages": [
  {"name": "English", "code": "en", "enabled": true},
  {"name": "Japanese", "code": "ja"}
]})";

// Writes a folder with both languages; the Japanese table lacks one term on purpose.
void WriteBasic(const TempFolder& dir) {
  dir.Write("languages.json", kTwoLanguages);
  // In this raw string the two backslashes reach the file as they are, and the JSON parser reduces
  // them to one. The loaded text then holds a backslash and an n, which the first test expects.
  dir.Write("en.json", R"({
    "POPUP/CLOSE": "Close",
    "POPUP/EXTERNAL_BROWSER": "Open “{0}”?\\nIt opens outside the app.",
    "ONLY/ENGLISH": "Only here",
    "LANGUAGES/LANGUAGES": "English"
  })");
  dir.Write("ja.json", R"({
    "POPUP/CLOSE": "閉じる",
    "POPUP/EXTERNAL_BROWSER": "「{0}」を開きますか？\\nアプリの外で開きます。",
    "LANGUAGES/LANGUAGES": "日本語"
  })");
}

// Returns the exact bytes, so the record test can compare the trailing newline too.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The comparison relies on the order of the LogLevel values; a newly inserted level changes what
// these counts include.
size_t CountAtLeast(LogLevel level) {
  size_t n = 0;
  for (const auto& line : Debug::Lines())
    if (line.level >= level) ++n;
  return n;
}

}  // namespace

TEST(LocalizationTableTest, TranslatesInCurrentLanguageAndShowsKeyForMissingTerm) {
  TempFolder dir;
  WriteBasic(dir);
  LocalizationTable table;
  // The log is shared by the whole process, so it is cleared before each step whose messages are
  // checked. Without that, a line from an earlier step could satisfy or spoil a later check.
  Debug::Clear();
  ASSERT_TRUE(table.Load(dir.Path()));
  EXPECT_EQ(CountAtLeast(LogLevel::Warning), 0u);

  EXPECT_EQ(table.CurrentLanguage(), "English");  // first enabled language
  EXPECT_EQ(table.CurrentLanguageCode(), "en");
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "Close");
  // The table's own markers reach the caller untouched: the popup turns them into breaks.
  EXPECT_EQ(table.GetTranslation("POPUP/EXTERNAL_BROWSER"), "Open “{0}”?\\nIt opens outside the app.");

  Debug::Clear();
  // A missing term is shown as its own key, which keeps the gap visible on screen, and the warning
  // names both key and language.
  EXPECT_EQ(table.GetTranslation("POPUP/NOT_THERE"), "POPUP/NOT_THERE");
  EXPECT_TRUE(Debug::Contains("missing term \"POPUP/NOT_THERE\" in English", LogLevel::Warning));

  // Quiet lookups stay quiet.
  Debug::Clear();
  EXPECT_FALSE(table.TryGetTranslation("POPUP/NOT_THERE").has_value());
  EXPECT_FALSE(table.HasTerm("POPUP/NOT_THERE"));
  EXPECT_TRUE(table.HasTerm("POPUP/CLOSE"));
  EXPECT_EQ(CountAtLeast(LogLevel::Warning), 0u);

  // A term that only another language has is still missing here: no silent English.
  ASSERT_TRUE(table.SetCurrentLanguage("Japanese"));
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "閉じる");
  Debug::Clear();
  EXPECT_EQ(table.GetTranslation("ONLY/ENGLISH"), "ONLY/ENGLISH");
  EXPECT_TRUE(Debug::Contains("missing term \"ONLY/ENGLISH\" in Japanese", LogLevel::Warning));

  // Each language can be asked directly, whatever the current one.
  EXPECT_EQ(table.GetTranslationIn("LANGUAGES/LANGUAGES", "English"), "English");
  EXPECT_EQ(table.GetTranslationIn("LANGUAGES/LANGUAGES", "Japanese"), "日本語");
  Debug::Clear();
  // An unknown language also falls back to the key, but with its own message, so the log tells the
  // two causes apart.
  EXPECT_EQ(table.GetTranslationIn("LANGUAGES/LANGUAGES", "Klingon"), "LANGUAGES/LANGUAGES");
  EXPECT_TRUE(Debug::Contains("language \"Klingon\" is not available", LogLevel::Warning));
}

TEST(LocalizationTableTest, ListsTermsOfACategoryInTableOrder) {
  TempFolder dir;
  dir.Write("languages.json", kTwoLanguages);
  // Deliberately not alphabetical, with a subcategory and a look-alike category in between.
  dir.Write("en.json", R"({
    "REGION/NORTH_7": "North",
    "REGION/EAST_2": "East",
    "REGION/SUB/INNER": "Inner",
    "REGIONS/ALL": "All",
    "OTHER/X": "x",
    "REGION/CENTRE_10": "Centre"
  })");
  // Another order and one extra key in the second table: the first table's order rules.
  dir.Write("ja.json", R"({
    "REGION/CENTRE_10": "中央",
    "REGION/EAST_2": "東",
    "REGION/NORTH_7": "北",
    "REGION/WEST_4": "西"
  })");
  LocalizationTable table;
  table.Load(dir.Path());

  // The three direct terms come in the order of en.json, and WEST_4, known only to ja.json, is
  // appended at the end. SUB/INNER is left out because its category is REGION/SUB, not REGION.
  const std::vector<std::string> region = {"REGION/NORTH_7", "REGION/EAST_2", "REGION/CENTRE_10", "REGION/WEST_4"};
  EXPECT_EQ(table.GetTermsList("REGION"), region);
  ASSERT_TRUE(table.SetCurrentLanguage("Japanese"));
  EXPECT_EQ(table.GetTermsList("REGION"), region) << "the order must not follow the current language";
  EXPECT_EQ(table.GetTermsList("REGION/SUB"), std::vector<std::string>{"REGION/SUB/INNER"});
  // A category has to match as a whole; "REG" is only the beginning of one and finds nothing.
  EXPECT_TRUE(table.GetTermsList("REG").empty());
  EXPECT_TRUE(table.GetTermsList("NOWHERE").empty());
  // Categories are listed by first appearance, so REGION keeps its place although CENTRE_10 comes
  // after OTHER in the file.
  EXPECT_EQ(table.GetCategories(), (std::vector<std::string>{"REGION", "REGION/SUB", "REGIONS", "OTHER"}));
  // Six keys from the English table plus the one that only the Japanese table adds.
  EXPECT_EQ(table.GetTermsList().size(), 7u);
}

TEST(LocalizationTableTest, SplitsKeysIntoCategoryAndName) {
  struct Case {
    const char* key;
    const char* category;
    const char* name;
  };
  // The cut is made at the last slash, so a category may contain slashes itself. A key without a
  // slash is all name.
  const Case cases[] = {
      {"SHARED/LABEL/PUBLISHER", "SHARED/LABEL", "PUBLISHER"},
      {"ERROR/TIME_OUT", "ERROR", "TIME_OUT"},
      {"REGISTRATION/PREFECTURES/TOKYO_13", "REGISTRATION/PREFECTURES", "TOKYO_13"},
      {"NOSLASH", "", "NOSLASH"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalizationTable::CategoryOf(c.key), c.category) << c.key;
    EXPECT_EQ(LocalizationTable::NameOf(c.key), c.name) << c.key;
  }
}

TEST(LocalizationTableTest, SwitchesLanguageAndTellsListenersOnlyOnChange) {
  TempFolder dir;
  WriteBasic(dir);
  // This replaces the list WriteBasic wrote, and it has to happen before Load. French gets a
  // proper table below, so that its refusal can only come from the disabled flag.
  dir.Write("languages.json", R"({"languages": [
    {"name": "English", "code": "en"}, {"name": "Japanese", "code": "ja"},
    {"name": "French", "code": "fr", "enabled": false}]})");
  dir.Write("fr.json", R"({"POPUP/CLOSE": "Fermer"})");
  LocalizationTable table;
  table.Load(dir.Path());

  int calls = 0;
  std::string seen;
  // The listener asks the table for a text while it is being notified, so the new language must
  // already be in force when listeners run. A notification sent too early would leave the old
  // "Close" in seen.
  table.AddLanguageChangedListener([&] {
    ++calls;
    seen = table.GetTranslation("POPUP/CLOSE");  // a label refreshing itself
  });

  EXPECT_TRUE(table.SetCurrentLanguage("Japanese"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "閉じる");
  EXPECT_EQ(table.CurrentLanguageCode(), "ja");

  // True means the requested language is in force, not that something changed; the unchanged
  // counter shows that no listener was called.
  EXPECT_TRUE(table.SetCurrentLanguage("Japanese"));  // already current
  EXPECT_EQ(calls, 1);

  Debug::Clear();
  EXPECT_FALSE(table.SetCurrentLanguage("Klingon"));
  EXPECT_TRUE(Debug::Contains("language \"Klingon\" is not available", LogLevel::Warning));
  EXPECT_FALSE(table.SetCurrentLanguage("French"));
  EXPECT_TRUE(Debug::Contains("language \"French\" is disabled", LogLevel::Warning));
  EXPECT_FALSE(table.SetCurrentLanguage("japanese")) << "names are matched exactly";
  EXPECT_EQ(table.CurrentLanguage(), "Japanese");
  // The three refused requests above left both the language and the counter as they were.
  EXPECT_EQ(calls, 1);

  EXPECT_TRUE(table.SetCurrentLanguageByCode("en"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, "Close");
  // Selecting by code obeys the same enabled flag as selecting by name.
  EXPECT_FALSE(table.SetCurrentLanguageByCode("fr"));

  // The default lists only enabled languages; passing false adds the disabled French.
  EXPECT_EQ(table.GetAllLanguages(), (std::vector<std::string>{"English", "Japanese"}));
  EXPECT_EQ(table.GetAllLanguages(false), (std::vector<std::string>{"English", "Japanese", "French"}));
  EXPECT_EQ(table.GetAllLanguagesCode(), (std::vector<std::string>{"en", "ja"}));
  ASSERT_EQ(table.GetEnabledLanguages().size(), 2u);
  EXPECT_EQ(table.GetLanguages().size(), 3u);
}

TEST(LocalizationTableTest, ListenersMayChangeTheListWhileBeingCalled) {
  TempFolder dir;
  WriteBasic(dir);
  LocalizationTable table;
  table.Load(dir.Path());

  std::vector<std::string> order;
  // Both ids are declared up front and captured by reference, because the first listener needs ids
  // that exist only after the registrations return.
  LocalizationTable::ListenerId second = 0, self = 0;
  self = table.AddLanguageChangedListener([&] {
    order.push_back("first");
    table.RemoveLanguageChangedListener(second);  // removed before its turn: not called
    table.RemoveLanguageChangedListener(self);    // removing itself while running
  });
  second = table.AddLanguageChangedListener([&] { order.push_back("second"); });
  // A listener that throws must neither stop the ones after it nor let the exception escape from
  // SetCurrentLanguage; it ends up as an error in the log.
  table.AddLanguageChangedListener([&] { throw std::runtime_error("label gone"); });
  table.AddLanguageChangedListener([&] { order.push_back("last"); });

  Debug::Clear();
  table.SetCurrentLanguage("Japanese");
  // The first listener removes the second before its turn, the third throws, and the fourth still
  // runs.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
  EXPECT_TRUE(Debug::Contains("listener failed: label gone", LogLevel::Error));

  order.clear();
  table.SetCurrentLanguage("English");
  // On the second switch the first two are gone and the third throws again without adding
  // anything, so just "last" remains.
  EXPECT_EQ(order, std::vector<std::string>{"last"});
}

TEST(LocalizationTableTest, BadTablesAreReportedAndTheRestKeepsWorking) {
  struct Case {
    const char* name;
    const char* languages;  // nullptr: file absent
    const char* en;         // nullptr: file absent
    const char* error;      // expected in an error or warning line
    const char* close;      // what "POPUP/CLOSE" shows in English afterwards
  };
  // Cases using this table put the fault in the language list, which shows that a good table is no
  // help without a usable list.
  const char* good = R"({"POPUP/CLOSE": "Close"})";
  // The last column tells how far a fault reaches. A fault in the file as a whole leaves English
  // without texts, so the key is shown; a fault in one entry costs that entry alone and "Close"
  // still appears. With a repeated key the later value wins over "Shut".
  const Case cases[] = {
      {"no folder contents", nullptr, nullptr, "cannot read the language list", "POPUP/CLOSE"},
      {"broken language list", "{\"languages\": [", good, "the language list", "POPUP/CLOSE"},
      {"language list without languages", R"({"langs": []})", good, "\"languages\" array", "POPUP/CLOSE"},
      {"language entry without code", R"({"languages": [{"name": "English"}]})", good, "skipping a language entry",
       "POPUP/CLOSE"},
      {"missing table", kTwoLanguages, nullptr, "cannot read the English table", "POPUP/CLOSE"},
      {"broken table", kTwoLanguages, R"({"POPUP/CLOSE": "Close",)", "the English table", "POPUP/CLOSE"},
      {"table is a list", kTwoLanguages, R"(["POPUP/CLOSE", "Close"])", "expected an object", "POPUP/CLOSE"},
      {"text that is not a text", kTwoLanguages, R"({"POPUP/OK": 5, "POPUP/CLOSE": "Close"})", "\"POPUP/OK\"", "Close"},
      {"key without a category", kTwoLanguages, R"({"CLOSE": "x", "POPUP/CLOSE": "Close"})",
       "not of the form CATEGORY/NAME", "Close"},
      {"repeated key", kTwoLanguages, R"({"POPUP/CLOSE": "Shut", "POPUP/CLOSE": "Close"})", "appears more than once",
       "Close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files of the previous case from filling in for one that is
    // meant to be absent.
    TempFolder dir;
    if (c.languages) dir.Write("languages.json", c.languages);
    if (c.en) dir.Write("en.json", c.en);
    // The Japanese table is good in each case, so a key shown for English also proves that no text
    // was borrowed from the other language.
    dir.Write("ja.json", R"({"POPUP/CLOSE": "閉じる"})");

    LocalizationTable table;
    Debug::Clear();
    // False means that something was wrong, not that nothing was loaded; several cases go on to
    // translate normally.
    EXPECT_FALSE(table.Load(dir.Path()));
    EXPECT_TRUE(Debug::Contains(c.error)) << "log lacks: " << c.error;
    EXPECT_GE(CountAtLeast(LogLevel::Warning), 1u);
    EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), c.close);
  }
}

TEST(LocalizationTableTest, MissingTableLeavesTheOtherLanguageUsable) {
  TempFolder dir;
  dir.Write("languages.json", kTwoLanguages);
  dir.Write("ja.json", R"({"POPUP/CLOSE": "閉じる"})");
  LocalizationTable table;
  EXPECT_FALSE(table.Load(dir.Path()));
  // The language stays selectable and current even though its table could not be read, so its
  // texts appear as keys until another language is chosen.
  EXPECT_EQ(table.CurrentLanguage(), "English");
  ASSERT_TRUE(table.SetCurrentLanguage("Japanese"));
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "閉じる");
}

TEST(LocalizationTableTest, NothingLoadedShowsKeys) {
  LocalizationTable table;
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(table.CurrentLanguage(), "");
  Debug::Clear();
  // Lookups work before any Load and return the key with a warning, so a label drawn too early
  // shows something.
  EXPECT_EQ(table.GetTranslation("ERROR/UNKNOWN"), "ERROR/UNKNOWN");
  EXPECT_TRUE(Debug::Contains("no language is loaded", LogLevel::Warning));
  EXPECT_TRUE(table.GetTermsList("ERROR").empty());
  EXPECT_FALSE(table.SetCurrentLanguage("English"));
}

TEST(LocalizationTableTest, LanguageCodeCannotReachOutsideTheFolder) {
  TempFolder dir;
  // This file lies one level above the loaded folder, where the code "../evil" would lead once
  // joined to the path. If it were read, the last check would show "from outside".
  dir.Write("evil.json", R"({"POPUP/CLOSE": "from outside"})");
  dir.Write("tables/languages.json", R"({"languages": [
    {"name": "Evil", "code": "../evil"}, {"name": "English", "code": "en"}]})");
  dir.Write("tables/en.json", R"({"POPUP/CLOSE": "Close"})");
  LocalizationTable table;
  Debug::Clear();
  EXPECT_FALSE(table.Load(dir.Path() / "tables"));
  EXPECT_TRUE(Debug::Contains("skipping language \"Evil\"", LogLevel::Error));
  // The refused entry is missing even from the list that includes disabled languages, so English
  // moves up to first place and becomes current.
  EXPECT_EQ(table.GetAllLanguages(false), std::vector<std::string>{"English"});
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "Close");
}

TEST(LocalizationTableTest, ReadsTablesWrittenWithAByteOrderMark) {
  TempFolder dir;
  // The mark needs an ordinary literal of its own, since a raw string would keep \xEF as four
  // separate characters. The compiler joins the two pieces into one text.
  dir.Write("languages.json",
            "\xEF\xBB\xBF"
            R"({"languages": [{"name": "English", "code": "en"}]})");
  dir.Write("en.json",
            "\xEF\xBB\xBF"
            R"({"POPUP/CLOSE": "Close"})");
  LocalizationTable table;
  EXPECT_TRUE(table.Load(dir.Path()));
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "Close");
}

TEST(LocalizationTableTest, ReloadKeepsTheLanguageAndABrokenReloadKeepsTheTables) {
  TempFolder dir;
  WriteBasic(dir);
  LocalizationTable table;
  table.Load(dir.Path());
  table.SetCurrentLanguage("Japanese");
  int calls = 0;
  // Registered after the switch to Japanese, so the counter sees only what the reloads cause.
  table.AddLanguageChangedListener([&] { ++calls; });

  // Texts changed on disk: a reload keeps Japanese and tells the labels.
  dir.Write("ja.json", R"({"POPUP/CLOSE": "とじる"})");
  EXPECT_TRUE(table.Load(dir.Path()));
  EXPECT_EQ(table.CurrentLanguage(), "Japanese");
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "とじる");
  // The reload notifies although the language name is the same, because the texts behind it may be
  // different.
  EXPECT_EQ(calls, 1);

  // An unusable language list loses nothing.
  TempFolder broken;
  broken.Write("languages.json", "not json");
  Debug::Clear();
  EXPECT_FALSE(table.Load(broken.Path()));
  EXPECT_TRUE(Debug::Contains("keeping the tables loaded before", LogLevel::Error));
  // Nothing from before may be given up until the new language list has been read; both the choice
  // and the reloaded text are still there.
  EXPECT_EQ(table.CurrentLanguage(), "Japanese");
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "とじる");

  // Japanese no longer offered: back to the first enabled language.
  dir.Write("languages.json", R"({"languages": [{"name": "English", "code": "en"}]})");
  EXPECT_TRUE(table.Load(dir.Path()));
  EXPECT_EQ(table.CurrentLanguage(), "English");
  EXPECT_EQ(table.GetTranslation("POPUP/CLOSE"), "Close");
}

TEST(LocalizationTableTest, RemembersTheChosenLanguageInItsRecord) {
  TempFolder dir;
  WriteBasic(dir);
  TempFolder data;
  // The prefs folder does not exist yet, so saving the record has to create it.
  const auto record = data.Path() / "prefs" / "language.txt";

  {
    LocalizationTable table;
    table.UseLanguageRecord(record);
    table.Load(dir.Path());
    EXPECT_EQ(table.CurrentLanguage(), "English");  // nothing chosen yet
    // The starting language is a default, not a choice, and is not recorded. Writing it would pin
    // the user to it if the first language of the list changed later.
    EXPECT_FALSE(std::filesystem::exists(record));
    ASSERT_TRUE(table.SetCurrentLanguage("Japanese"));
    EXPECT_EQ(ReadAll(record), "Japanese\n");
    // No temporary sibling of the record may be left behind once the choice is saved.
    EXPECT_FALSE(std::filesystem::exists(record.string() + ".tmp"));
  }
  {
    LocalizationTable table;  // the next start
    table.Load(dir.Path());
    int calls = 0;
    table.AddLanguageChangedListener([&] { ++calls; });
    // Loading without the record starts in English; handing the record over afterwards switches to
    // the stored Japanese and notifies once, so labels already on screen follow.
    table.UseLanguageRecord(record);  // also applies when given after loading
    EXPECT_EQ(table.CurrentLanguage(), "Japanese");
    EXPECT_EQ(calls, 1);
  }
  {
    // The unnamed stream closes at the end of this statement, so the name is on disk before the
    // table reads it.
    std::ofstream(record, std::ios::trunc) << "Klingon\n";
    LocalizationTable table;
    table.UseLanguageRecord(record);
    Debug::Clear();
    table.Load(dir.Path());
    EXPECT_EQ(table.CurrentLanguage(), "English");
    EXPECT_TRUE(Debug::Contains("stored language \"Klingon\" is not offered", LogLevel::Warning));
  }
}
