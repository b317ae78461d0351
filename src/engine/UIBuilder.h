#pragma once
// Small helpers for scene builders: the objects a screen is made of.
//
// Two kinds of placement: the Rect overloads give an absolute screen rect (objects of
// code that places by screen pixels), the Place ones a rect transform laid out in canvas
// units against the canvas' reference resolution (1080 x 1920 upright).
#include <string>

#include "engine/UI.h"
#include "engine/UIWidgets.h"

namespace arstage::ui {

// Where a rect transform goes: anchors, pivot, anchored position, size delta.
struct Place {
  Vector2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f};
  Vector2 position{};
  Vector2 size{100, 100};
};
// Spans the parent, inset from its edges.
Place Fill(float left = 0, float bottom = 0, float right = 0, float top = 0);
// A band along the top or bottom edge (full width, inset from the sides).
Place TopBand(float height, float fromTop = 0, float left = 0, float right = 0);
Place BottomBand(float height, float fromBottom = 0, float left = 0, float right = 0);
// A fixed size at an anchor point of the parent (the pivot at the same fraction of
// the rect, so At({0, 1}, {40, -40}, s) puts its top-left corner 40 in from the corner).
Place At(Vector2 anchor, Vector2 position, Vector2 size);
// A fixed size centred, moved by offset.
Place Centered(Vector2 size, Vector2 offset = {});

// Sets (adding when missing) the object's rect transform.
RectTransform* Layout(GameObject* g, const Place& place);
// An empty laid-out object (a group, a row, a list).
GameObject* MakeRect(Transform* parent, const std::string& name, const Place& place);
Image* MakeImage(Transform* parent, const std::string& name, const Place& place, Color color,
                 bool raycastTarget = false);
Text* MakeText(Transform* parent, const std::string& name, const std::string& text, const Place& place, float fontSize,
               TextAnchor alignment = TextAnchor::MiddleLeft);
// An image that takes touches with a Button and a "Text" child filling it (with a
// Localize when a caption term is given).
Button* MakeButton(Transform* parent, const std::string& name, const Place& place, const std::string& caption,
                   const std::string& captionTerm = "");
// A scroll view: the view (clipping, taking drags) with a "Content" child anchored at
// its top, laid out as a column that grows with its rows.
ScrollRect* MakeScrollView(Transform* parent, const std::string& name, const Place& place, float spacing = 0);

// A canvas root (optionally with a canvas group) drawn at the given order. It covers the
// screen and is scaled from the reference resolution.
GameObject* MakeCanvas(const std::string& name, int sortingOrder, Transform* parent = nullptr);
// A full-screen or placed image; raycastTarget makes it catch touches.
Image* MakeImage(Transform* parent, const std::string& name, Rect rect = {}, bool raycastTarget = true);
Text* MakeText(Transform* parent, const std::string& name, const std::string& text, Rect rect = {});
// A button: an image that takes the touch, a Button, and a "Text" child (with a Localize
// when a caption term is given).
Button* MakeButton(Transform* parent, const std::string& name, Rect rect, const std::string& caption,
                   const std::string& captionTerm = "");
Toggle* MakeToggle(Transform* parent, const std::string& name, Rect rect, bool isOn);

}  // namespace arstage::ui
