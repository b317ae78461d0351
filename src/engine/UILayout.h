#pragma once
// Layout helpers that size and place rect transforms: the screen's safe area, fitters
// (content size, aspect ratio), layout groups (vertical, horizontal) and per-element
// overrides. They run in the layout pass (`uilayout::Rebuild`), which the frame runs
// before input and the renderer before drawing: widths first (the whole tree), then
// heights, so a wrapped text knows its width before its height is asked.
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/TextAnchor.h"

namespace arstage {

class Engine;

// Overrides what an object asks of a layout group. Negative values: not set.
class LayoutElement : public Component {
 public:
  bool ignoreLayout = false;
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;

 protected:
  bool WantsUpdate() const override { return false; }
};

struct RectOffset {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// Places its active children in a row or a column, in hierarchy order (first at the
// top or at the left). With childControl the group sets the children's sizes to what
// they prefer (plus a share of the free space for flexible ones); with forceExpand every
// child counts as flexible.
class HorizontalOrVerticalLayoutGroup : public Component {
 public:
  using Alignment = TextAnchor;
  RectOffset padding;
  float spacing = 0;
  Alignment childAlignment = Alignment::UpperLeft;
  bool childControlWidth = true, childControlHeight = true;
  bool childForceExpandWidth = false, childForceExpandHeight = false;
  bool reverseArrangement = false;
  virtual bool IsVertical() const = 0;

 protected:
  bool WantsUpdate() const override { return false; }
};
class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  bool IsVertical() const override { return true; }
};
class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  bool IsVertical() const override { return false; }
};

// Sizes its own rect to what its content prefers (a text's measured size, a group's
// children), along each axis that is not Unconstrained.
class ContentSizeFitter : public Component {
 public:
  enum class FitMode { Unconstrained, MinSize, PreferredSize };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

 protected:
  bool WantsUpdate() const override { return false; }
};

// Keeps its rect at a width-to-height ratio.
class AspectRatioFitter : public Component {
 public:
  enum class AspectMode { None, WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };
  AspectMode aspectMode = AspectMode::None;
  float aspectRatio = 1;

 protected:
  bool WantsUpdate() const override { return false; }
};

// Fits its rect to the screen's safe area (the part not covered by notches and bars);
// its parent should be a canvas or span the screen.
class SafeArea : public Component {
 protected:
  bool WantsUpdate() const override { return false; }
};

namespace uilayout {
// Lays out every canvas of every loaded scene.
void Rebuild();
// Lays out one subtree (its root's own rect stays as it is, unless a fitter sizes it).
void RebuildSubtree(GameObject* root);
// What an object prefers along an axis (0 horizontal, 1 vertical), as a layout group
// asks it: min, preferred, flexible.
struct Sizes {
  float min = 0, preferred = 0, flexible = 0;
};
Sizes SizesOf(GameObject* g, int axis);
}  // namespace uilayout

}  // namespace arstage
