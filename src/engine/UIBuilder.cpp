/*
 * Creates screen objects, gives them their components and returns the one a caller goes on to set
 * up. The Place functions turn insets, bands or fixed sizes into anchors, pivot, position and size
 * delta; Layout writes these to a RectTransform, and the makers that take a Place go through it.
 * The Rect makers skip that step and store an absolute rect on the graphic. Buttons, toggles and
 * scroll views are composed from the simpler makers, with children hung under the transform just
 * made.
 */
#include "engine/UIBuilder.h"

namespace arstage::ui {

// The anchors span the parent, so size is what gets added to the parent's size, and negative
// values shrink it. Position moves the centre by half the difference of opposite insets. Fill(40,
// 0, 20, 0) gives x 10 and width -60; in a parent 1080 wide that is a rect of 1020, from 40 to
// 1060.
Place Fill(float left, float bottom, float right, float top) {
  Place p;
  p.anchorMin = {0, 0};
  p.anchorMax = {1, 1};
  p.position = {(left - right) / 2, (bottom - top) / 2};
  p.size = {-(left + right), -(bottom + top)};
  return p;
}

// Both anchors lie on the top edge, so the height is taken as it is while the width stays relative
// to the parent. With the pivot on the band's own top edge, fromTop counts downwards: TopBand(120,
// 30) covers 30 to 150 below the parent's top.
Place TopBand(float height, float fromTop, float left, float right) {
  Place p;
  p.anchorMin = {0, 1};
  p.anchorMax = {1, 1};
  p.pivot = {0.5f, 1};
  p.position = {(left - right) / 2, -fromTop};
  p.size = {-(left + right), height};
  return p;
}

Place BottomBand(float height, float fromBottom, float left, float right) {
  Place p;
  p.anchorMin = {0, 0};
  p.anchorMax = {1, 0};
  // The pivot on the band's lower edge makes fromBottom the gap beneath it, whatever the height.
  p.pivot = {0.5f, 0};
  p.position = {(left - right) / 2, fromBottom};
  p.size = {-(left + right), height};
  return p;
}

Place At(Vector2 anchor, Vector2 position, Vector2 size) {
  Place p;
  p.anchorMin = p.anchorMax = p.pivot = anchor;
  p.position = position;
  p.size = size;
  return p;
}

Place Centered(Vector2 size, Vector2 offset) { return At({0.5f, 0.5f}, offset, size); }

RectTransform* Layout(GameObject* g, const Place& place) {
  auto* rt = g->GetComponent<RectTransform>();
  if (!rt) rt = g->AddComponent<RectTransform>();
  rt->anchorMin = place.anchorMin;
  rt->anchorMax = place.anchorMax;
  rt->pivot = place.pivot;
  rt->anchoredPosition = place.position;
  rt->sizeDelta = place.size;
  return rt;
}

GameObject* MakeRect(Transform* parent, const std::string& name, const Place& place) {
  GameObject* g = GameObject::Create(name, parent);
  Layout(g, place);
  return g;
}

Image* MakeImage(Transform* parent, const std::string& name, const Place& place, Color color, bool raycastTarget) {
  GameObject* g = MakeRect(parent, name, place);
  Image* img = g->AddComponent<Image>();
  img->color = color;
  img->raycastTarget = raycastTarget;
  return img;
}

Text* MakeText(Transform* parent, const std::string& name, const std::string& text, const Place& place, float fontSize,
               TextAnchor alignment) {
  GameObject* g = MakeRect(parent, name, place);
  Text* t = g->AddComponent<Text>();
  t->text = text;
  t->fontSize = fontSize;
  t->alignment = alignment;
  return t;
}

Button* MakeButton(Transform* parent, const std::string& name, const Place& place, const std::string& caption,
                   const std::string& captionTerm) {
  // White is neutral here, as drawing multiplies the graphic's colour by the button's tint.
  Image* img = MakeImage(parent, name, place, Color::White(), true);
  Button* b = img->gameObject()->AddComponent<Button>();
  b->targetGraphic = img;
  Text* t = MakeText(img->transform(), "Text", caption, Fill(), 44, TextAnchor::MiddleCenter);
  t->horizontalOverflow = HorizontalWrapMode::Wrap;
  t->ellipsis = true;
  if (!captionTerm.empty()) t->gameObject()->AddComponent<Localize>()->Term = captionTerm;
  return b;
}

ScrollRect* MakeScrollView(Transform* parent, const std::string& name, const Place& place, float spacing) {
  GameObject* view = MakeRect(parent, name, place);
  // An invisible graphic so a drag anywhere in the view is caught.
  Image* catcher = view->AddComponent<Image>();
  catcher->color = Color::Clear();
  view->AddComponent<RectMask2D>();
  auto* scroll = view->AddComponent<ScrollRect>();
  // The height starts at 0 because the fitter below sets it from the rows; the pivot at the top
  // makes the content grow downwards.
  GameObject* content = MakeRect(view->transform(), "Content", TopBand(0));
  auto* column = content->AddComponent<VerticalLayoutGroup>();
  column->spacing = spacing;
  column->childControlHeight = true;
  column->childControlWidth = true;
  column->childForceExpandWidth = true;
  auto* fitter = content->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  scroll->content = content;
  scroll->viewport = view;
  return scroll;
}

GameObject* MakeCanvas(const std::string& name, int sortingOrder, Transform* parent) {
  GameObject* g = GameObject::Create(name, parent);
  g->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  g->AddComponent<CanvasScaler>();
  Layout(g, Fill());
  return g;
}

Image* MakeImage(Transform* parent, const std::string& name, Rect rect, bool raycastTarget) {
  GameObject* g = GameObject::Create(name, parent);
  Image* img = g->AddComponent<Image>();
  img->rect = rect;
  img->raycastTarget = raycastTarget;
  return img;
}

Text* MakeText(Transform* parent, const std::string& name, const std::string& text, Rect rect) {
  GameObject* g = GameObject::Create(name, parent);
  Text* t = g->AddComponent<Text>();
  t->text = text;
  t->rect = rect;
  return t;
}

Button* MakeButton(Transform* parent, const std::string& name, Rect rect, const std::string& caption,
                   const std::string& captionTerm) {
  Image* img = MakeImage(parent, name, rect, true);
  Button* b = img->gameObject()->AddComponent<Button>();
  // The caption takes the button's own rect, since these rects are absolute and not relative to
  // the parent.
  Text* t = MakeText(img->transform(), "Text", caption, rect);
  if (!captionTerm.empty()) t->gameObject()->AddComponent<Localize>()->Term = captionTerm;
  return b;
}

Toggle* MakeToggle(Transform* parent, const std::string& name, Rect rect, bool isOn) {
  Image* img = MakeImage(parent, name, rect, true);
  Toggle* t = img->gameObject()->AddComponent<Toggle>();
  t->SetIsOnWithoutNotify(isOn);
  return t;
}

}  // namespace arstage::ui
