#include "drivers/AudioDriver.h"

#include <stdexcept>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "engine/Debug.h"
#include "engine/Time.h"
#include "engine/services/AudioClip.h"

namespace arstage {

bool AudioDriver::AutoFlag(const ContentData& data) {
  return data.Interactive && data.Interactive->EnableFlag && data.Interactive->AutoPlayFlag;
}

GameObject* AudioDriver::Panel() const {
  return transform()->childCount() > 0 ? transform()->GetChild(0)->gameObject() : nullptr;
}

GameObject* AudioDriver::VisualElement() const {
  GameObject* panel = Panel();
  return panel && panel->transform()->childCount() > 1 ? panel->transform()->GetChild(1)->gameObject() : nullptr;
}

CanvasGroup* AudioDriver::LookUpGroup() {
  GameObject* panel = Panel();
  CanvasGroup_ = panel ? panel->GetComponent<CanvasGroup>() : nullptr;
  return CanvasGroup_;
}

void AudioDriver::StopWork() {
  if (loading_) StopRoutine(loading_);
  if (watching_) StopRoutine(watching_);
  loading_ = watching_ = 0;
}

void AudioDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  if (GameObject* visual = VisualElement()) visual->SetActive(true);
  try {
    const ContentData& data = RequireData(entity);
    const bool autoFlag = AutoFlag(data);
    if (!m_AudioSource) throw std::runtime_error("The audio driver has no audio source");
    m_AudioSource->set_loop(data.LoopFlag && !autoFlag);
    gameObject()->SetActive(true);
    // What an earlier showing left running (its load, its end watch, a hide still fading)
    // must not act on this one.
    StopWork();
    if (FadeRoutine_) StopRoutine(FadeRoutine_);
    FadeRoutine_ = 0;
    loading_ = StartRoutine(LoadClip(entity.Path, autoFlag, error));
    DriverPose::Panel().ReportTo(loaded);
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

Routine AudioDriver::LoadClip(std::string path, bool autoFlag, DriverErrorCallback error) {
  using Result = std::shared_ptr<const AudioClip>;
  auto slot = std::make_shared<AsyncSlot<Result>>();
  AsyncHandle job;
  DisposeOnExit dispose{job};
  const std::string url = FileUrl(path);
  try {
    job = StartAsync<Result>(
        [url](const std::atomic<bool>&) -> Result {
          AudioClipLoadResult r = LoadAudioClip(url);
          if (!r.ok) throw std::runtime_error(r.error);
          return r.clip;
        },
        slot);
  } catch (const std::exception& e) {
    if (error) error(e.what());
    co_return;
  }
  // A plain pointer in the wait: g++ 12 destroys a co_await operand's temporaries twice, and
  // a captured shared_ptr would be released once too often. The slot outlives the wait.
  auto* waiting = slot.get();
  co_await WaitUntil([waiting] { return waiting->done; });
  loading_ = 0;
  if (!slot->ok) {
    // Nothing to play: say so, rather than leave the caller waiting.
    Debug::LogError("Audio cannot be loaded: " + slot->error);
    if (error) error(slot->error);
    co_return;
  }
  m_AudioSource->set_clip(slot->value);
  FadeShow();
  if (m_AudioPlayer) m_AudioPlayer->Play();
  if (autoFlag) watching_ = StartRoutine(WatchEnd());
}

Routine AudioDriver::WatchEnd() {
  // A pause (the interactive menu) is not the end of the sound.
  while (m_AudioSource && (m_AudioSource->isPlaying() || m_AudioSource->isPaused())) co_await NextFrame();
  watching_ = 0;
  if (auto action = OnClick_) action();
}

void AudioDriver::Click() {
  if (auto action = OnClick_) action();
}

void AudioDriver::FadeShow() {
  if (FadeRoutine_) StopRoutine(FadeRoutine_);
  FadeRoutine_ = StartRoutine(FadeIn());
}

void AudioDriver::FadeHide(std::function<void(bool)> isHide) {
  if (!gameObject()->activeInHierarchy()) return;
  if (FadeRoutine_) StopRoutine(FadeRoutine_);
  FadeRoutine_ = StartRoutine(FadeOut(std::move(isHide)));
}

Routine AudioDriver::FadeIn() {
  CanvasGroup* group = LookUpGroup();
  if (!group) co_return;
  while (group->alpha < 0.99f) {
    group->alpha += SpeedTime_ * Time::deltaTime();
    co_await NextFrame();
  }
  group->alpha = 1;
  FadeRoutine_ = 0;
}

Routine AudioDriver::FadeOut(std::function<void(bool)> isHide) {
  CanvasGroup* group = LookUpGroup();
  if (group) {
    while (group->alpha > 0) {
      group->alpha -= SpeedTime_ * Time::deltaTime();
      co_await NextFrame();
    }
    group->alpha = 0;
  }
  FadeRoutine_ = 0;
  if (isHide) isHide(true);
}

void AudioDriver::Hide() {
  if (!gameObject()->activeInHierarchy()) return;
  // A clip still arriving would fade the panel back in and keep the driver on.
  StopWork();
  FadeHide([this](bool) {
    if (m_AudioSource && m_AudioSource->isPlaying() && m_AudioPlayer) m_AudioPlayer->Stop();
    gameObject()->SetActive(false);
  });
}

}  // namespace arstage
