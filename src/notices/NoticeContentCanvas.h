#pragma once
#include "engine/UI.h"
#include "notices/NoticeContentButton.h"

namespace arstage {

// The two tabs of the notice screen: the publishers' notices and the content history. The
// screen opens on the history.
class NoticeContentCanvas : public Component {
 public:
  static constexpr const char* STATE_OPEN_NOTICE = "OpenNotice";
  static constexpr const char* STATE_OPEN_CONTENT = "OpenContent";

  NoticeContentButton* m_NoticeButton = nullptr;
  NoticeContentButton* m_ContentButton = nullptr;
  GameObject* m_NoticePanel = nullptr;
  GameObject* m_ContentPanel = nullptr;
  Animator* m_NoticeContentMainAnimator = nullptr;  // may be absent
  bool IsOnNotice_ = false;

  void OnNoticeButtonClick();
  void OnContentButtonClick();
  void SetDefault();

 protected:
  void Start() override;
  void OnDestroy() override { subs_.Dispose(); }
  bool WantsUpdate() const override { return false; }

 private:
  void Show(bool notice);
  SubscriptionBag subs_;
};

}  // namespace arstage
