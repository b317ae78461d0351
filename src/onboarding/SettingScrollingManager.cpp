#include "onboarding/SettingScrollingManager.h"

namespace arstage {

void SettingScrollingManager::Start() {
  SetElementTo(SettingData::CurrentMenu);
  SettingData::CurrentMenu = 0;
}

void SettingScrollingManager::SetElementTo(int index) {
  if (m_List) m_List->SnapToElement(index);
}

int SettingScrollingManager::GetCurrentElement() const { return m_List ? m_List->CurrentIndex() : -1; }

void SettingScrollingManager::Update() {
  int now = GetCurrentElement();
  if (now == CurrentItem_) return;
  PreviousItem_ = CurrentItem_;
  CurrentItem_ = now;
}

}  // namespace arstage
