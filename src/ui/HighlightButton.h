#pragma once
// A button whose animator shows it held down: the bool "UpDown" is true while a finger is
// on it and false once the finger lifts or slides off.
#include "engine/UI.h"

namespace arstage {

class HighlightButton : public Button,
                        public IPointerDownHandler,
                        public IPointerUpHandler,
                        public IPointerExitHandler {
 public:
  // The animator controller every highlight button uses.
  static constexpr const char CONTROLLER[] = "Buttons/HightlightButtonController";
  // Gives the animator that controller resource (states "Normal" while "UpDown" is false,
  // "Pressed" while it is true); false, with the reason in the developer log, when the
  // resource is missing or malformed.
  static bool ApplyController(Animator& animator);

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;
  void OnPointerExit(const PointerEventData& e) override;
  Animator* animator() const { return animator_; }

 protected:
  void Start() override;

 private:
  Animator* animator_ = nullptr;
};

}  // namespace arstage
