#pragma once
// A picker of the registration screen: the year of birth or the region, each list led by
// an "unspecified" row. Rows map to the values the server knows (a year, a region id, or
// 9999 for unspecified) and back.
#include <string>

#include "engine/UI.h"
#include "onboarding/SnappingList.h"

namespace arstage {

class RegisterScrollingManager : public Component {
 public:
  static constexpr int UNSPECIFIED = 9999;
  static inline int YearStart = 1930;
  static inline int MiddleYear = 0;  // row of the unspecified entry in the year list
  // The current year in universal time, taken when first asked for.
  static int CurrentYear();
  static void SetCurrentYearForTesting(int year);

  GameObject* MainPanel = nullptr;
  Text* m_Text = nullptr;  // row template
  bool m_IsYearsNotAddress = true;
  SnappingList* m_List = nullptr;  // the rows scroll here

  int CurrentRowIndex_ = 0;
  std::string CurrentName_;

  // Confirms the centred row: stores its value.
  void UpdateIndex();
  std::string GetResultName() const;
  // Selects the stored value.
  void SetDefault();
  void Snap();

  static int GetYearRowIndex(int serverIndex);
  static int GetYearServerIndex(int rowIndex);
  // Region rows follow the region terms; row 0 is unspecified.
  static int GetAddressRowIndex(int serverIndex);
  static int GetAddressServerIndex(int rowIndex);
  static constexpr const char* PREFECTURES = "REGISTRATION/PREFECTURES";
  static constexpr const char* UNSPECIFIED_TERM = "REGISTRATION/UNSPECIFIED";
  // The region id of a term ("REGISTRATION/PREFECTURES/TOKYO_13" -> 13); UNSPECIFIED when
  // the term has no "_" or no number after it.
  static int RegionIdOf(const std::string& term);

 protected:
  void Awake() override;
  void OnEnable() override;
  bool WantsUpdate() const override { return false; }

 private:
  void BuildRows();
  bool built_ = false;
};

}  // namespace arstage
