/*
 * Fills the notice list from the server's answer and shows a chosen notice in a fading dialog.
 * Awake sends the request, and its answer builds the rows through InitializeNotice. A click on a
 * row moves the selection and passes the row's decoded text to ShowDialog. The two fades share
 * fade_, so starting one stops the other, and CloseNoticeReady_ lets CloseDialog act only after a
 * fade-in has finished.
 */
#include "notices/NoticeScrollingManager.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Time.h"
#include "library/ScrollItem.h"
#include "notices/HtmlDecode.h"
#include "server/client/Request.h"

namespace arstage {

void NoticeScrollingManager::Awake() {
  std::weak_ptr<GameObject> self = gameObject()->weak();
  // The answer may arrive after this object is gone, so the weak pointer is tested before any
  // member is touched.
  Request::GetNotifications(
      [this, self](const NoticeList& data) {
        if (self.expired() || !data) return;
        InitializeNotice(*data);
      },
      [](WebExceptionStatus, const std::string& message) { Debug::LogError("Cannot load notifications: " + message); });
}

std::string NoticeScrollingManager::FullText(const std::string& message) { return HtmlDecode(message) + "\n "; }

// The length is counted after decoding, so "&amp;" takes one place, not five. With a length of 70,
// a text of 70 characters stays whole, and one of 71 becomes its first 70 plus "...". A negative
// length counts as 0.
std::string NoticeScrollingManager::PreviewText(const std::string& message, int length) {
  std::string oneLine = message;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  std::string preview = HtmlDecode(oneLine);
  const size_t limit = static_cast<size_t>(std::max(length, 0));
  if (Utf8Length(preview) > limit) preview = Utf8Prefix(preview, limit) + "...";
  return preview;
}

void NoticeScrollingManager::InitializeNotice(const std::vector<std::shared_ptr<Notification>>& data) {
  if (!m_NoticeItem || !m_ScrollingPanel) {
    Debug::LogError("The notice list has no row template");
    return;
  }
  for (size_t i = 0; i < data.size(); ++i) {
    // A null entry or a missing message still gets a row, with an empty preview.
    const std::string message = data[i] && data[i]->Message ? *data[i]->Message : "";
    const std::string full = FullText(message);
    GameObject* row = m_NoticeItem(m_ScrollingPanel);
    if (!row) continue;
    row->transform()->localScale = {1, 1, 1};
    row->name = std::to_string(i);
    if (Text* text = row->GetComponentInChildren<Text>(true)) text->text = PreviewText(message, StrLenght_);
    ScrollItem* item = row->GetComponent<ScrollItem>();
    if (!item) item = row->AddComponent<ScrollItem>();
    ItemList_.push_back(item);
    // The handler holds its own copy of the full text, since the list data need not outlive this
    // call.
    if (Button* button = row->GetComponent<Button>())
      button->onClick.Add([this, item, full] {
        OnClickItem(item);
        ShowDialog(full);
      });
  }
}

void NoticeScrollingManager::OnClickItem(ScrollItem* item) {
  if (CurrentItem_) CurrentItem_->SetSelectColor(false);
  CurrentItem_ = item;
  if (CurrentItem_) CurrentItem_->SetSelectColor(true);
}

CanvasGroup* NoticeScrollingManager::DialogGroup() const {
  return m_Dialog ? m_Dialog->GetComponent<CanvasGroup>() : nullptr;
}

void NoticeScrollingManager::ShowDialog(const std::string& fullMessage) {
  // Position 1 is the top, so a new text does not open at the scroll position of the last one.
  if (m_Rect) m_Rect->set_verticalNormalizedPosition(1);
  if (m_TextArea) m_TextArea->text = fullMessage;
  if (!m_Dialog) return;
  m_Dialog->SetActive(true);
  // A new text while the dialog is closing opens it again from where the fade is.
  if (fade_) StopRoutine(fade_);
  CloseNoticeReady_ = false;
  fade_ = StartRoutine(FadeIn());
}

void NoticeScrollingManager::CloseDialog() {
  if (!CloseNoticeReady_) return;
  // Cleared at once, so a second close during the fade-out does not start another one.
  CloseNoticeReady_ = false;
  if (fade_) StopRoutine(fade_);
  fade_ = StartRoutine(FadeOut());
}

// Unscaled time: the dialog fades also while the engine's time is paused or slowed.
Routine NoticeScrollingManager::FadeIn() {
  // At speed 3 a full fade takes a third of a second: a frame of 0.02 s adds 0.06. Without a
  // canvas group the loop is skipped and the dialog can be closed at once.
  CanvasGroup* group = DialogGroup();
  while (group && group->alpha < 1) {
    group->alpha = std::min(1.0f, group->alpha + Time::unscaledDeltaTime() * FADE_SPEED);
    if (group->alpha >= 1) break;
    co_await NextFrame{};
  }
  CloseNoticeReady_ = true;
  fade_ = 0;
}

Routine NoticeScrollingManager::FadeOut() {
  CanvasGroup* group = DialogGroup();
  while (group && group->alpha > 0) {
    group->alpha = std::max(0.0f, group->alpha - Time::unscaledDeltaTime() * FADE_SPEED);
    if (group->alpha <= 0) break;
    co_await NextFrame{};
  }
  // Deactivated only after the loop, otherwise the fade would not be seen.
  if (m_Dialog) m_Dialog->SetActive(false);
  fade_ = 0;
}

}  // namespace arstage
