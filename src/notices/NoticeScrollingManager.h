#pragma once
// The notices tab: one row per notice with a one-line preview, and the dialog with the
// notice's whole text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/UI.h"
#include "server/ServerRecords.h"

namespace arstage {

class ScrollItem;

class NoticeScrollingManager : public Component {
 public:
  // The row template: makes one row under the parent (a button with a text child and a
  // ScrollItem). Scenes supply it; each notice gets a row of its own.
  using ItemTemplate = std::function<GameObject*(Transform* parent)>;

  ItemTemplate m_NoticeItem;
  Transform* m_ScrollingPanel = nullptr;
  GameObject* m_Dialog = nullptr;  // with a canvas group
  Text* m_TextArea = nullptr;
  ScrollRect* m_Rect = nullptr;

  ScrollItem* CurrentItem_ = nullptr;
  std::vector<ScrollItem*> ItemList_;
  bool CloseNoticeReady_ = false;
  int StrLenght_ = 70;

  static constexpr float FADE_SPEED = 3.0f;

  void InitializeNotice(const std::vector<std::shared_ptr<Notification>>& data);
  void ShowDialog(const std::string& fullMessage);
  void CloseDialog();
  void OnClickItem(ScrollItem* item);

  // What a notice shows: its whole text in the dialog, and its preview in the list.
  static std::string FullText(const std::string& message);
  static std::string PreviewText(const std::string& message, int length);

 protected:
  void Awake() override;
  bool WantsUpdate() const override { return false; }

 private:
  Routine FadeIn();
  Routine FadeOut();
  CanvasGroup* DialogGroup() const;
  RoutineHandle fade_ = 0;
};

}  // namespace arstage
