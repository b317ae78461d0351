#pragma once
// Layout rectangles of UI objects, in the usual component-engine terms: anchors (a
// fraction of the parent's rect for each corner), a pivot (the point of the object's own
// rect that its position places and that it turns and scales about), a size delta
// (added to the anchored span) and an anchored position (the pivot's offset from the
// anchor point).
//
// Units are canvas units: a canvas with a `CanvasScaler` is laid out at its reference
// resolution (1080 x 1920 for a phone held upright) scaled to the screen, so the same
// numbers work on every view size. Screen coordinates are pixels with the origin at the
// bottom left.
//
// The transform's localPosition stays the pivot's position relative to the parent's
// pivot, as in the engine's own convention: code that moves an object by its
// localPosition (a scroll, a tween, a shake) moves its rect, and the next layout pass
// folds the change into anchoredPosition.
#include <vector>

#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

class Canvas;
class CanvasScaler;
class CanvasGroup;
class LayoutElement;
class HorizontalOrVerticalLayoutGroup;
class ContentSizeFitter;
class AspectRatioFitter;
class SafeArea;
class RectMask2D;
class Graphic;
class Selectable;

// The UI components of one object, found once and kept while its components stay the
// same (the layout pass and the draw list ask for them every frame).
struct UiParts {
  size_t components = static_cast<size_t>(-1);
  Canvas* canvas = nullptr;
  CanvasScaler* scaler = nullptr;
  CanvasGroup* group = nullptr;
  LayoutElement* element = nullptr;
  HorizontalOrVerticalLayoutGroup* layoutGroup = nullptr;
  ContentSizeFitter* sizeFitter = nullptr;
  AspectRatioFitter* aspectFitter = nullptr;
  SafeArea* safeArea = nullptr;
  RectMask2D* mask = nullptr;
  std::vector<Graphic*> graphics;
  std::vector<Selectable*> selectables;
};

// A 2D affine map from an object's local space (canvas units, origin at its pivot) to
// screen pixels.
struct UiMatrix {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  UiMatrix operator*(const UiMatrix& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, a * o.tx + c * o.ty + tx,
            b * o.tx + d * o.ty + ty};
  }
  static UiMatrix Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static UiMatrix Scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Scale along x of the mapped space (how long one local unit is on screen).
  float ScaleX() const;
  float ScaleY() const;
  bool Rotated() const { return b != 0 || c != 0; }
};

class RectTransform : public Component {
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Edge { Left, Right, Top, Bottom };

  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{};
  Vector2 sizeDelta{100, 100};

  // The object's own rect in its local space (origin at the pivot).
  Rect rect() const;
  // Distance of the lower-left (min) and upper-right (max) corners from their anchors.
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void set_offsetMin(Vector2 v);
  void set_offsetMax(Vector2 v);
  // Makes the rect this size along an axis, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);

  // Convenience for builders.
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);  // fills the parent, with insets
  void SetAnchors(Vector2 min, Vector2 max) { anchorMin = min, anchorMax = max; }
  void Place(Vector2 anchor, Vector2 pivotPoint, Vector2 position, Vector2 size);
  // Anchors the rect to one parent edge at an inset from it, with a size along that axis
  // (what layout groups do to their children).
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

  // The parent's rect size (the screen's canvas size for a canvas' children).
  Vector2 ParentSize() const;
  // The four corners on screen (pixels, origin bottom-left): bottom-left, top-left,
  // top-right, bottom-right.
  void GetWorldCorners(Vector2 out[4]) const;
  // The screen rectangle that holds the four corners.
  Rect ScreenRect() const;

  // Internal: the localPosition the layout last wrote (so outside changes can be told apart).
  Vector2 syncedLocal_{};
  bool synced_ = false;
  // Internal: the object's UI components (see UiParts).
  mutable UiParts parts_;

 protected:
  void OnAttached() override;
  bool WantsUpdate() const override { return false; }
};

// Scales a canvas from its reference resolution to the screen.
class CanvasScaler : public Component {
 public:
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
  Vector2 referenceResolution{1080, 1920};
  // Expand: the whole reference area always fits (the canvas grows along the longer
  // side), the right choice when the device turns between portrait and landscape.
  ScreenMatchMode screenMatchMode = ScreenMatchMode::Expand;
  float matchWidthOrHeight = 0;  // 0 width, 1 height (MatchWidthOrHeight only)
  // Screen pixels per canvas unit for a screen of that size.
  float ScaleFactorFor(float screenWidth, float screenHeight) const;

 protected:
  bool WantsUpdate() const override { return false; }
};

// How an object of the UI sits on screen: its local-to-screen map, its rect size and pivot.
struct UiNode {
  bool inCanvas = false;  // false: not under a canvas (legacy absolute rects)
  UiMatrix matrix;        // local (origin at the pivot) to screen pixels
  Vector2 size;           // rect size in canvas units
  Vector2 pivot{0.5f, 0.5f};
  float scaleFactor = 1;  // the canvas' pixels per unit
  Rect LocalRect() const { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }
  // Axis-aligned screen rect of the local rect r.
  Rect ScreenRectOf(Rect r) const;
};

namespace uilayout {
// The object's rect transform (null when it has none).
RectTransform* RectOf(const GameObject* g);
// The object's UI components: kept with its rect transform, looked up afresh without.
const UiParts& PartsOf(const GameObject* g);
// The node of a canvas object (covers the screen).
UiNode CanvasNode(const GameObject* canvas);
// The node of a child given its parent's node.
UiNode ChildNode(const UiNode& parent, const GameObject* child);
// The node of any object, resolved from its canvas down (null object: not in a canvas).
UiNode Resolve(const GameObject* g);
// The localPosition of a rect transform as the layout places it (pivot from parent pivot).
Vector2 LayoutLocalPosition(const RectTransform& rt, Vector2 parentSize, Vector2 parentPivot);
}  // namespace uilayout

}  // namespace arstage
