#pragma once
// A spinner: turns its object by one degree about its own vertical axis every frame, so it
// spins faster at higher frame rates.
#include "engine/GameObject.h"

namespace arstage {

class ActivatedScript : public Component {
 protected:
  void Update() override { transform()->Rotate({0, 1, 0}); }
};

}  // namespace arstage
