// The notice screen "09.notice": two tab heads under the top bar, the notices tab (rows of
// previews and the dialog with a notice's whole text) and the history tab, whose body has
// a builder of its own (BuildNoticeHistoryTab).
#include "engine/UIBuilder.h"
#include "library/ScrollItem.h"
#include "notices/NoticeContentButton.h"
#include "notices/NoticeContentCanvas.h"
#include "notices/NoticeScrollingManager.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"

namespace arstage {

namespace {

using namespace kit;

constexpr float kTabHeight = 132;
constexpr float kRowHeight = 156;
constexpr float kTabSwitchSeconds = 0.25f;

NoticeContentButton* TabHead(Transform* parent, const std::string& name, const ui::Place& place,
                             const std::string& term, bool active) {
  Button* b = ui::MakeButton(parent, name, place, "", term);
  Image* bg = b->GetComponent<Image>();
  bg->color = palette::Background;
  b->targetGraphic = bg;
  Text* label = b->GetComponentInChildren<Text>(true);
  label->color = palette::Ink;
  label->fontSize = type::Label;
  label->fontStyle = FontStyle::Bold;
  label->alignment = TextAnchor::MiddleCenter;
  auto* head = b->gameObject()->AddComponent<NoticeContentButton>();
  head->m_HeadText = label;
  head->m_ActiveUnderLine =
      ui::MakeImage(b->transform(), "ActiveUnderLine", ui::BottomBand(6), palette::Accent)->gameObject();
  head->m_DeactiveUnderLine =
      ui::MakeImage(b->transform(), "DeactiveUnderLine", ui::BottomBand(2), palette::Divider)->gameObject();
  head->m_IsActive = active;
  return head;
}

// One notice row: the row's background (which takes the selection colour), its preview on
// one line, and a line under it.
GameObject* NoticeRow(Transform* parent) {
  Button* b = ui::MakeButton(parent, "Row", ui::TopBand(kRowHeight), "");
  b->gameObject()->AddComponent<LayoutElement>()->preferredHeight = kRowHeight;
  Image* bg = b->GetComponent<Image>();
  bg->color = Color::Clear();
  b->targetGraphic = bg;
  Text* preview = b->GetComponentInChildren<Text>(true);
  ui::Layout(preview->gameObject(), ui::Fill(space::L, 0, space::L, 0));
  preview->color = palette::Ink;
  preview->fontSize = type::Body;
  preview->alignment = TextAnchor::MiddleLeft;
  preview->horizontalOverflow = HorizontalWrapMode::Overflow;
  preview->ellipsis = true;
  DividerLine(b->transform(), "Divider", ui::BottomBand(2, 0, space::L, 0));
  b->gameObject()->AddComponent<ScrollItem>()->CurrentImage_ = bg;
  return b->gameObject();
}

// A tab body fades in when its head is pressed.
AnimationClip FadeIn(const std::string& path) {
  AnimationClip clip;
  clip.tracks.push_back({path, AnimationTrack::Property::Alpha, AnimationCurve::EaseOut(0, 0, kTabSwitchSeconds, 1)});
  return clip;
}

}  // namespace

void BuildNoticeScreen() {
  ScreenRoot screen = MakeScreen();
  TopBarMenuButton(TopBar(screen.safe, "Notices", "MENU/NOTICE", true));
  auto* tabs = screen.canvas->AddComponent<NoticeContentCanvas>();

  GameObject* heads = ui::MakeRect(screen.safe, "Tabs", ui::TopBand(kTabHeight, size::TopBar));
  tabs->m_NoticeButton = TabHead(heads->transform(), "NoticeButton", {{0, 0}, {0.5f, 1}, {0.5f, 0.5f}, {}, {0, 0}},
                                 "NOTICE/TAB/NOTICE", false);
  tabs->m_ContentButton = TabHead(heads->transform(), "ContentButton", {{0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {}, {0, 0}},
                                  "NOTICE/TAB/HISTORY", true);

  const ui::Place body = ui::Fill(0, 0, 0, size::TopBar + kTabHeight);
  // The notices tab.
  GameObject* noticePanel = ui::MakeRect(screen.safe, "NoticePanel", body);
  noticePanel->AddComponent<CanvasGroup>();
  ScrollRect* scroll = ui::MakeScrollView(noticePanel->transform(), "Scroll", ui::Fill());
  tabs->m_NoticePanel = noticePanel;

  // The history tab.
  GameObject* contentPanel = ui::MakeRect(screen.safe, "ContentPanel", body);
  contentPanel->AddComponent<CanvasGroup>();
  BuildNoticeHistoryTab(contentPanel->transform());
  tabs->m_ContentPanel = contentPanel;

  Animator* animator = screen.canvas->AddComponent<Animator>();
  animator->SetStateClip(NoticeContentCanvas::STATE_OPEN_NOTICE, FadeIn("SafeArea/NoticePanel"));
  animator->SetStateClip(NoticeContentCanvas::STATE_OPEN_CONTENT, FadeIn("SafeArea/ContentPanel"));
  tabs->m_NoticeContentMainAnimator = animator;

  // The dialog with a notice's whole text, over everything of the screen.
  GameObject* dialog = ui::MakeCanvas("NoticeDialog", 10, screen.canvas->transform());
  auto* group = dialog->AddComponent<CanvasGroup>();
  group->alpha = 0;
  ui::MakeImage(dialog->transform(), "Shade", ui::Fill(), palette::Scrim, true);
  Image* card = Card(dialog->transform(), "Panel", ui::Fill(space::L, 240, space::L, 240), size::RadiusLarge);
  ScrollRect* textRect =
      ui::MakeScrollView(card->transform(), "Scroll", ui::Fill(space::L, size::Button + space::XL, space::L, space::L));
  Text* textArea = Label(textRect->content->transform(), "TextArea", "", ui::TopBand(100), type::Body, palette::Ink,
                         TextAnchor::UpperLeft);
  textArea->horizontalOverflow = HorizontalWrapMode::Wrap;
  textArea->gameObject()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  Button* close = PrimaryButton(card->transform(), "CloseButton",
                                ui::BottomBand(size::Button, space::L, space::L, space::L), "Close", "POPUP/CLOSE");
  dialog->SetActive(false);

  // The list itself stays active with the screen, so the notices arrive once per visit
  // whichever tab is shown.
  GameObject* listObj = GameObject::Create("NoticeList", screen.canvas->transform());
  auto* list = listObj->AddComponent<NoticeScrollingManager>();
  list->m_NoticeItem = NoticeRow;
  list->m_ScrollingPanel = scroll->content->transform();
  list->m_Dialog = dialog;
  list->m_TextArea = textArea;
  list->m_Rect = textRect;
  close->onClick.Add([list] { list->CloseDialog(); });
}

}  // namespace arstage
