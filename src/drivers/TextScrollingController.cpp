/*
 * Measures the caption and, when it does not fit its strip, puts a copy to its right and slides
 * the strip left. Measure is the common entry for Start, OnEnable and ChangeText: it resets the
 * strip and the waiting time and decides whether Update has anything to do. Update then waits, and
 * moves the strip by up to one caption width before wrapping.
 */
#include "drivers/TextScrollingController.h"

#include <cmath>

#include "engine/Time.h"

namespace arstage {

void TextScrollingController::FitCaption() {
  if (!m_TextToScroll) return;
  m_TextToScroll->rect.width =
      m_MeasureText ? m_MeasureText(m_TextToScroll->text, m_TextToScroll->fontSize) : m_TextToScroll->preferredWidth();
}

void TextScrollingController::Start() {
  started_ = true;
  Measure();
}

void TextScrollingController::OnEnable() {
  if (m_ParentRect) m_ParentRect->transform()->localPosition = {0, 0, 0};
  Invoke(
      [this] {
        if (isActiveAndEnabled()) Measure();
      },
      0.01f);
}

void TextScrollingController::Measure() {
  if (!TextRect_) TextRect_ = m_TextToScroll;
  if (m_TextClone) m_TextClone->gameObject()->SetActive(false);
  if (m_ParentRect) m_ParentRect->transform()->localPosition = {0, 0, 0};
  FitCaption();
  Countdown_ = 0;
  m_IsRunning = false;
  if (!m_TextToScroll || !m_ParentRect) return;
  if (m_ParentRect->rect.width > TextRect_->rect.width) return;  // it fits: nothing scrolls
  // The space keeps the caption's last word apart from the start of the copy; the width is fitted
  // again so that the space counts towards Width_.
  m_TextToScroll->text += " ";
  FitCaption();
  Rect r = TextRect_->rect;
  if (!m_TextClone) {
    GameObject* copy = GameObject::Create(m_TextToScroll->gameObject()->name + " (Clone)", TextRect_->transform());
    m_TextClone = copy->AddComponent<Text>();
    m_TextClone->fontSize = m_TextToScroll->fontSize;
    m_TextClone->color = m_TextToScroll->color;
    copy->transform()->localPosition = {0, 0, 0};
    copy->transform()->localScale = {1, 1, 1};
  }
  m_TextClone->text = m_TextToScroll->text;
  // Anchored from (1, 0.5) to (2, 0.5) of the caption: directly on its right.
  m_TextClone->rect = Rect{r.x + r.width, r.y, r.width, r.height};
  m_TextClone->gameObject()->SetActive(true);
  Width_ = r.width;
  ScrollPosition_ = 0;
  m_IsRunning = true;
}

void TextScrollingController::Update() {
  if (!m_IsRunning || !m_ParentRect) return;
  if (Countdown_ < WAIT_SECONDS) {
    Countdown_ += Time::deltaTime();
    return;
  }
  Vector3 p = m_ParentRect->transform()->localPosition;
  // Wraps after one caption width, when the copy stands exactly where the caption began: with
  // Width_ 120 and ScrollPosition_ 130 the strip is at -10.
  p.x = Width_ > 0 ? std::fmod(-ScrollPosition_, Width_) : 0;
  m_ParentRect->transform()->localPosition = p;
  ScrollPosition_ += m_ScrollSpeed * FIXED_TIME_STEP;
}

void TextScrollingController::ChangeText(const std::string& text) {
  if (m_TextToScroll) m_TextToScroll->text = text;
  Measure();
  if (m_ParentRect) {
    Vector3 p = m_ParentRect->transform()->localPosition;
    p.x = 0.00001f;
    m_ParentRect->transform()->localPosition = p;
  }
  FitCaption();
}

}  // namespace arstage
