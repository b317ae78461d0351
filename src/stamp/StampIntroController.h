#pragma once
// A stamp intro played as an animated stamp model: on its first frame the object places
// itself full screen in front of the camera, fitted to the model's bounds; StartAnimation
// shows the model and plays its state, and when the state ends the model is hidden and
// OnEndAnimationEvent is raised.
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class StampIntroController : public Component {
 public:
  static constexpr const char* STATE = "Take 001";

  // Scene-supplied.
  GameObject* m_StampObject = nullptr;
  Animator* m_StampAnimation = nullptr;

  Event<> OnEndAnimationEvent{[] {}};

  void StartAnimation();

 protected:
  void Start() override;
  void OnDestroy() override { ending_.Reset(); }
  bool WantsUpdate() const override { return false; }

 private:
  void EndAnimation();
  Subscription ending_;
};

}  // namespace arstage
