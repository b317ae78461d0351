#pragma once
// Plays a sound behind a small panel ("audio" content). Scene structure: the driver's first
// child is the panel and carries a canvas group; the panel's second child is the element that
// Show switches on (and that the interactive menu hides while it is open).
#include <functional>

#include "drivers/AsyncWork.h"
#include "drivers/AudioPlayer.h"
#include "drivers/AudioSourceComponent.h"
#include "drivers/DriverEntity.h"
#include "drivers/IDriver.h"
#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class AudioDriver : public Component, public IDriver {
 public:
  // Scene-supplied.
  Button* m_BtnClick = nullptr;  // the panel's button; the scene binds it to Click
  AudioSourceComponent* m_AudioSource = nullptr;
  AudioPlayer* m_AudioPlayer = nullptr;

  void Pin(DeviceOrientation) override {}
  void Unpin() override {}
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override;
  // Fades the panel out, then stops the sound and hides the driver.
  void Hide() override;
  void AddListener(std::function<void()> action) override { OnClick_ = std::move(action); }

  // Runs the tap action, if one is set.
  void Click();
  void FadeShow();
  // Only while the driver is active; isHide(true) once the panel is transparent.
  void FadeHide(std::function<void(bool)> isHide);

  GameObject* Panel() const;
  GameObject* VisualElement() const;  // the panel's second child
  // Auto play: the content's interactive record is enabled and asks for auto play.
  static bool AutoFlag(const ContentData& data);

  float SpeedTime() const { return SpeedTime_; }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  Routine LoadClip(std::string path, bool autoFlag, DriverErrorCallback error);
  Routine WatchEnd();
  Routine FadeIn();
  Routine FadeOut(std::function<void(bool)> isHide);
  CanvasGroup* LookUpGroup();
  void StopWork();

  std::function<void()> OnClick_;
  RoutineHandle FadeRoutine_ = 0;
  float SpeedTime_ = 3.5f;
  CanvasGroup* CanvasGroup_ = nullptr;
  RoutineHandle loading_ = 0, watching_ = 0;
};

}  // namespace arstage
