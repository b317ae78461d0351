/*
 * Polls the lock every frame and brings up the display once the locked code is being downloaded;
 * the controller's events then move the bar and take the display down. IsShown_ lets the poll
 * start one fade instead of one per frame. Both fades share a single routine handle, and starting
 * one stops the other, so two routines do not pull alpha in opposite directions.
 */
#include "ar/LoadingContent.h"

#include <algorithm>

#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "engine/Time.h"
#include "library/browser/BrowserTexts.h"
#include "server/client/Request.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

void LoadingContent::Awake() {
  CanvasGroup_ = GetComponent<CanvasGroup>();
  if (!m_Progress)
    if (Transform* t = transform()->Find("Image - LoadingProgress"))
      m_Progress = t->gameObject()->GetComponent<Image>();
  if (m_Controller) {
    controller_.Add(m_Controller->ProgressChanged,
                    [this](const std::string& type, const std::string& code, float f) { OnProgress(type, code, f); });
    controller_.Add(m_Controller->ContentClosed, [this] {
      if (IsShown_) Hide();
    });
  }
}

void LoadingContent::OnDestroy() { controller_.Dispose(); }

void LoadingContent::OnEnable() {
  if (m_Progress) m_Progress->fillAmount = 0;
}

void LoadingContent::Update() {
  if (!m_MarkerTransform || !m_MarkerTransform->IsLock()) return;
  if (Request::IsDownloading(*m_MarkerTransform->LockedCode)) Show();
}

void LoadingContent::Show() {
  if (IsShown_) return;
  IsShown_ = true;
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  if (m_Progress) m_Progress->fillAmount = 0;
  if (m_Percent) m_Percent->text = BrowserTexts::Percent(0);
  StopFades();
  fade_ = StartRoutine(FadeIn());
}

void LoadingContent::Hide() {
  IsShown_ = false;
  StopFades();
  fade_ = StartRoutine(FadeOut());
}

void LoadingContent::OnProgress(const std::string& /*type*/, const std::string& code, float fraction) {
  if (!m_MarkerTransform || m_MarkerTransform->LockedCode != code) return;
  // The bar only moves forward: with the fill at 0.5, a report of 0.3 is dropped and one of 1.2
  // fills it to 1. The percentage is read from the bar when there is one.
  if (m_Progress && fraction > m_Progress->fillAmount) m_Progress->fillAmount = std::min(fraction, 1.0f);
  if (m_Percent) m_Percent->text = BrowserTexts::Percent(m_Progress ? m_Progress->fillAmount : fraction);
}

void LoadingContent::StopFades() {
  if (fade_) StopRoutine(fade_);
  fade_ = 0;
}

void LoadingContent::StopLabel() { CancelInvoke(); }

Routine LoadingContent::FadeIn() {
  if (!CanvasGroup_) co_return;
  while (CanvasGroup_->alpha < 0.99f) {
    CanvasGroup_->alpha += Time::deltaTime() * SpeedTime_;
    co_await NextFrame();
  }
  CanvasGroup_->alpha = 1;
  // A Show that cuts a fade-out short finds the earlier repeating call still running; without this
  // cancel two of them would add dots.
  StopLabel();
  Count_ = 0;
  InvokeRepeating(
      [this] {
        if (!m_Downloading) return;
        if (Count_ == 0)
          m_Downloading->text = LocalizationManager::GetTranslation("MARKERLESS/LABEL/DOWNLOADING");
        else
          m_Downloading->text += ".";
        // Runs 0, 1, 2, 3 and back to 0, so the label gains up to three dots and restarts every
        // two seconds.
        Count_ = (Count_ + 1) % 4;
      },
      0, 0.5f);
}

Routine LoadingContent::FadeOut() {
  if (!CanvasGroup_) co_return;
  while (CanvasGroup_->alpha > 0) {
    CanvasGroup_->alpha -= Time::deltaTime() * SpeedTime_;
    co_await NextFrame();
  }
  CanvasGroup_->alpha = 0;
  StopLabel();
}

}  // namespace arstage
