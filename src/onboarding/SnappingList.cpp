/*
 * Keeps a column of rows centred on the row in current_. Drags, ScrollBy and direct calls all end
 * in SnapToElement, which clamps the index, places the rows through Layout and then raises the
 * change event. Row numbers count active children only, so hiding a child shifts the numbers of
 * those after it; Layout has to run again before that shows on screen.
 */
#include "onboarding/SnappingList.h"

#include <algorithm>
#include <cmath>

#include "engine/RectTransform.h"
#include "engine/UIBuilder.h"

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
    // Skipped without raising n, so the numbering matches ElementCount and Layout.
    if (!g->activeSelf()) continue;
    if (n++ == index) return g;
  }
  return nullptr;
}

void SnappingList::SnapToElement(int index) {
  int count = ElementCount();
  // An empty list has no valid upper bound for the clamp, so it rests at 0.
  int next = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  bool changed = next != current_;
  current_ = next;
  // Runs even when the index stays the same, since rows may have been added or hidden, and before
  // the event, so listeners find the rows in place.
  Layout();
  if (changed) onIndexChanged.Raise(current_);
}

void SnappingList::ScrollBy(int rows) { SnapToElement(current_ + rows); }

float SnappingList::RowSpacing() const {
  float units = m_RowHeight * m_Scale;
  // Laid out in canvas units: the spacing a finger sees is in screen pixels.
  Graphic* own = GetComponent<Graphic>();
  if (own && own->HasLayout()) {
    // With rows 100 units apart and a list 500 units high that covers 1000 pixels, one row is 200
    // pixels of drag.
    float h = own->Size().y;
    if (h > 0) return units * own->ScreenRect().height / h;
  }
  return units;
}

void SnappingList::Layout() {
  if (!m_Content) return;
  Graphic* own = GetComponent<Graphic>();
  // An explicit viewport wins over the list's own graphic; with neither, the centre falls at 0.
  Rect view = m_Viewport.width > 0 ? m_Viewport : own ? own->ScreenRect() : Rect{};
  float centre = view.y + view.height / 2;
  float spacing = m_RowHeight * m_Scale;
  int row = 0;
  for (size_t i = 0; i < m_Content->childCount(); ++i) {
    GameObject* g = m_Content->GetChild(i)->gameObject();
    if (!g->activeSelf()) continue;
    auto graphics = g->GetComponentsInChildren<Graphic>(true);
    if (auto* rt = g->GetComponent<RectTransform>()) {
      // A laid-out row: placed in the list's own units, the centred one in the middle.
      rt->anchorMin = {0, 0.5f};
      rt->anchorMax = {1, 0.5f};
      rt->pivot = {0.5f, 0.5f};
      rt->sizeDelta = {0, rt->sizeDelta.y > 0 ? rt->sizeDelta.y : spacing};
      // Y grows upwards, so later rows get negative positions: row 3 with row 1 centred and a
      // spacing of 100 sits at -200.
      rt->anchoredPosition = {0, -static_cast<float>(row - current_) * spacing};
    } else if (!graphics.empty()) {
      // Rows go down from the centred one; a row's graphics move together.
      Graphic* lead = graphics.front();
      float h = lead->rect.height > 0 ? lead->rect.height : spacing;
      // rect.y is the lower edge, hence the half height. With the centre at 500, a spacing of 100
      // and a height of 80, the row after the current one starts at 360.
      float targetY = centre - static_cast<float>(row - current_) * spacing - h / 2;
      float dy = targetY - lead->rect.y;
      for (Graphic* gr : graphics) gr->rect.y += dy;
    }
    // Only the nearest rows are shown; the others fade with their distance.
    int distance = std::abs(row - current_);
    for (Graphic* gr : graphics) {
      gr->set_enabled(distance <= m_VisibleRows);
      // Opacity is 1 at the centre, 0.7 one row away, 0.4 at two and 0.25 from three on.
      if (m_FadeRows)
        if (auto* t = dynamic_cast<Text*>(gr))
          t->color.a = distance == 0 ? 1.0f : std::max(0.25f, 1.0f - 0.3f * distance);
    }
    ++row;
  }
}

Text* SnappingList::AddTextRow(Transform* content, const Text& templ, const std::string& name,
                               const std::string& text) {
  GameObject* g = GameObject::Create(name, content);
  if (auto* shape = templ.GetComponent<RectTransform>()) {
    ui::Place place;
    place.size = {0, shape->rect().height};
    ui::Layout(g, place);
  }
  Text* t = g->AddComponent<Text>();
  t->text = text;
  t->fontSize = templ.fontSize;
  t->fontStyle = templ.fontStyle;
  t->alignment = templ.alignment;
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
  // Only the finger pressed last can end the drag; the release of another one is ignored.
  if (e.fingerId != pressFinger_) return;
  pressFinger_ = -1;
  float spacing = RowSpacing();
  if (spacing <= 0) return;
  // Dragging up brings later rows to the centre.
  int rows = static_cast<int>(std::lround((e.position.y - pressY_) / spacing));
  if (rows != 0) ScrollBy(rows);
}

}  // namespace arstage
