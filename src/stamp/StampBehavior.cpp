/*
 * Counts the time spent in one animator state and plays the exit state once the length is reached;
 * the ending event comes from the state-entered callback, so a state change from elsewhere raises
 * it too.
 */
#include "stamp/StampBehavior.h"

#include "engine/Time.h"

namespace arstage {

void StampBehavior::Awake() {
  if (!m_Animator) m_Animator = GetComponent<Animator>();
  if (m_Animator) entered_ = Subscription(m_Animator->onStateEntered, [this](const std::string& s) { OnEntered(s); });
}

void StampBehavior::OnEntered(const std::string& state) {
  const bool was = inState_;
  inState_ = state == m_State;
  elapsed_ = 0;
  // Entering the state again restarts it; leaving it ends it.
  if (was && !inState_) OnStateEnding.Raise();
}

void StampBehavior::Update() {
  if (!inState_ || !m_Animator) return;
  elapsed_ += Time::deltaTime();
  if (elapsed_ >= m_StateLength) m_Animator->Play(EXIT_STATE);
}

}  // namespace arstage
