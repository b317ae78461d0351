#include "ui/HighlightButton.h"

namespace arstage {

void HighlightButton::ApplyController(Animator& animator) {
  animator.AddBoolTransition("UpDown", true, "Pressed");
  animator.AddBoolTransition("UpDown", false, "Normal");
  animator.Play("Normal");
}

void HighlightButton::Start() {
  animator_ = GetComponent<Animator>();
  if (!animator_) animator_ = gameObject()->AddComponent<Animator>();
  ApplyController(*animator_);
}

// The ordinary button handling of down, up and exit is only its state look, which the
// controller gives here; the click still arrives through OnPointerClick.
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
