/*
 * Drives the CanvasGroup's alpha towards the lock state of m_MarkerTransform. The frame check
 * starts one fade routine at a time, and m_FadeProgess makes later checks wait until it ends.
 */
#include "ar/MarkerCanvas.h"

#include "ar/MarkerTransform.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace arstage {

CanvasGroup* MarkerCanvas::Group() const { return GetComponent<CanvasGroup>(); }

void MarkerCanvas::OnDisable() {
  // Routines stop with the component: a fade cut short is no longer running.
  m_FadeProgess = false;
  fade_ = 0;
}

void MarkerCanvas::UIDownloadSetActive() {
  if (m_FadeProgess) return;
  CanvasGroup* group = Group();
  if (!group) return;
  const bool locked = m_MarkerTransform && m_MarkerTransform->IsLock();
  if ((locked && group->alpha != 1) || (!locked && group->alpha != 0)) {
    if (fade_) StopRoutine(fade_);
    fade_ = StartRoutine(Fade(locked));
  }
}

Routine MarkerCanvas::Fade(bool in) {
  m_FadeProgess = true;
  CanvasGroup* group = Group();
  if (in) {
    // At speed 3 a full fade takes about a third of a second. The exact value is set after the
    // loop, or the check for 1 would start another fade.
    while (group->alpha < 0.99f) {
      group->alpha += Time::deltaTime() * FADE_SPEED;
      co_await NextFrame();
    }
    group->alpha = 1;
  } else {
    while (group->alpha > 0) {
      group->alpha -= Time::deltaTime() * FADE_SPEED;
      co_await NextFrame();
    }
    group->alpha = 0;
  }
  m_FadeProgess = false;
  fade_ = 0;
}

}  // namespace arstage
