/*
 * Scrolls a list so that a chosen entry is in view, and tracks which entry is the first one fully
 * shown. Sizes are known only after layout, so a request that comes too early waits in pending_
 * and Update retries it each frame until Apply accepts it.
 */
#include "onboarding/SettingScrollingManager.h"

#include <algorithm>

#include "engine/RectTransform.h"

namespace arstage {

namespace {
Rect ScreenRectOf(GameObject* g) {
  auto* rt = g ? g->GetComponent<RectTransform>() : nullptr;
  return rt ? rt->ScreenRect() : Rect{};
}
}  // namespace

void SettingScrollingManager::Start() {
  SetElementTo(SettingData::CurrentMenu);
  // Used once: the next start begins at the first entry unless a menu is set again before it.
  SettingData::CurrentMenu = 0;
}

void SettingScrollingManager::SetElementTo(int index) {
  if (!Apply(index)) pending_ = index;
}

bool SettingScrollingManager::Apply(int index) {
  // True means there is nothing left to do, not that the list moved: false would keep a bad index
  // pending and retried every frame.
  if (!m_List || !m_List->content || index < 0 || index >= static_cast<int>(m_Entries.size())) return true;
  auto* view = m_List->GetComponent<RectTransform>();
  auto* content = m_List->content->GetComponent<RectTransform>();
  if (!view || !content) return true;
  Rect v = view->ScreenRect();
  Rect e = ScreenRectOf(m_Entries[static_cast<size_t>(index)]);
  float viewUnits = view->rect().height;
  if (v.height <= 0 || e.height <= 0 || viewUnits <= 0) return false;  // not laid out yet
  // Screen rects are in pixels, the content position in list units. A view 1000 pixels high and
  // 500 units tall gives 2, so an entry 100 pixels too low raises the content by 50 units.
  float pixelsPerUnit = v.height / viewUnits;
  // Positive: the entry's bottom is under the view's; negative: its top is over it.
  float below = v.y - e.y;
  float above = (e.y + e.height) - (v.y + v.height);
  float move = below > 0 ? below : above > 0 ? -above : 0;
  if (move != 0) {
    Vector2 p = content->anchoredPosition;
    // The floor of 0 keeps the content from being pulled below its top position.
    content->anchoredPosition = {p.x, std::max(0.0f, p.y + move / pixelsPerUnit)};
    m_List->StopMovement();
  }
  return true;
}

int SettingScrollingManager::GetCurrentElement() const {
  if (!m_List) return -1;
  auto* view = m_List->GetComponent<RectTransform>();
  if (!view) return -1;
  Rect v = view->ScreenRect();
  for (size_t i = 0; i < m_Entries.size(); ++i) {
    Rect e = ScreenRectOf(m_Entries[i]);
    // Half a pixel of tolerance, so rounding does not make an aligned entry count as cut off.
    if (e.height > 0 && e.y >= v.y - 0.5f && e.y + e.height <= v.y + v.height + 0.5f) return static_cast<int>(i);
  }
  return -1;
}

void SettingScrollingManager::Update() {
  if (pending_ >= 0 && Apply(pending_)) pending_ = -1;
  int now = GetCurrentElement();
  if (now == CurrentItem_) return;
  PreviousItem_ = CurrentItem_;
  CurrentItem_ = now;
}

}  // namespace arstage
