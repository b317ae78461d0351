/*
 * Drives three waiting indicators by time alone: a bar that fills and then reveals a canvas, a
 * text that gains dots, and a spinner that turns in steps.
 */
#include "shell/LoadingIndicators.h"

#include "engine/Time.h"

namespace arstage {

void LoadingCanvas::Update() {
  CurrentProgress_ += Time::deltaTime();
  if (m_LoadingBar) m_LoadingBar->SetProgress(CurrentProgress_);
  // Elapsed seconds serve directly as the fill amount, so the bar is full after one second.
  if (CurrentProgress_ > 1) {
    if (m_CurrentCanvas) m_CurrentCanvas->SetActive(true);
    if (m_BackgroundUI) Destroy(m_BackgroundUI);
    Destroy(gameObject());
  }
}

void LoadingText::Start() {
  if (auto* t = GetComponent<Text>()) DefaultText_ = t->text;
  InvokeRepeating([this] { Step(); }, 0, 0.5f);
}

void LoadingText::Step() {
  auto* t = GetComponent<Text>();
  if (!t) return;
  if (Count_ == 0)
    t->text = DefaultText_;
  else
    t->text += ".";
  // Counts 0, 1, 2, 3 and back to 0, where Step restores the default text.
  Count_ = (Count_ + 1) % 4;
}

void UIRotator::OnEnable() {
  StartAngle_ = {0, 0, 0};
  StartRoutine(Stepping());
}

// Eight default steps of 45 degrees make a full turn in about 2.4 seconds.
Routine UIRotator::Stepping() {
  while (true) {
    transform()->Rotate(m_RotateAngle);
    co_await WaitForSeconds(m_RotateDelay);
  }
}

void UIRotator::ToogleRotate(bool isRotate) {
  // Stopped first, so two loops never turn the object at double pace.
  StopAllRoutines();
  if (isRotate) {
    StartRoutine(Stepping());
  } else {
    transform()->set_localEulerAngles(StartAngle_);
  }
}

}  // namespace arstage
