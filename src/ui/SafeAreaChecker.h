#pragma once
// A guide over the screen's safe area for checking layouts on notched devices; debug builds
// show it, release builds switch the whole object off.
#include "engine/GameObject.h"

namespace arstage {

class SafeAreaChecker : public Component {
 public:
  GameObject* SafeLine = nullptr;

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
