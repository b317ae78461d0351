#pragma once
// The hook on a stamp intro's animator state: raises OnStateEnding when the animator
// leaves the state. The state ends by itself once its clip has played (m_StateLength
// seconds), as a clip without a loop does.
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class StampBehavior : public Component {
 public:
  static constexpr const char* EXIT_STATE = "Exit";

  // Scene-supplied.
  Animator* m_Animator = nullptr;  // null: the animator on this object
  std::string m_State = "Take 001";
  float m_StateLength = 2.0f;  // seconds the state's clip plays

  Event<> OnStateEnding{[] {}};

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override { entered_.Reset(); }

 private:
  void OnEntered(const std::string& state);
  Subscription entered_;
  bool inState_ = false;
  float elapsed_ = 0;
};

}  // namespace arstage
