/*
 * Turns anchors, fitters and layout groups into concrete rects for the active objects under each
 * canvas. A rebuild runs four walks over a subtree in a fixed order: outside moves are folded into
 * anchored positions, the horizontal pass sizes and places, the vertical pass does the same using
 * the new widths, and the results are written to localPosition. Measuring recurses from the
 * children up, while sizing goes from the parent down, so a parent's size is settled on an axis
 * before its children use it. The walks share their state through the rect transforms themselves,
 * including the last written position, which the next rebuild compares against.
 */
#include "engine/UILayout.h"

#include <algorithm>
#include <cmath>

#include "engine/SceneManager.h"
#include "engine/UI.h"

namespace arstage {

namespace uilayout {

namespace {

float Axis(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }
void SetAxis(Vector2& v, int axis, float value) { (axis == 0 ? v.x : v.y) = value; }

bool Active(GameObject* g) { return g->activeSelf() && !g->destroyed(); }

// A disabled LayoutElement has no say, so its object takes part in the group again.
bool Ignored(GameObject* g) {
  auto* le = PartsOf(g).element;
  return le && le->enabled() && le->ignoreLayout;
}

// The size of g's rect given its parent's size.
Vector2 SizeIn(GameObject* g, Vector2 parentSize) {
  // A canvas takes its size from its node, not from its anchors. An object without a rect passes
  // its parent's size through to its children.
  if (PartsOf(g).canvas) return CanvasNode(g).size;
  auto* rt = RectOf(g);
  if (!rt) return parentSize;
  // The anchors claim a share of the parent and sizeDelta is added to it: anchors 0 to 1 in a 400
  // wide parent with a sizeDelta of -20 give 380. With equal anchors the share is zero and
  // sizeDelta is the size itself.
  return {(rt->anchorMax.x - rt->anchorMin.x) * parentSize.x + rt->sizeDelta.x,
          (rt->anchorMax.y - rt->anchorMin.y) * parentSize.y + rt->sizeDelta.y};
}

// Measuring and placing both use this filter, so a group's measured size covers the same children
// it later places. Children left out here are still visited by AxisPass.
std::vector<GameObject*> LayoutChildren(GameObject* g) {
  std::vector<GameObject*> out;
  Transform* t = g->transform();
  for (size_t i = 0; i < t->childCount(); ++i) {
    GameObject* c = t->GetChild(i)->gameObject();
    if (Active(c) && RectOf(c) && !Ignored(c)) out.push_back(c);
  }
  return out;
}

HorizontalOrVerticalLayoutGroup* GroupOf(GameObject* g) {
  auto* lg = PartsOf(g).layoutGroup;
  return lg && lg->enabled() ? lg : nullptr;
}

// Declared ahead because GroupSizes and SizesIn call each other down nested groups.
Sizes SizesIn(GameObject* g, int axis, Vector2 parentSize);

// What a group prefers: its padding plus its children's sizes along its direction, or
// the largest child across it.
Sizes GroupSizes(HorizontalOrVerticalLayoutGroup* lg, GameObject* g, int axis, Vector2 ownSize) {
  const bool along = (axis == 1) == lg->IsVertical();
  const bool control = axis == 0 ? lg->childControlWidth : lg->childControlHeight;
  const bool expand = axis == 0 ? lg->childForceExpandWidth : lg->childForceExpandHeight;
  float pad = axis == 0 ? lg->padding.left + lg->padding.right : lg->padding.top + lg->padding.bottom;
  Sizes total;
  auto children = LayoutChildren(g);
  for (size_t i = 0; i < children.size(); ++i) {
    Sizes c = SizesIn(children[i], axis, ownSize);
    // A group that doesn't control this axis won't resize the child, so the child's present size
    // replaces both its minimum and its preference.
    if (!control) {
      float cur = Axis(SizeIn(children[i], ownSize), axis);
      c.min = c.preferred = cur;
    }
    float flex = expand ? std::max(c.flexible, 1.0f) : c.flexible;
    if (along) {
      total.min += c.min;
      total.preferred += c.preferred;
      total.flexible += flex;
      // Spacing goes between children only. Three children preferring 50 with spacing 10 and
      // padding 5 + 5 come to 150 + 20 + 10 = 180.
      if (i) total.min += lg->spacing, total.preferred += lg->spacing;
    } else {
      total.min = std::max(total.min, c.min);
      total.preferred = std::max(total.preferred, c.preferred);
      total.flexible = std::max(total.flexible, flex);
    }
  }
  total.min += pad;
  total.preferred += pad;
  return total;
}

// An enabled layout group decides the size and the object's own graphics are then not measured;
// otherwise the largest enabled graphic counts. A LayoutElement overrides either result.
Sizes SizesIn(GameObject* g, int axis, Vector2 parentSize) {
  Sizes s;
  Vector2 own = SizeIn(g, parentSize);
  if (auto* lg = GroupOf(g)) {
    s = GroupSizes(lg, g, axis, own);
  } else {
    // A copy: measuring may look up other objects' parts.
    const std::vector<Graphic*> graphics = PartsOf(g).graphics;
    for (Graphic* comp : graphics) {
      if (!comp->enabled()) continue;
      if (auto* text = dynamic_cast<Text*>(comp)) {
        // The height is measured at the present width, so it is right only once the horizontal
        // pass has settled that width.
        s.preferred = std::max(s.preferred, axis == 0 ? text->preferredWidth() : text->PreferredHeightForWidth(own.x));
      } else if (auto* image = dynamic_cast<Image*>(comp)) {
        s.preferred = std::max(s.preferred, Axis(image->NativeSize(), axis));
      } else if (auto* raw = dynamic_cast<RawImage*>(comp)) {
        if (raw->texture) s.preferred = std::max(s.preferred, static_cast<float>(axis == 0 ? raw->texture->width : raw->texture->height));
      }
    }
  }
  if (auto* le = PartsOf(g).element; le && le->enabled()) {
    float mn = axis == 0 ? le->minWidth : le->minHeight;
    float pr = axis == 0 ? le->preferredWidth : le->preferredHeight;
    float fl = axis == 0 ? le->flexibleWidth : le->flexibleHeight;
    // Zero counts as set and replaces the measured value; only negative values leave it alone.
    if (mn >= 0) s.min = mn;
    if (pr >= 0) s.preferred = pr;
    if (fl >= 0) s.flexible = fl;
  }
  // Must follow the overrides, so that a minimum of 80 lifts a preference of 50 to 80.
  s.preferred = std::max(s.preferred, s.min);
  return s;
}

// Relies on the alignments counting three to a row: index 5 is column 2, row 1, giving 1
// horizontally and 0.5 vertically.
float AlignFraction(HorizontalOrVerticalLayoutGroup::Alignment a, int axis) {
  int i = static_cast<int>(a);
  if (axis == 0) return (i % 3) * 0.5f;
  return (i / 3) * 0.5f;  // 0 upper, 0.5 middle, 1 lower: a fraction from the top
}

void LayoutGroupAxis(HorizontalOrVerticalLayoutGroup* lg, GameObject* g, int axis, Vector2 ownSize) {
  auto children = LayoutChildren(g);
  if (lg->reverseArrangement) std::reverse(children.begin(), children.end());
  const bool along = (axis == 1) == lg->IsVertical();
  const bool control = axis == 0 ? lg->childControlWidth : lg->childControlHeight;
  const bool expand = axis == 0 ? lg->childForceExpandWidth : lg->childForceExpandHeight;
  const float padStart = axis == 0 ? lg->padding.left : lg->padding.top;
  const float padEnd = axis == 0 ? lg->padding.right : lg->padding.bottom;
  const float inner = Axis(ownSize, axis) - padStart - padEnd;
  const float align = AlignFraction(lg->childAlignment, axis);
  const RectTransform::Edge edge = axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top;

  std::vector<Sizes> sizes;
  for (GameObject* c : children) {
    Sizes s = SizesIn(c, axis, ownSize);
    if (!control) s.min = s.preferred = Axis(SizeIn(c, ownSize), axis);
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    sizes.push_back(s);
  }

  if (!along) {
    for (size_t i = 0; i < children.size(); ++i) {
      float size = sizes[i].preferred;
      // Across the group, a flexible child fills the inner size and another is cut down to it, but
      // neither goes below its minimum. With an inner size of 100, a fixed child preferring 150
      // gets 100, or 120 if that is its minimum.
      if (control) size = sizes[i].flexible > 0 ? std::max(inner, sizes[i].min) : std::max(std::min(inner, size), sizes[i].min);
      // An oversized child gives a negative remainder: 140 in 100, centred, starts 20 before the
      // padding edge and overflows both sides equally.
      float pos = padStart + (inner - size) * align;
      RectOf(children[i])->SetInsetAndSizeFromParentEdge(edge, pos, size);
    }
    return;
  }

  float totalMin = 0, totalPref = 0, totalFlex = 0;
  for (auto& s : sizes) totalMin += s.min, totalPref += s.preferred, totalFlex += s.flexible;
  // The count is unsigned, so an empty group must not reach the subtraction.
  const float gaps = children.empty() ? 0 : lg->spacing * static_cast<float>(children.size() - 1);
  float free = inner - gaps - totalPref;
  // Short of room: sizes go from preferred towards their minimum.
  float shrink = 1;
  // Two children with minimum 20 and preference 80 in a space of 100 give (100 - 40) / (160 - 40)
  // = 0.5, so each gets 50. The second test prevents a division by zero, and the clamp stops at
  // the minimums even if those overflow.
  if (control && free < 0 && totalPref > totalMin)
    shrink = std::clamp((inner - gaps - totalMin) / (totalPref - totalMin), 0.0f, 1.0f);
  float pos = padStart;
  float extraEach = 0;
  if (free > 0) {
    if (totalFlex > 0) {
      // Children the group can't resize get equal slots of free space, whatever their flexible
      // weights.
      if (!control) extraEach = free / static_cast<float>(std::max<size_t>(children.size(), 1));
    } else {
      // Alignment moves the row as a whole, and only when nothing flexible takes up the free
      // space. A row short of room starts at the padding.
      pos += free * align;
    }
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const Sizes& s = sizes[i];
    float size = s.preferred;
    // Controlled children share free space by weight: with 80 free, weights 1 and 3 add 20 and 60.
    if (control) {
      if (free < 0) size = s.min + (s.preferred - s.min) * shrink;
      else if (totalFlex > 0) size = s.preferred + free * (s.flexible / totalFlex);
    }
    float slot = size + (control ? 0 : (totalFlex > 0 ? extraEach : 0));
    // The child is centred in its slot: a size of 50 in a slot of 70 is inset by 10.
    RectOf(children[i])->SetInsetAndSizeFromParentEdge(edge, pos + (slot - size) / 2, size);
    pos += slot + lg->spacing;
  }
}

// The content fitter runs before the aspect fitter, which therefore works from the fitted size.
void FitAxis(GameObject* g, int axis, Vector2 parentSize) {
  auto* rt = RectOf(g);
  if (!rt) return;
  const UiParts& parts = PartsOf(g);
  if (auto* f = parts.sizeFitter; f && f->enabled()) {
    auto mode = axis == 0 ? f->horizontalFit : f->verticalFit;
    if (mode != ContentSizeFitter::FitMode::Unconstrained) {
      Sizes s = SizesIn(g, axis, parentSize);
      float size = mode == ContentSizeFitter::FitMode::MinSize ? s.min : s.preferred;
      float old = Axis(SizeIn(g, parentSize), axis);
      if (std::fabs(old - size) > 1e-4f) {
        // Keep the anchors; the span of the anchors is part of the size.
        float span = axis == 0 ? (rt->anchorMax.x - rt->anchorMin.x) * parentSize.x
                               : (rt->anchorMax.y - rt->anchorMin.y) * parentSize.y;
        // With an anchor span of 300 and a wanted size of 120, sizeDelta becomes -180, which
        // SizeIn turns back into 120.
        SetAxis(rt->sizeDelta, axis, size - span);
      }
    }
  }
  if (auto* a = parts.aspectFitter; a && a->enabled() && a->aspectRatio > 0) {
    using M = AspectRatioFitter::AspectMode;
    Vector2 cur = SizeIn(g, parentSize);
    switch (a->aspectMode) {
      case M::None: break;
      case M::WidthControlsHeight:
        // Waits for the vertical pass, when the width is final.
        if (axis == 1) rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, cur.x / a->aspectRatio);
        break;
      case M::HeightControlsWidth:
        if (axis == 0) rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, cur.y * a->aspectRatio);
        break;
      case M::FitInParent:
      case M::EnvelopeParent: {
        // The horizontal pass sets both dimensions at once, so the vertical pass has nothing left
        // to do.
        if (axis != 0) break;
        float w = parentSize.x, h = parentSize.y;
        if (w <= 0 || h <= 0) break;
        bool fit = a->aspectMode == M::FitInParent;
        float fw = w, fh = w / a->aspectRatio;
        // For a ratio of 1 in a 400 by 200 parent the first guess is 400 by 400. Fitting switches
        // to 200 by 200; enveloping keeps 400 by 400, which already covers the parent.
        if ((fit && fh > h) || (!fit && fh < h)) fh = h, fw = h * a->aspectRatio;
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->anchoredPosition = {};
        rt->sizeDelta = {fw - w, fh - h};
        break;
      }
    }
  }
}

// Expresses the safe area as anchor fractions: an area from 50 to 950 on a 1000 wide screen gives
// anchors 0.05 and 0.95. Offsets are cleared on each rebuild, so moves made to this rect don't
// last.
void SafeAreaFit(GameObject* g) {
  auto* sa = PartsOf(g).safeArea;
  auto* rt = RectOf(g);
  if (!sa || !sa->enabled() || !rt) return;
  float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  if (sw <= 0 || sh <= 0) return;
  Rect safe = Screen::safeArea();
  rt->anchorMin = {safe.x / sw, safe.y / sh};
  rt->anchorMax = {(safe.x + safe.width) / sw, (safe.y + safe.height) / sh};
  rt->sizeDelta = {};
  rt->anchoredPosition = {};
}

// Before layout: outside moves of localPosition become part of anchoredPosition.
void FoldMoves(GameObject* g) {
  if (!Active(g)) return;
  // Until WritePositions has run once there is no written position to compare with, so a
  // difference would mean nothing.
  if (auto* rt = RectOf(g); rt && rt->synced_) {
    Vector3 lp = g->transform()->localPosition;
    Vector2 delta = Vector2(lp.x, lp.y) - rt->syncedLocal_;
    if (delta.x != 0 || delta.y != 0) {
      rt->anchoredPosition = rt->anchoredPosition + delta;
      // Records the move as handled, so folding again doesn't add it twice. If layout wrote 100
      // and other code set 130, anchoredPosition gains 30 once.
      rt->syncedLocal_ = {lp.x, lp.y};
    }
  }
  SafeAreaFit(g);
  Transform* t = g->transform();
  for (size_t i = 0; i < t->childCount(); ++i) FoldMoves(t->GetChild(i)->gameObject());
}

// A parent's group places a child before the child's own fitter runs, so the fitter has the last
// word on that child's size.
void AxisPass(GameObject* g, int axis, Vector2 parentSize) {
  if (!Active(g)) return;
  FitAxis(g, axis, parentSize);
  // Read after FitAxis, which may have just changed it.
  Vector2 own = SizeIn(g, parentSize);
  if (auto* lg = GroupOf(g)) LayoutGroupAxis(lg, g, axis, own);
  Transform* t = g->transform();
  for (size_t i = 0; i < t->childCount(); ++i) AxisPass(t->GetChild(i)->gameObject(), axis, own);
}

// After layout: localPosition shows where the layout put each rect.
void WritePositions(GameObject* g, Vector2 parentSize, Vector2 parentPivot) {
  if (!Active(g)) return;
  Vector2 own = SizeIn(g, parentSize);
  // An object without a rect hands its parent's pivot on, so rects below it are placed as if it
  // weren't there.
  Vector2 pivot = parentPivot;
  const bool canvas = PartsOf(g).canvas != nullptr;
  if (auto* rt = RectOf(g); rt && !canvas) {
    Vector2 lp = LayoutLocalPosition(*rt, parentSize, parentPivot);
    Vector3& p = g->transform()->localPosition;
    // Only x and y are written; z keeps whatever value it had.
    p.x = lp.x;
    p.y = lp.y;
    rt->syncedLocal_ = lp;
    rt->synced_ = true;
    pivot = rt->pivot;
  } else if (canvas) {
    // A canvas's own position is left alone, and its children are placed relative to its centre.
    pivot = {0.5f, 0.5f};
  }
  Transform* t = g->transform();
  for (size_t i = 0; i < t->childCount(); ++i) WritePositions(t->GetChild(i)->gameObject(), own, pivot);
}

void CollectCanvases(GameObject* g, std::vector<GameObject*>& out) {
  if (!Active(g)) return;
  if (PartsOf(g).canvas) {
    out.push_back(g);
    return;  // nested canvases are laid out with their parent
  }
  Transform* t = g->transform();
  for (size_t i = 0; i < t->childCount(); ++i) CollectCanvases(t->GetChild(i)->gameObject(), out);
}

}  // namespace

// Measures against the parent's resolved size, or the canvas node's for a root or a canvas. Ask
// for height only when the width is up to date, as wrapped text depends on it.
Sizes SizesOf(GameObject* g, int axis) {
  Transform* p = g->transform()->parent();
  Vector2 parentSize = p ? Resolve(p->gameObject()).size : CanvasNode(g).size;
  if (!p || PartsOf(g).canvas) parentSize = CanvasNode(g).size;
  return SizesIn(g, axis, parentSize);
}

void RebuildSubtree(GameObject* root) {
  if (!root || !Active(root)) return;
  Transform* p = root->transform()->parent();
  const bool canvas = PartsOf(root).canvas != nullptr;
  UiNode parent = canvas || !p ? CanvasNode(root) : Resolve(p->gameObject());
  // A subtree that isn't in a canvas is left untouched.
  if (!parent.inCanvas && !canvas) return;
  // Folding comes first because WritePositions overwrites localPosition, and an outside move not
  // yet folded would be lost.
  FoldMoves(root);
  AxisPass(root, 0, parent.size);
  AxisPass(root, 1, parent.size);
  WritePositions(root, parent.size, parent.pivot);
}

void Rebuild() {
  std::vector<GameObject*> canvases;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots()) CollectCanvases(r.get(), canvases);
  for (GameObject* c : canvases) RebuildSubtree(c);
}

}  // namespace uilayout

}  // namespace arstage
