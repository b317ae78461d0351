/*
 * Stacks items by moving the rects of their graphics directly: LateUpdate walks the containers
 * with one running edge, and Shift carries an item's whole subtree by the offset found for its
 * first graphic. Inactive items and items without a graphic take no space.
 */
#include "scenes/StackLayout.h"

namespace arstage {

void StackLayout::Shift(GameObject* g, float dx, float dy) {
  if (dx == 0 && dy == 0) return;
  GameObject::VisitPreOrder(g, true, [&](GameObject* o) {
    for (auto* gr : o->GetComponents<Graphic>()) {
      gr->rect.x += dx;
      gr->rect.y += dy;
    }
    return true;
  });
}

void StackLayout::LateUpdate() {
  float at = start;
  auto place = [&](GameObject* item) {
    if (!item->activeSelf() || item->destroyed()) return;
    Graphic* root = item->GetComponent<Graphic>();
    if (!root) return;
    const Rect r = root->rect;
    if (horizontal) {
      Shift(item, at - r.x, 0);
      at += r.width + spacing;
    } else {
      // The y axis points up and rect.y is the bottom edge: with at 1000, height 100 and spacing
      // 10, the item's bottom goes to 900 and the next top is 890.
      Shift(item, 0, (at - r.height) - r.y);
      at -= r.height + spacing;
    }
  };
  for (Transform* c : containers) {
    if (!c || !c->gameObject()->activeSelf()) continue;
    GameObject* g = c->gameObject();
    if (c->childCount() == 0) {
      place(g);
      continue;
    }
    for (size_t i = 0; i < c->childCount(); ++i) place(c->GetChild(i)->gameObject());
  }
}

}  // namespace arstage
