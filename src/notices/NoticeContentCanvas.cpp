/*
 * Keeps the tab heads, the panels and IsOnNotice_ in step when a tab is chosen. Show changes all
 * of them at once but plays no animation; its callers do that afterwards, because the opening and
 * a click start the state at different points.
 */
#include "notices/NoticeContentCanvas.h"

namespace arstage {

namespace {
// A missing head or one without a Button gives null, and Start then attaches no handler for it.
Button* ClickOf(NoticeContentButton* head) { return head ? head->GetComponent<Button>() : nullptr; }
}  // namespace

void NoticeContentCanvas::Start() {
  if (Button* b = ClickOf(m_NoticeButton)) subs_.Add(b->onClick, [this] { OnNoticeButtonClick(); });
  if (Button* b = ClickOf(m_ContentButton)) subs_.Add(b->onClick, [this] { OnContentButtonClick(); });
  SetDefault();
}

void NoticeContentCanvas::Show(bool notice) {
  IsOnNotice_ = notice;
  if (m_NoticeButton) notice ? m_NoticeButton->SetActive() : m_NoticeButton->SetDeactive();
  if (m_ContentButton) notice ? m_ContentButton->SetDeactive() : m_ContentButton->SetActive();
  if (m_NoticePanel) m_NoticePanel->SetActive(notice);
  if (m_ContentPanel) m_ContentPanel->SetActive(!notice);
}

void NoticeContentCanvas::SetDefault() {
  Show(false);
  // Straight to the end of the state: the screen opens on the history without a motion.
  if (m_NoticeContentMainAnimator) m_NoticeContentMainAnimator->Play(STATE_OPEN_CONTENT, 1.0f);
}

void NoticeContentCanvas::OnNoticeButtonClick() {
  // A click on the open tab is ignored, so its opening animation does not start over.
  if (IsOnNotice_) return;
  Show(true);
  if (m_NoticeContentMainAnimator) m_NoticeContentMainAnimator->Play(STATE_OPEN_NOTICE);
}

void NoticeContentCanvas::OnContentButtonClick() {
  if (!IsOnNotice_) return;
  Show(false);
  if (m_NoticeContentMainAnimator) m_NoticeContentMainAnimator->Play(STATE_OPEN_CONTENT);
}

}  // namespace arstage
