#pragma once
#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

// A screen's menu button: its clicks open the menu bar.
class MenuButtonController : public Component {
 public:
  void GoToPhoto();

 protected:
  void Awake() override;
  void OnDestroy() override { click_.Reset(); }
  bool WantsUpdate() const override { return false; }

 private:
  Subscription click_;
};

}  // namespace arstage
