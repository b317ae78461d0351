/*
 * Adapts the term table to the engine's localisation interface by forwarding calls to one table it
 * owns. Text lookups go through the quiet variants, so a missing term comes back as an empty
 * optional instead of as its key.
 */
#pragma once
#include <filesystem>
#include <memory>

#include "engine/Services.h"
#include "platform/localization/LocalizationTable.h"

namespace arstage {

// The engine's localisation service over the shipped term tables.
class TableLocalization : public ILocalization {
 public:
  // tablesFolder: assets/localization; languageRecord: where the chosen language is kept.
  TableLocalization(const std::filesystem::path& tablesFolder, const std::filesystem::path& languageRecord);
  std::optional<std::string> Translate(const std::string& term) override { return table_.TryGetTranslation(term); }
  std::vector<std::string> GetTermsList(const std::string& category) override { return table_.GetTermsList(category); }
  std::string CurrentLanguage() override { return table_.CurrentLanguage(); }
  std::string CurrentLanguageCode() override { return table_.CurrentLanguageCode(); }
  bool SetCurrentLanguage(const std::string& language) override { return table_.SetCurrentLanguage(language); }
  // Uses the table's default of skipping disabled languages, so the names returned are ones
  // SetCurrentLanguage accepts.
  std::vector<std::string> GetAllLanguages() override { return table_.GetAllLanguages(); }
  std::optional<std::string> TranslateIn(const std::string& term, const std::string& language) override {
    return table_.TryGetTranslation(term, language);
  }
  // The reference is valid only while this object lives.
  LocalizationTable& table() { return table_; }

 private:
  LocalizationTable table_;
};

}  // namespace arstage
