#include "ui/HighlightButton.h"

#include "engine/Debug.h"
#include "ui/AnimatorController.h"

namespace arstage {

bool HighlightButton::ApplyController(Animator& animator) {
  const auto controller = AnimatorController::Load(CONTROLLER);
  if (!controller) {
    Debug::LogError(controller.error().message());
    return false;
  }
  (*controller)->ApplyTo(animator);
  return true;
}

void HighlightButton::Start() {
  animator_ = GetComponent<Animator>();
  if (!animator_) animator_ = gameObject()->AddComponent<Animator>();
  ApplyController(*animator_);
}

// After the bool, the event goes on to the ordinary button handling: its press look and,
// through OnPointerClick, the click.
void HighlightButton::OnPointerDown(const PointerEventData&) {
  if (animator_) animator_->SetBool("UpDown", true);
}
void HighlightButton::OnPointerUp(const PointerEventData&) {
  if (animator_) animator_->SetBool("UpDown", false);
}
void HighlightButton::OnPointerExit(const PointerEventData&) {
  if (animator_) animator_->SetBool("UpDown", false);
}

}  // namespace arstage
