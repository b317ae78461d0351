#pragma once
#include <functional>

#include "engine/Time.h"
#include "engine/UI.h"

namespace arstage {

// Base of the overlay managers: a static instance and the show and hide fades. The names
// follow the screen: FadeOut brings the overlay in, FadeIn takes it away. Input is off
// on every screen while a fade runs.
template <typename T>
class PopupBaseManager : public Component {
 public:
  static inline T* Instance = nullptr;
  float m_Speed = 3;

  EventSystem* m_EventSystem() {
    if (!eventSystem_) eventSystem_ = EventSystem::current();
    return eventSystem_;
  }

  Routine FadeOut(std::function<void()> faded, CanvasGroup* canvas, float speed) {
    SetDispatcher(false);
    canvas->blocksRaycasts = true;
    canvas->alpha = 0;
    canvas->gameObject()->SetActive(true);
    while (canvas->alpha < 0.99f) {
      canvas->alpha += Time::deltaTime() * speed;
      co_await NextFrame();
    }
    canvas->alpha = 1;
    if (faded) faded();
    SetDispatcher(true);
  }

  Routine FadeIn(std::function<void()> faded, CanvasGroup* canvas, float speed) {
    SetDispatcher(false);
    while (canvas->alpha > 0) {
      canvas->alpha -= Time::deltaTime() * speed;
      co_await NextFrame();
    }
    canvas->alpha = 0;
    canvas->gameObject()->SetActive(false);
    canvas->blocksRaycasts = false;
    if (faded) faded();
    SetDispatcher(true);
  }

  ~PopupBaseManager() override {
    // Compared as the base: the derived part is already gone here.
    if (registered_ == this) {
      Instance = nullptr;
      registered_ = nullptr;
    }
  }

 protected:
  PopupBaseManager() = default;
  void OnAttached() override {
    Instance = static_cast<T*>(this);
    registered_ = this;
  }
  void SetDispatcher(bool on) {
    if (auto* es = m_EventSystem()) es->set_enabled(on);
  }

 private:
  static inline const PopupBaseManager* registered_ = nullptr;
  EventSystem* eventSystem_ = nullptr;
};

}  // namespace arstage
