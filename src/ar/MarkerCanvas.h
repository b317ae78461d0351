#pragma once
// Fades the marker screen's content layer in while a marker is locked and out otherwise.
// It checks once a frame.
#include "engine/GameObject.h"

namespace arstage {

class CanvasGroup;
class MarkerTransform;

class MarkerCanvas : public Component {
 public:
  static constexpr float FADE_SPEED = 3;

  bool m_FadeProgess = false;
  MarkerTransform* m_MarkerTransform = nullptr;

  // Brings the layer's visibility in line with the lock.
  void UIDownloadSetActive();

 protected:
  void Update() override { UIDownloadSetActive(); }
  void OnDisable() override;

 private:
  Routine Fade(bool in);
  CanvasGroup* Group() const;
  RoutineHandle fade_ = 0;
};

}  // namespace arstage
