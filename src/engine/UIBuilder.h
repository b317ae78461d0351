#pragma once
// Small helpers for scene builders: the objects a screen is made of.
#include <string>

#include "engine/UI.h"

namespace arstage::ui {

// A canvas root (optionally with a canvas group) drawn at the given order.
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
