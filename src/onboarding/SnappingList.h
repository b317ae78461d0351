#pragma once
// A vertical list that comes to rest with one row centred: what the pickers and the
// settings list scroll on. A finger drag moves it by whole rows (the distance dragged over
// the row height); the centred row is the current one. Kept small on purpose, behind the
// operations a snapping scroller offers, so a fuller scroller can take its place.
#include <string>

#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class SnappingList : public Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  Transform* m_Content = nullptr;  // the rows: its active children, top to bottom
  float m_RowHeight = 100;         // before the list scale (canvas units when laid out)
  float m_Scale = 1;               // list scale
  Rect m_Viewport;                 // where the centred row sits (its vertical middle); empty: the list's own rect
  int m_VisibleRows = 2;           // rows shown above and below the centred one
  bool m_FadeRows = true;          // rows away from the centre are shown fainter
  Event<int> onIndexChanged;       // the centred row changed

  int ElementCount() const;
  GameObject* Element(int index) const;
  int CurrentIndex() const { return current_; }
  // Centres a row (clamped to the list).
  void SnapToElement(int index);
  void ScrollBy(int rows);
  // How far apart rows are on screen (pixels; a finger drags this far for one row).
  float RowSpacing() const;

  // A row made from a text template: same size and look, its own name and text.
  static Text* AddTextRow(Transform* content, const Text& templ, const std::string& name, const std::string& text);

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;

 protected:
  void Start() override { Layout(); }
  bool WantsUpdate() const override { return false; }

 private:
  void Layout();
  int current_ = 0;
  float pressY_ = 0;
  int pressFinger_ = -1;
};

}  // namespace arstage
