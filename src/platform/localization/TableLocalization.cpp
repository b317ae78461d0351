/*
 * Gives the service its stored language and tables first, then forwards later table changes as
 * localize events, so construction itself raises none.
 */
#include "platform/localization/TableLocalization.h"

namespace arstage {

TableLocalization::TableLocalization(const std::filesystem::path& tablesFolder,
                                     const std::filesystem::path& languageRecord) {
  table_.UseLanguageRecord(languageRecord);
  table_.Load(tablesFolder);
  table_.AddLanguageChangedListener([this] { OnLocalizeEvent().Raise(); });
}

}  // namespace arstage
