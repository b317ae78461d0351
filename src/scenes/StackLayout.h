#pragma once
// Lays out list rows built at run time one after the other, for screens whose objects
// carry absolute screen rects: every frame the active items of the given containers are
// moved so that they follow each other from `start` down (or to the right), `spacing`
// apart. A container with children stands for its active children (rows); one without
// is an item itself (a section header). An item's whole subtree moves with its first
// graphic.
#include <vector>

#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class StackLayout : public Component {
 public:
  std::vector<Transform*> containers;
  bool horizontal = false;
  float start = 0;  // the first item's top edge (vertical) or left edge (horizontal)
  float spacing = 0;

  // Moves every graphic under g by (dx, dy).
  static void Shift(GameObject* g, float dx, float dy);

 protected:
  void LateUpdate() override;
};

}  // namespace arstage
