// The notice screen "09.notice": two tab heads, the notices tab (rows of previews and the
// dialog with a notice's whole text) and the history tab, whose body has a builder of its
// own (BuildNoticeHistoryTab).
#include "engine/UIBuilder.h"
#include "library/ScrollItem.h"
#include "notices/NoticeContentButton.h"
#include "notices/NoticeContentCanvas.h"
#include "notices/NoticeScrollingManager.h"
#include "scenes/Scenes.h"
#include "shell/GlobalManager.h"

namespace arstage {

namespace {

constexpr float kTabTop = 1600;  // below the top bar
constexpr float kTabHeight = 120;
constexpr float kRowHeight = 150;

NoticeContentButton* TabHead(Transform* parent, const std::string& name, Rect r, const std::string& term,
                             bool active) {
  Button* b = ui::MakeButton(parent, name, r, "", term);
  b->targetGraphic = b->GetComponent<Image>();
  auto* head = b->gameObject()->AddComponent<NoticeContentButton>();
  head->m_HeadText = b->GetComponentInChildren<Text>(true);
  head->m_ActiveUnderLine = ui::MakeImage(b->transform(), "ActiveUnderLine", {r.x, r.y, r.width, 8}, false)->gameObject();
  Image* off = ui::MakeImage(b->transform(), "DeactiveUnderLine", {r.x, r.y, r.width, 2}, false);
  off->color = Color(0, 0, 0, 0.15f);
  head->m_DeactiveUnderLine = off->gameObject();
  head->m_IsActive = active;
  return head;
}

// One notice row: a button over the row's background, its preview text and the
// selection colour.
GameObject* NoticeRow(Transform* parent) {
  const float top = kTabTop - 20 - static_cast<float>(parent->childCount() + 1) * kRowHeight;
  Button* b = ui::MakeButton(parent, "Row", {0, top, static_cast<float>(Screen::width()), kRowHeight - 4}, "");
  Image* bg = b->GetComponent<Image>();
  bg->color = Color(0, 0, 0, 0);
  b->targetGraphic = bg;
  if (Text* t = b->GetComponentInChildren<Text>(true)) t->rect = {48, top, static_cast<float>(Screen::width()) - 96, kRowHeight - 4};
  b->gameObject()->AddComponent<ScrollItem>()->CurrentImage_ = bg;
  return b->gameObject();
}

}  // namespace

void BuildNoticeScreen() {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* canvas = BuildPlaceholderScreen(GlobalManager::SCENE_NOTICE);
  if (Transform* title = canvas->transform()->Find("Title")) title->gameObject()->GetComponent<Text>()->text = "";
  auto* tabs = canvas->AddComponent<NoticeContentCanvas>();
  tabs->m_NoticeContentMainAnimator = canvas->AddComponent<Animator>();
  tabs->m_NoticeButton = TabHead(canvas->transform(), "NoticeButton", {0, kTabTop, sw / 2, kTabHeight}, "NOTICE/TAB/NOTICE", false);
  tabs->m_ContentButton = TabHead(canvas->transform(), "ContentButton", {sw / 2, kTabTop, sw / 2, kTabHeight}, "NOTICE/TAB/HISTORY", true);

  // The notices tab.
  GameObject* noticePanel = GameObject::Create("NoticePanel", canvas->transform());
  GameObject* scrollObj = GameObject::Create("Scroll", noticePanel->transform());
  auto* scroll = scrollObj->AddComponent<ScrollRect>();
  scroll->content = GameObject::Create("Content", scrollObj->transform());
  tabs->m_NoticePanel = noticePanel;

  // The history tab.
  GameObject* contentPanel = GameObject::Create("ContentPanel", canvas->transform());
  BuildNoticeHistoryTab(contentPanel->transform());
  tabs->m_ContentPanel = contentPanel;

  // The dialog with a notice's whole text, over everything of the screen.
  GameObject* dialog = ui::MakeCanvas("NoticeDialog", 10, canvas->transform());
  auto* group = dialog->AddComponent<CanvasGroup>();
  group->alpha = 0;
  ui::MakeImage(dialog->transform(), "Shade", {})->color = Color(0, 0, 0, 0.5f);
  ui::MakeImage(dialog->transform(), "Panel", {60, sh * 0.15f, sw - 120, sh * 0.7f}, true);
  GameObject* textScroll = GameObject::Create("Scroll", dialog->transform());
  auto* textRect = textScroll->AddComponent<ScrollRect>();
  Text* textArea = ui::MakeText(textScroll->transform(), "TextArea", "", {100, sh * 0.15f + 200, sw - 200, sh * 0.7f - 260});
  textRect->content = textArea->gameObject();
  Button* close = ui::MakeButton(dialog->transform(), "CloseButton", {sw / 2 - 200, sh * 0.15f + 40, 400, 120}, "Close",
                                 "POPUP/CLOSE");
  dialog->SetActive(false);

  // The list itself stays active with the screen, so the notices arrive once per visit
  // whichever tab is shown.
  GameObject* listObj = GameObject::Create("NoticeList", canvas->transform());
  auto* list = listObj->AddComponent<NoticeScrollingManager>();
  list->m_NoticeItem = NoticeRow;
  list->m_ScrollingPanel = scroll->content->transform();
  list->m_Dialog = dialog;
  list->m_TextArea = textArea;
  list->m_Rect = textRect;
  close->onClick.Add([list] { list->CloseDialog(); });
}

}  // namespace arstage
