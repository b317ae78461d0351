/*
 * Holds the texts of all listed languages and answers term lookups in the current one, giving the
 * term key itself when a text is missing. Load reads languages.json and one JSON table per
 * language into local containers and replaces the members only once a usable language list exists.
 * SwitchTo and ApplyRecord change the current language, and the former also saves the choice in
 * the record file. Name and code of the current language are set together, and listeners run after
 * the new state is in place, so they can query it.
 */
#include "platform/localization/LocalizationTable.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"

namespace arstage {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kLanguagesFile = "languages.json";

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  out.append(s);
  out.push_back('"');
  return out;
}

// Reads a whole file; nullopt with a reason when it is missing or unreadable.
std::optional<std::string> ReadFile(const fs::path& path, std::string& why) {
  // The error_code forms keep file system errors from throwing; a failed query is reported as a
  // missing or irregular file.
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    why = "file not found";
    return std::nullopt;
  }
  if (!fs::is_regular_file(path, ec)) {
    why = "not a regular file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot be opened";
    return std::nullopt;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Only the input stream is checked. Copying an empty file sets the failure flag on buffer, yet
  // that file is a valid read and gives an empty string.
  if (in.bad()) {
    why = "read error";
    return std::nullopt;
  }
  return std::move(buffer).str();
}

// Parses JSON text; duplicate keys of the top-level object are collected because the
// parser silently keeps only one of them, which would hide a table author's mistake.
std::optional<Json> Parse(const std::string& text, std::vector<std::string>& duplicates, std::string& why) {
  std::unordered_set<std::string> seen;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means keys of the outermost object; equal keys in nested objects are not reported. A
    // key that appears three times is listed twice.
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second) duplicates.push_back(key);
    }
    return true;
  };
  try {
    return Json::parse(text, callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    why = e.what();
    return std::nullopt;
  }
}

// A language code names a file inside the tables folder, so it must not be able to
// reach anywhere else: letters, digits, '-' and '_' only.
bool IsSafeCode(std::string_view code) {
  if (code.empty() || code.size() > 32) return false;
  // Spelled-out ranges do not depend on the locale, as isalnum would. With no dot or slash
  // allowed, "../x" is refused.
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// At least one slash and no empty piece: "UI/START" and "UI/MENU/START" pass, while "START",
// "/START", "UI/" and "UI//START" do not.
bool IsWellFormedKey(std::string_view key) {
  if (key.find('/') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = key.find('/', start);
    std::string_view piece =
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty()) return false;
    if (slash == std::string_view::npos) return true;
    // After a trailing slash start equals the key's length, so the next piece is empty and the key
    // is refused.
    start = slash + 1;
  }
}

// Takes whitespace off both ends: " German\r\n" has its first other character at 1 and its last at
// 6, so 6 characters from 1 remain. Text of whitespace alone gives an empty string.
std::string Trim(std::string s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

// ---------------------------------------------------------------- loading

bool LocalizationTable::Load(const fs::path& folder) {
  // Turns false at any problem that Load can work around. A false result therefore does not tell
  // whether the old tables were kept or new ones with gaps are in use.
  bool clean = true;
  const fs::path listPath = folder / kLanguagesFile;

  std::string why;
  auto listText = ReadFile(listPath, why);
  if (!listText) {
    Debug::LogError("Localization: cannot read the language list " + listPath.string() + ": " + why +
                    (IsLoaded() ? "; keeping the tables loaded before" : "; terms will show as their keys"));
    return false;
  }
  std::vector<std::string> duplicates;
  auto list = Parse(*listText, duplicates, why);
  if (!list || !list->is_object() || !list->contains("languages") || !(*list)["languages"].is_array()) {
    Debug::LogError("Localization: the language list " + listPath.string() +
                    " is not usable: " + (list ? std::string("expected an object with a \"languages\" array") : why) +
                    (IsLoaded() ? "; keeping the tables loaded before" : "; terms will show as their keys"));
    return false;
  }

  std::vector<LanguageInfo> languages;
  for (const auto& entry : (*list)["languages"]) {
    // The order of the tests matters: each field is known to exist before its type is read. It
    // also means the typed reads further down cannot throw for an entry that passes.
    const bool shaped = entry.is_object() && entry.contains("name") && entry["name"].is_string() &&
                        entry.contains("code") && entry["code"].is_string() &&
                        (!entry.contains("enabled") || entry["enabled"].is_boolean());
    if (!shaped) {
      Debug::LogError("Localization: skipping a language entry in " + listPath.string() +
                      " (needs text \"name\", text \"code\" and an optional true/false \"enabled\"): " + entry.dump());
      clean = false;
      continue;
    }
    LanguageInfo info{entry["name"].get<std::string>(), entry["code"].get<std::string>(), entry.value("enabled", true)};
    if (info.Name.empty() || !IsSafeCode(info.Code)) {
      Debug::LogError("Localization: skipping language " + Quote(info.Name) + " with code " + Quote(info.Code) +
                      ": the name must not be empty and the code may hold only letters, digits, '-' and '_'");
      clean = false;
      continue;
    }
    // Names key the tables and codes name the files, so both must be unique. The first entry wins,
    // and the comparison is case-sensitive.
    bool repeated = std::any_of(languages.begin(), languages.end(),
                                [&](const LanguageInfo& l) { return l.Name == info.Name || l.Code == info.Code; });
    if (repeated) {
      Debug::LogError("Localization: skipping language " + Quote(info.Name) + " (" + info.Code +
                      "): its name or code is already listed");
      clean = false;
      continue;
    }
    languages.push_back(std::move(info));
  }
  if (languages.empty()) {
    Debug::LogError("Localization: the language list " + listPath.string() + " offers no usable language" +
                    (IsLoaded() ? "; keeping the tables loaded before" : "; terms will show as their keys"));
    return false;
  }

  std::unordered_map<std::string, Table> tables;
  std::vector<std::string> order;
  std::unordered_set<std::string> known;
  for (const auto& language : languages) {
    // The table is created before its file is read, so a language with an unreadable file stays
    // selectable and has an empty table; its lookups then report missing terms, not a missing
    // language.
    Table& table = tables[language.Name];
    const fs::path path = folder / (language.Code + ".json");
    auto text = ReadFile(path, why);
    if (!text) {
      Debug::LogError("Localization: cannot read the " + language.Name + " table " + path.string() + ": " + why +
                      "; its terms will show as their keys");
      clean = false;
      continue;
    }
    // The list is shared by all the files read here, so keys from the previous one must go first.
    duplicates.clear();
    auto json = Parse(*text, duplicates, why);
    if (!json || !json->is_object()) {
      Debug::LogError("Localization: the " + language.Name + " table " + path.string() +
                      " is not usable: " + (json ? std::string("expected an object of term keys and texts") : why) +
                      "; its terms will show as their keys");
      clean = false;
      continue;
    }
    for (const auto& key : duplicates) {
      Debug::LogWarning("Localization: term " + Quote(key) + " appears more than once in " + path.string() +
                        "; the last text is used");
      clean = false;
    }
    for (const auto& [key, value] : json->items()) {
      if (!value.is_string()) {
        Debug::LogWarning("Localization: term " + Quote(key) + " in " + path.string() + " is not a text; ignored");
        clean = false;
        continue;
      }
      // A badly formed key is reported but still stored, so a lookup by that exact key works.
      if (!IsWellFormedKey(key)) {
        Debug::LogWarning("Localization: term key " + Quote(key) + " in " + path.string() +
                          " is not of the form CATEGORY/NAME");
        clean = false;
      }
      table.texts[key] = value.get<std::string>();
      // Terms are listed in the order first met across the languages: tables with A, B and then B,
      // C give A, B, C. A term missing from the first language is thus still listed.
      if (known.insert(key).second) order.push_back(key);
    }
  }

  // Nothing before this point changes a member, which is what lets the early returns keep the
  // earlier tables.
  languages_ = std::move(languages);
  tables_ = std::move(tables);
  order_ = std::move(order);

  // Keep the language the user was reading when it is still offered.
  const LanguageInfo* keep = FindByName(current_);
  if (!keep || !keep->Enabled) {
    keep = nullptr;
    for (const auto& l : languages_) {
      if (l.Enabled) {
        keep = &l;
        break;
      }
    }
  }
  // Copies are stored, because keep points into languages_ and would dangle after the next Load.
  current_ = keep ? keep->Name : std::string();
  currentCode_ = keep ? keep->Code : std::string();
  if (!keep) {
    Debug::LogError("Localization: no language of " + listPath.string() + " is enabled; terms will show as their keys");
    clean = false;
  }
  // A stored choice takes precedence over the language picked above, provided that it is still
  // offered.
  if (record_) ApplyRecord();

  Debug::Log("Localization: loaded " + std::to_string(languages_.size()) + " languages, " +
             std::to_string(order_.size()) + " terms from " + folder.string() +
             (current_.empty() ? std::string() : "; current language " + current_));
  // Listeners are told even when the language stayed the same, since its texts may have changed.
  Notify();
  return clean;
}

// ---------------------------------------------------------------- languages

const LanguageInfo* LocalizationTable::FindByName(std::string_view name) const {
  for (const auto& l : languages_)
    if (l.Name == name) return &l;
  return nullptr;
}

const LanguageInfo* LocalizationTable::FindByCode(std::string_view code) const {
  for (const auto& l : languages_)
    if (l.Code == code) return &l;
  return nullptr;
}

// The result is a copy in list order and stays valid after a later Load.
std::vector<LanguageInfo> LocalizationTable::GetEnabledLanguages() const {
  std::vector<LanguageInfo> out;
  for (const auto& l : languages_)
    if (l.Enabled) out.push_back(l);
  return out;
}

std::vector<std::string> LocalizationTable::GetAllLanguages(bool skipDisabled) const {
  std::vector<std::string> out;
  for (const auto& l : languages_)
    if (l.Enabled || !skipDisabled) out.push_back(l.Name);
  return out;
}

std::vector<std::string> LocalizationTable::GetAllLanguagesCode(bool skipDisabled) const {
  std::vector<std::string> out;
  for (const auto& l : languages_)
    if (l.Enabled || !skipDisabled) out.push_back(l.Code);
  return out;
}

bool LocalizationTable::HasLanguage(std::string_view name) const { return FindByName(name) != nullptr; }

const std::string& LocalizationTable::CurrentLanguage() const { return current_; }
const std::string& LocalizationTable::CurrentLanguageCode() const { return currentCode_; }

bool LocalizationTable::SetCurrentLanguage(std::string_view name) { return SwitchTo(FindByName(name), name); }

bool LocalizationTable::SetCurrentLanguageByCode(std::string_view code) { return SwitchTo(FindByCode(code), code); }

// Both setters end here with the result of their lookup; asked is used only to name an unknown
// language in the warning. A refusal leaves the current language as it was.
bool LocalizationTable::SwitchTo(const LanguageInfo* language, std::string_view asked) {
  if (!language) {
    Debug::LogWarning("Localization: language " + Quote(asked) + " is not available; keeping " +
                      (current_.empty() ? std::string("no language") : current_));
    return false;
  }
  if (!language->Enabled) {
    Debug::LogWarning("Localization: language " + Quote(language->Name) + " is disabled; keeping " +
                      (current_.empty() ? std::string("no language") : current_));
    return false;
  }
  // Choosing the current language again succeeds without a write or a notification.
  if (language->Name == current_) return true;
  current_ = language->Name;
  currentCode_ = language->Code;
  // The record is written before listeners run. A failed write is only logged, so the switch holds
  // for this run.
  WriteRecord();
  Notify();
  return true;
}

// ---------------------------------------------------------------- terms

const LocalizationTable::Table* LocalizationTable::TableOf(std::string_view languageName) const {
  // The map is keyed by std::string, so the view is copied for the search.
  auto it = tables_.find(std::string(languageName));
  return it == tables_.end() ? nullptr : &it->second;
}

std::optional<std::string> LocalizationTable::TryGetTranslation(std::string_view term,
                                                                std::string_view languageName) const {
  const Table* table = TableOf(languageName);
  if (!table) return std::nullopt;
  auto it = table->texts.find(std::string(term));
  if (it == table->texts.end()) return std::nullopt;
  // An empty text counts as found and is returned as it is; only an absent key gives nullopt. The
  // copy stays valid when the tables are replaced.
  return it->second;
}

std::optional<std::string> LocalizationTable::TryGetTranslation(std::string_view term) const {
  return TryGetTranslation(term, current_);
}

bool LocalizationTable::HasTerm(std::string_view term) const { return TryGetTranslation(term).has_value(); }

// There is no fallback to another language. The tests after a failed lookup only choose the
// warning, and the caller gets the key in each case.
std::string LocalizationTable::GetTranslationIn(std::string_view term, std::string_view languageName) const {
  if (auto text = TryGetTranslation(term, languageName)) return *std::move(text);
  if (languageName.empty()) {
    Debug::LogWarning("Localization: no language is loaded; showing the term key " + Quote(term));
  } else if (!FindByName(languageName)) {
    Debug::LogWarning("Localization: language " + Quote(languageName) + " is not available; showing the term key " +
                      Quote(term));
  } else {
    Debug::LogWarning("Localization: missing term " + Quote(term) + " in " + std::string(languageName));
  }
  return std::string(term);
}

std::string LocalizationTable::GetTranslation(std::string_view term) const { return GetTranslationIn(term, current_); }

// Splits at the last slash, as NameOf does: "UI/MENU/START" has the category "UI/MENU" and the
// name "START". Both return views into term, so the caller's text must outlive them.
std::string_view LocalizationTable::CategoryOf(std::string_view term) {
  size_t slash = term.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : term.substr(0, slash);
}

std::string_view LocalizationTable::NameOf(std::string_view term) {
  size_t slash = term.rfind('/');
  return slash == std::string_view::npos ? term : term.substr(slash + 1);
}

std::vector<std::string> LocalizationTable::GetTermsList(std::string_view category) const {
  std::vector<std::string> out;
  // The slash test keeps a key without a category out when an empty category is asked for. The
  // match is exact, so "UI" does not bring in "UI/MENU/START".
  for (const auto& key : order_)
    if (key.find('/') != std::string::npos && CategoryOf(key) == category) out.push_back(key);
  return out;
}

std::vector<std::string> LocalizationTable::GetTermsList() const { return order_; }

std::vector<std::string> LocalizationTable::GetCategories() const {
  std::vector<std::string> out;
  // The views point into the strings of order_, which this const method leaves alone; the returned
  // categories are copies, in the order first met.
  std::unordered_set<std::string_view> seen;
  for (const auto& key : order_) {
    std::string_view category = CategoryOf(key);
    if (seen.insert(category).second) out.emplace_back(category);
  }
  return out;
}

// ---------------------------------------------------------------- notification

LocalizationTable::ListenerId LocalizationTable::AddLanguageChangedListener(std::function<void()> listener) {
  // An empty function gets an id too but is not stored, so removing that id later does nothing.
  ListenerId id = nextListener_++;
  if (listener) listeners_.emplace(id, std::move(listener));
  return id;
}

void LocalizationTable::RemoveLanguageChangedListener(ListenerId id) { listeners_.erase(id); }

void LocalizationTable::Notify() {
  // Listeners may add or remove listeners while they run: call a copy, and skip any that
  // was removed by an earlier one in this round.
  std::vector<std::pair<ListenerId, std::function<void()>>> round(listeners_.begin(), listeners_.end());
  for (auto& [id, fn] : round) {
    // A listener added during the round is not in the copy and first runs at the next
    // notification.
    if (!listeners_.count(id)) continue;
    // An exception stops here so that the remaining listeners still run and the language change
    // completes for the caller.
    try {
      fn();
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Localization: a language-change listener failed: ") + e.what());
    } catch (...) {
      Debug::LogError("Localization: a language-change listener failed");
    }
  }
}

// ---------------------------------------------------------------- language record

void LocalizationTable::UseLanguageRecord(fs::path file) {
  record_ = std::move(file);
  // Either order of calls works: with tables present the record applies at once, otherwise Load
  // applies it when it finishes.
  if (IsLoaded()) ApplyRecord();
}

void LocalizationTable::ApplyRecord() {
  std::string why;
  auto text = ReadFile(*record_, why);
  if (!text) return;  // nothing chosen yet
  // WriteRecord ends the name with a line feed, which would otherwise spoil the comparison. The
  // record holds the language's name, not its code.
  std::string name = Trim(*text);
  const LanguageInfo* language = FindByName(name);
  if (!language || !language->Enabled) {
    Debug::LogWarning("Localization: the stored language " + Quote(name) + " is not offered; keeping " +
                      (current_.empty() ? std::string("no language") : current_));
    return;
  }
  if (language->Name == current_) return;
  // The members are set here and not through SwitchTo, which would write the same choice back to
  // the file it was just read from.
  current_ = language->Name;
  currentCode_ = language->Code;
  Notify();
}

void LocalizationTable::WriteRecord() const {
  if (!record_) return;
  const fs::path& file = *record_;
  std::error_code ec;
  // The result in ec is not examined: if the folder cannot be made, the write below fails and
  // reports the reason.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::string why;
  if (!WriteFileAtomically(file.string(), current_ + "\n", &why))
    Debug::LogError("Localization: cannot write the language record " + file.string() + ": " + why);
}

}  // namespace arstage
