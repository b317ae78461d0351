#pragma once
// The localisation service: term tables per language, the current language, and a
// notification when texts change so labels can refresh.
//
// Tables live in one folder:
//   languages.json   {"languages": [{"name": "English", "code": "en", "enabled": true}, ...]}
//   <code>.json      {"CATEGORY/NAME": "text", ...}   one file per language
// A term key is a category, a slash and a name; the category is everything before the
// last slash ("SHARED/LABEL/PUBLISHER" is in "SHARED/LABEL"). Texts keep the table's
// own markers untouched: backslash-n line marks, {0} placeholders, NNNN.
//
// Nothing here throws on bad data: problems go to the developer log, and a term that
// cannot be found is shown as its key. Main thread only, like the rest of the app.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace arstage {

struct LanguageInfo {
  std::string Name;  // "English", the name screens and the stored choice use
  std::string Code;  // "en", also the table's file name without ".json"
  bool Enabled = true;
};

class LocalizationTable {
 public:
  using ListenerId = std::size_t;

  LocalizationTable() = default;
  LocalizationTable(const LocalizationTable&) = delete;
  LocalizationTable& operator=(const LocalizationTable&) = delete;

  // Reads the language list and every language's table from `folder`. Returns true when
  // everything was read cleanly. On problems the details are logged and the service keeps
  // what it could use: a table that cannot be read leaves that language without texts;
  // a language list that cannot be used leaves the previously loaded state in place.
  // The current language survives a reload when it is still offered. Listeners are told.
  bool Load(const std::filesystem::path& folder);
  bool IsLoaded() const { return !languages_.empty(); }

  // ---- Languages
  const std::vector<LanguageInfo>& GetLanguages() const { return languages_; }
  std::vector<LanguageInfo> GetEnabledLanguages() const;
  std::vector<std::string> GetAllLanguages(bool skipDisabled = true) const;  // names
  std::vector<std::string> GetAllLanguagesCode(bool skipDisabled = true) const;
  bool HasLanguage(std::string_view name) const;

  // Empty when nothing is loaded.
  const std::string& CurrentLanguage() const;
  const std::string& CurrentLanguageCode() const;

  // Switches to an enabled language by its name ("Japanese") or code ("ja"). Unknown or
  // disabled languages are refused with a warning and change nothing. Listeners are told
  // only when the language actually changes; the choice is written to the language record.
  bool SetCurrentLanguage(std::string_view name);
  bool SetCurrentLanguageByCode(std::string_view code);

  // ---- Terms
  // The text of `term` in the current language. A missing term logs a warning and gives
  // the key itself, so the screen shows something a developer can trace.
  std::string GetTranslation(std::string_view term) const;
  // The text in a named language (the language screen names each language in its own).
  std::string GetTranslationIn(std::string_view term, std::string_view languageName) const;
  // Quiet lookups: no warning, nothing when missing.
  std::optional<std::string> TryGetTranslation(std::string_view term) const;
  std::optional<std::string> TryGetTranslation(std::string_view term, std::string_view languageName) const;
  bool HasTerm(std::string_view term) const;  // in the current language

  // Full keys of the terms whose category is exactly `category`, in table order (the
  // first language's file order, then keys that only later tables have). Subcategories are
  // not included: "REGISTRATION" does not list "REGISTRATION/PREFECTURES/..." keys.
  std::vector<std::string> GetTermsList(std::string_view category) const;
  std::vector<std::string> GetTermsList() const;   // every key, same order
  std::vector<std::string> GetCategories() const;  // in order of first appearance

  static std::string_view CategoryOf(std::string_view term);  // "" when there is no slash
  static std::string_view NameOf(std::string_view term);

  // ---- Change notification
  // Called after the current language changed or the tables were reloaded. A listener may
  // add or remove listeners (itself included) while being called.
  ListenerId AddLanguageChangedListener(std::function<void()> listener);
  void RemoveLanguageChangedListener(ListenerId id);

  // ---- The service's own record of the chosen language
  // A small file holding the chosen language's name. When it names an offered language,
  // that language becomes current (now, and after each Load); every later change is
  // written to it, replacing the file atomically.
  void UseLanguageRecord(std::filesystem::path file);

 private:
  struct Table {
    std::unordered_map<std::string, std::string> texts;
  };

  const LanguageInfo* FindByName(std::string_view name) const;
  const LanguageInfo* FindByCode(std::string_view code) const;
  const Table* TableOf(std::string_view languageName) const;
  bool SwitchTo(const LanguageInfo* language, std::string_view asked);
  void ApplyRecord();
  void WriteRecord() const;
  void Notify();

  std::vector<LanguageInfo> languages_;
  std::unordered_map<std::string, Table> tables_;  // by language name
  std::vector<std::string> order_;                 // every key, table order
  std::string current_;
  std::string currentCode_;
  std::optional<std::filesystem::path> record_;

  std::map<ListenerId, std::function<void()>> listeners_;
  ListenerId nextListener_ = 1;
};

}  // namespace arstage
