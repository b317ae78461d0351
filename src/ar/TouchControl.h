#pragma once
// A generic touch control for an object: one finger dragging turns it, two fingers
// pinching scale it, and a tap (a touch that ends about where it began, not on the UI)
// switches the spinner on the same object on or off.
#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

class ActivatedScript;

class TouchControl : public Component {
 public:
  float zoomSpeed = 0.5f;
  float moveSpeed = 2;
  float roughDiff = 3;
  Vector2 startPos{0, 0};
  Vector2 endPos{0, 0};
  ActivatedScript* activate = nullptr;  // the spinner of this object, off at start

 protected:
  void Start() override;
  void Update() override;
};

}  // namespace arstage
