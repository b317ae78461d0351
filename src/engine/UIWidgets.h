#pragma once
// Widgets over the UI core: clipping rects, sliders (and progress bars), a page view that
// turns one page per swipe, and the vertical snapping scroller that pickers and the
// settings list are built on.
#include <string>

#include "engine/UI.h"

namespace arstage {

// Clips what lies under it (drawing and touches) to its own rect.
class RectMask2D : public Component {
 public:
  // Its rect on screen, within the clip rects above it.
  Rect ClipRect() const;
 protected:
  bool WantsUpdate() const override { return false; }
};

// A value between minValue and maxValue shown by a fill rect and a handle; a finger
// sets it by pressing or dragging along it (unless it is not interactable: then it is a
// progress bar).
class Slider : public Selectable, public IPointerDownHandler, public IInitializePotentialDragHandler,
               public IDragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  RectTransform* fillRect = nullptr;
  RectTransform* handleRect = nullptr;
  Direction direction = Direction::LeftToRight;
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  Event<float> onValueChanged;

  float value() const { return value_; }
  void set_value(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void set_normalizedValue(float v);

  void OnPointerDown(const PointerEventData& e) override;
  void OnInitializePotentialDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;

 protected:
  void OnEnable() override { UpdateVisuals(); }
 private:
  void Set(float v, bool notify);
  void SetFromPointer(Vector2 screen);
  void UpdateVisuals();
  float value_ = 0;
};

// Pages side by side under a viewport (each as wide as the viewport, in hierarchy order).
// A swipe turns one page towards where the finger went, never more, when it went far
// enough (a fifth of the page) or fast enough; otherwise the page springs back. The
// swipes are also reported, so a screen can bind its own page logic to them.
class PageView : public Component, public IInitializePotentialDragHandler, public IBeginDragHandler,
                 public IDragHandler, public IEndDragHandler {
 public:
  RectTransform* content = nullptr;  // the row of pages
  bool turnsPages = true;            // false: only report the swipes
  float turnFraction = 0.2f;         // of the page width
  float flickSpeed = 1200;           // canvas units per second
  float settleTime = 0.25f;          // seconds to glide to a page
  Event<int> onPageChanged;
  Event<> onSwipeLeft;   // finger moved to the left: the next page
  Event<> onSwipeRight;  // finger moved to the right: the previous page

  int currentPage() const { return page_; }
  int pageCount() const;
  void GoToPage(int page, bool animate = true);
  bool IsSettling() const { return settling_; }

  void OnInitializePotentialDrag(const PointerEventData& e) override;
  void OnBeginDrag(const PointerEventData& e) override;
  void OnDrag(const PointerEventData& e) override;
  void OnEndDrag(const PointerEventData& e) override;

 protected:
  void Start() override;
  void LateUpdate() override;
 private:
  float PageWidth() const;
  float OffsetOf(int page) const;
  void SetX(float x);
  float UnitsPerPixel() const;
  int page_ = 0;
  bool dragging_ = false, settling_ = false;
  float startX_ = 0, pressX_ = 0, lastX_ = 0, speed_ = 0;
  double lastTime_ = 0, pressTime_ = 0;
  float from_ = 0, to_ = 0, t_ = 0;
  int finger_ = -1;
};

// A vertical list whose rows settle centred: the scroll view drags and flings it, and
// once it slows down it glides to the nearest row. Rows are the active children of the
// scrolling panel, one row height apart from the top. The row mapping (content position
// to row and back) is what pickers read their choice from.
class UIVerticalScroller : public Component {
 public:
  ScrollRect* m_ScrollRect = nullptr;            // drag and inertia; its content is the panel
  RectTransform* m_ScrollingPanel = nullptr;     // null: the scroll view's content
  float m_RowHeight = 0;                         // 0: the first row's height
  int StartingIndex = 0;
  float m_SnapSpeed = 12;                        // how fast it glides (1/s)
  float m_SnapVelocity = 300;                    // below this speed (units/s) it starts to snap
  float m_MinScale = 1;                          // scale of rows two rows or more from the centre
  Event<int> onIndexChanged;                     // the centred row changed
  Event<int> onSnapped;                          // the list came to rest on a row

  int ElementCount() const;
  GameObject* Element(int index) const;
  // The row nearest the centre now.
  int CurrentIndex() const;
  // Scrolls so that a row is centred (gliding, or at once).
  void SnapToElement(int index, bool animate = false);
  bool IsSnapping() const { return snapping_; }
  // The row mapping: the row centred at a panel position, and the panel position that
  // centres a row (both along the panel's anchored y).
  int RowAtPosition(float panelY) const;
  float PositionOfRow(int row) const;
  float RowHeight() const;

 protected:
  void Start() override;
  void LateUpdate() override;
 private:
  RectTransform* Panel() const;
  float ViewCenterY() const;
  void SetPanelY(float y);
  void ApplyScales();
  int last_ = -1;
  int target_ = -1;
  bool snapping_ = false;
  bool rested_ = false;
};

}  // namespace arstage
