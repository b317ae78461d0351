#include "engine/UIBuilder.h"

namespace arstage::ui {

GameObject* MakeCanvas(const std::string& name, int sortingOrder, Transform* parent) {
  GameObject* g = GameObject::Create(name, parent);
  g->AddComponent<Canvas>()->sortingOrder = sortingOrder;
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
