/*
 * Drives one picker, for either birth years or regions as m_IsYearsNotAddress selects, and
 * converts between list rows and the stored values. BuildRows fills the list once, SetDefault
 * turns the stored value into CurrentRowIndex_, and Snap scrolls there. Dragging changes nothing
 * stored until UpdateIndex reads the row at the list's current index and writes it to the
 * preferences, from which GetResultName makes the label.
 */
#include "onboarding/RegisterScrollingManager.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <optional>

#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage {

namespace {
std::optional<int>& CurrentYearCache() {
  static std::optional<int> year;
  return year;
}

std::optional<int> ParseInt(const std::string& text) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "12" gives 12, while "12a", " 12" and an empty text give no
  // value.
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}
}  // namespace

int RegisterScrollingManager::CurrentYear() {
  auto& cached = CurrentYearCache();
  if (!cached) {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // The year is taken in UTC, so around New Year it can differ from the local one; tm_year
    // counts from 1900, so 124 means 2024.
    gmtime_r(&now, &utc);
    cached = utc.tm_year + 1900;
  }
  return *cached;
}

void RegisterScrollingManager::SetCurrentYearForTesting(int year) { CurrentYearCache() = year; }

// Row MiddleYear is the unspecified entry, so years from there on sit one row further: YearStart +
// MiddleYear goes to row MiddleYear + 1, and GetYearServerIndex maps that row back. A year before
// YearStart or after the current year lands on the unspecified row.
int RegisterScrollingManager::GetYearRowIndex(int serverIndex) {
  if (serverIndex < YearStart || serverIndex > CurrentYear()) return MiddleYear;
  int row = serverIndex - YearStart;
  if (row >= MiddleYear) ++row;
  return row;
}

int RegisterScrollingManager::GetYearServerIndex(int rowIndex) {
  if (rowIndex == MiddleYear) return UNSPECIFIED;
  int year = rowIndex + YearStart;
  if (rowIndex >= MiddleYear) --year;
  return year;
}

// Takes the number between the first and second underscore, or up to the end: "A_13_B" and "A_13"
// both give 13.
int RegisterScrollingManager::RegionIdOf(const std::string& term) {
  size_t us = term.find('_');
  if (us == std::string::npos) return UNSPECIFIED;
  size_t next = term.find('_', us + 1);
  std::string piece = term.substr(us + 1, next == std::string::npos ? std::string::npos : next - us - 1);
  auto id = ParseInt(piece);
  if (!id) {
    Debug::LogError("Region term without a number: " + term);
    return UNSPECIFIED;
  }
  return *id;
}

int RegisterScrollingManager::GetAddressRowIndex(int serverIndex) {
  auto terms = LocalizationManager::GetTermsList(PREFECTURES);
  // Row 0 is the unspecified entry, so term 0 is row 1; an id that no term has also returns row 0.
  for (size_t i = 0; i < terms.size(); ++i)
    if (RegionIdOf(terms[i]) == serverIndex) return static_cast<int>(i) + 1;
  return 0;
}

int RegisterScrollingManager::GetAddressServerIndex(int rowIndex) {
  auto terms = LocalizationManager::GetTermsList(PREFECTURES);
  if (rowIndex < 1 || rowIndex > static_cast<int>(terms.size())) return UNSPECIFIED;
  return RegionIdOf(terms[rowIndex - 1]);
}

void RegisterScrollingManager::BuildRows() {
  if (built_ || !m_List || !m_List->m_Content || !m_Text) return;
  built_ = true;
  Transform* content = m_List->m_Content;
  if (m_IsYearsNotAddress) {
    SnappingList::AddTextRow(content, *m_Text, std::to_string(UNSPECIFIED),
                             LocalizationManager::GetTranslation(UNSPECIFIED_TERM));
    for (int y = YearStart; y <= CurrentYear(); ++y)
      SnappingList::AddTextRow(content, *m_Text, std::to_string(y), std::to_string(y));
  } else {
    SnappingList::AddTextRow(content, *m_Text, UNSPECIFIED_TERM, LocalizationManager::GetTranslation(UNSPECIFIED_TERM));
    for (const std::string& term : LocalizationManager::GetTermsList(PREFECTURES))
      SnappingList::AddTextRow(content, *m_Text, term, LocalizationManager::GetTranslation(term));
  }
  m_Text->gameObject()->SetActive(false);
}

void RegisterScrollingManager::Awake() {
  BuildRows();
  SetDefault();
  Snap();
}

void RegisterScrollingManager::OnEnable() {
  // Shown again: back on the selected row, whatever was dragged before.
  Snap();
}

void RegisterScrollingManager::SetDefault() {
  if (m_IsYearsNotAddress) {
    CurrentRowIndex_ = GetYearRowIndex(PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, UNSPECIFIED));
  } else {
    int id = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX, UNSPECIFIED);
    // Checked first, because a term without a number also yields UNSPECIFIED and would be matched
    // by the search.
    CurrentRowIndex_ = id == UNSPECIFIED ? 0 : GetAddressRowIndex(id);
  }
}

void RegisterScrollingManager::Snap() {
  if (m_List) m_List->SnapToElement(CurrentRowIndex_);
}

void RegisterScrollingManager::UpdateIndex() {
  GameObject* row = m_List ? m_List->Element(m_List->CurrentIndex()) : nullptr;
  if (!row) return;
  const std::string& name = row->name;
  if (m_IsYearsNotAddress) {
    int year = ParseInt(name).value_or(UNSPECIFIED);
    // Going through the row and back turns an unreadable or out-of-range year into UNSPECIFIED
    // before it is stored.
    CurrentRowIndex_ = GetYearRowIndex(year);
    PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, GetYearServerIndex(CurrentRowIndex_));
  } else {
    int id = RegionIdOf(name);
    CurrentRowIndex_ = id == UNSPECIFIED ? 0 : GetAddressRowIndex(id);
    // The full term is stored beside the id because GetResultName uses it as the translation key.
    PlayerPrefs::SetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, name);
    PlayerPrefs::SetInt(PlayerPrefSetting::REGISTER_ADDRESS_INDEX,
                        CurrentRowIndex_ == 0 ? UNSPECIFIED : GetAddressServerIndex(CurrentRowIndex_));
  }
  if (Text* t = row->GetComponent<Text>()) CurrentName_ = t->text;
}

std::string RegisterScrollingManager::GetResultName() const {
  if (!m_IsYearsNotAddress)
    return LocalizationManager::GetTranslation(
        PlayerPrefs::GetString(PlayerPrefSetting::REGISTER_ADDRESS_RESULT, UNSPECIFIED_TERM));
  int year = PlayerPrefs::GetInt(PlayerPrefSetting::REGISTER_AGE_INDEX, UNSPECIFIED);
  if (year == UNSPECIFIED) return LocalizationManager::GetTranslation(UNSPECIFIED_TERM);
  return std::to_string(year);
}

}  // namespace arstage
