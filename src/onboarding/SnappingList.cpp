#include "onboarding/SnappingList.h"

#include <algorithm>
#include <cmath>

namespace arstage {

int SnappingList::ElementCount() const {
  if (!m_Content) return 0;
  int n = 0;
  for (size_t i = 0; i < m_Content->childCount(); ++i)
    if (m_Content->GetChild(i)->gameObject()->activeSelf()) ++n;
  return n;
}

GameObject* SnappingList::Element(int index) const {
  if (!m_Content || index < 0) return nullptr;
  int n = 0;
  for (size_t i = 0; i < m_Content->childCount(); ++i) {
    GameObject* g = m_Content->GetChild(i)->gameObject();
    if (!g->activeSelf()) continue;
    if (n++ == index) return g;
  }
  return nullptr;
}

void SnappingList::SnapToElement(int index) {
  int count = ElementCount();
  int next = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  bool changed = next != current_;
  current_ = next;
  Layout();
  if (changed) onIndexChanged.Raise(current_);
}

void SnappingList::ScrollBy(int rows) { SnapToElement(current_ + rows); }

void SnappingList::Layout() {
  if (!m_Content) return;
  Graphic* own = GetComponent<Graphic>();
  Rect view = m_Viewport.width > 0 ? m_Viewport : own ? own->ScreenRect() : Rect{};
  float centre = view.y + view.height / 2;
  float spacing = RowSpacing();
  int row = 0;
  for (size_t i = 0; i < m_Content->childCount(); ++i) {
    GameObject* g = m_Content->GetChild(i)->gameObject();
    if (!g->activeSelf()) continue;
    // Rows go down from the centred one; a row's graphics move together.
    auto graphics = g->GetComponentsInChildren<Graphic>(true);
    if (!graphics.empty()) {
      Graphic* lead = graphics.front();
      float h = lead->rect.height > 0 ? lead->rect.height : spacing;
      float targetY = centre - static_cast<float>(row - current_) * spacing - h / 2;
      float dy = targetY - lead->rect.y;
      for (Graphic* gr : graphics) gr->rect.y += dy;
    }
    // Only the nearest rows are shown; the others fade with their distance.
    int distance = std::abs(row - current_);
    for (Graphic* gr : graphics) {
      gr->set_enabled(distance <= m_VisibleRows);
      if (m_FadeRows)
        if (auto* t = dynamic_cast<Text*>(gr)) t->color.a = distance == 0 ? 1.0f : std::max(0.25f, 1.0f - 0.3f * distance);
    }
    ++row;
  }
}

Text* SnappingList::AddTextRow(Transform* content, const Text& templ, const std::string& name, const std::string& text) {
  GameObject* g = GameObject::Create(name, content);
  Text* t = g->AddComponent<Text>();
  t->text = text;
  t->fontSize = templ.fontSize;
  t->color = templ.color;
  t->rect = templ.rect;
  t->raycastTarget = false;
  return t;
}

void SnappingList::OnPointerDown(const PointerEventData& e) {
  pressY_ = e.position.y;
  pressFinger_ = e.fingerId;
}

void SnappingList::OnPointerUp(const PointerEventData& e) {
  if (e.fingerId != pressFinger_) return;
  pressFinger_ = -1;
  float spacing = RowSpacing();
  if (spacing <= 0) return;
  // Dragging up brings later rows to the centre.
  int rows = static_cast<int>(std::lround((e.position.y - pressY_) / spacing));
  if (rows != 0) ScrollBy(rows);
}

}  // namespace arstage
