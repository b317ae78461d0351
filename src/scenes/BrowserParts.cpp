// The content browser as a screen part (the history tab and the markerless menu share
// it), list image views, and the marker screen's stamp panel and download overlay.
#include <algorithm>

#include "ar/LoadingContent.h"
#include "ar/MarkerController.h"
#include "ar/MarkerlessItem.h"
#include "ar/MarkerTransform.h"
#include "drivers/TextScrollingController.h"
#include "engine/UIBuilder.h"
#include "library/browser/ContentDetail.h"
#include "library/browser/ContentItem.h"
#include "library/browser/ContentScrollingManager.h"
#include "library/ContentManager.h"
#include "library/browser/Thumbnail.h"
#include "scenes/BrowserScenes.h"
#include "scenes/UiKit.h"
#include "server/ServerVocabulary.h"
#include "shell/GlobalManager.h"
#include "shell/LoadingIndicators.h"
#include "stamp/StampModeController.h"

namespace arstage {

using namespace kit;

namespace {
// Used twice for an entry, as the height of its rectangle and as its LayoutElement's preferred
// height. The two must agree, or the list would space entries by a different height than they are
// drawn with.
constexpr float kEntryHeight = 180;
// The height of the detail card. The list's bottom inset is this plus space::S, so the last
// visible entry ends just above the card and changing the value here moves both.
constexpr float kPanelHeight = 780;

// Keeps a markerless entry's "download" or "play" label true to the cache: set before the
// label starts, and again while the list is up (a download from the detail fills it).
class CachedLabel : public Component {
 public:
  // Both pointers are set by AddMarkerlessLabel after the components are created. Until then they
  // are null and Check does nothing.
  ContentItem* m_Item = nullptr;
  MarkerlessItem* m_Label = nullptr;

 protected:
  // Checks once at once, then every half second starting half a second later, so a label follows a
  // finished download or a deletion with a delay of about half a second at most.
  void Start() override {
    Check();
    InvokeRepeating([this] { Check(); }, 0.5f, 0.5f);
  }
  bool WantsUpdate() const override { return false; }

 private:
  // Asks the content manager for the entry's file by its code and mirrors the answer onto the
  // label. Without a content manager the entry counts as not downloaded.
  void Check() {
    if (!m_Item || !m_Label) return;
    const bool cached = ContentManager::Instance &&
                        ContentManager::Instance->GetHistoryFilePath(MarkerType::MARKERLESS, m_Item->Code).has_value();
    // The texts are switched only when the answer differs from the flag, so the repeated check
    // leaves the objects alone in the usual case. Whoever changes m_IsDownloaded elsewhere must
    // switch the texts too, as this early return would then skip them.
    if (cached == m_Label->m_IsDownloaded) return;
    m_Label->m_IsDownloaded = cached;
    if (m_Label->m_DownloadText) m_Label->m_DownloadText->SetActive(!cached);
    if (m_Label->m_PlayText) m_Label->m_PlayText->SetActive(cached);
  }
};

// The markerless entry's label at its end: "Download" until the file is here, then "Play".
void AddMarkerlessLabel(ContentItem* item) {
  GameObject* entry = item->gameObject();
  // Added ahead of the MarkerlessItem, in keeping with the rule that the flag is set before the
  // label starts.
  auto* state = entry->AddComponent<CachedLabel>();
  auto* label = entry->AddComponent<MarkerlessItem>();
  // One place for both texts, since they replace each other. Its 240 units of width and the
  // space::L margin are also counted in the right inset of the entry's title in
  // BuildContentBrowser; change them together.
  const ui::Place place = ui::At({1, 0.5f}, {-space::L, 0}, {240, 60});
  label->m_DownloadText = TermLabel(entry->transform(), "DownloadText", "SHARED/BUTTON/DOWNLOAD", place, type::Caption,
                                    palette::InkSecondary, TextAnchor::MiddleRight)
                              ->gameObject();
  label->m_PlayText = TermLabel(entry->transform(), "PlayText", "SHARED/BUTTON/PLAY", place, type::Caption,
                                palette::Accent, TextAnchor::MiddleRight, true)
                          ->gameObject();
  state->m_Item = item;
  state->m_Label = label;
}

// The content browser: list, detail panel and the empty-list label, under parent (which
// spans the area the browser may use).
ContentScrollingManager* BuildContentBrowser(Transform* parent, bool markerless) {
  // Builds everything under one root and wires the manager, the entry factory and the detail panel
  // to each other. The flag picks between two uses: the server's markerless items, which can be
  // downloaded and played, and the history, which has no download controls.
  GameObject* root = ui::MakeRect(parent, "ContentBrowser", ui::Fill());
  auto* manager = root->AddComponent<ContentScrollingManager>();
  manager->m_IsMarkerless = markerless;

  ScrollRect* list = ui::MakeScrollView(root->transform(), "ContentList", ui::Fill(0, kPanelHeight + space::S, 0, 0));
  manager->m_ContentScrollContainer = list->gameObject();
  manager->m_ScrollRect = list;
  manager->m_ScrollingPanel = list->content->transform();
  // Kept by the manager and called after this builder has returned, so it captures the flag by
  // value and nothing from the local scope by reference. Each call makes one complete entry under
  // the given parent and returns its ContentItem.
  manager->m_ContentItem = [markerless](Transform* under) {
    // Fully transparent but a raycast target, so the whole width of the row takes the tap and not
    // just the picture or the text.
    Image* bg = ui::MakeImage(under, "Entry", ui::TopBand(kEntryHeight), Color::Clear(), true);
    bg->gameObject()->AddComponent<LayoutElement>()->preferredHeight = kEntryHeight;
    auto* button = bg->gameObject()->AddComponent<Button>();
    button->targetGraphic = bg;
    auto* item = bg->gameObject()->AddComponent<ContentItem>();
    item->CurrentImage_ = bg;
    Image* frame =
        Card(bg->transform(), "ThumbnailFrame", ui::At({0, 0.5f}, {space::L, 0}, {200, 150}), size::RadiusSmall);
    frame->color = palette::Divider;
    item->m_Thumbnail = MakeThumbnail(frame->transform(), "Thumbnail", ui::Fill());
    // The left inset is the frame's margin, its 200 units of width and one more margin, so the
    // title starts space::L to the right of the thumbnail.
    item->m_Detail = Label(bg->transform(), "Label", "", ui::Fill(200 + space::L * 2, 0, space::L, 0), type::Body);
    item->m_Detail->ellipsis = true;
    DividerLine(bg->transform(), "Divider", ui::BottomBand(2, 0, space::L, 0));
    // The button and the item are components of the same object, so the captured pointer lives as
    // long as the button that uses it.
    button->onClick.Add([item] { item->OnClick(); });
    // A markerless title is laid out a second time with a wider right inset: the label's margin,
    // its 240 units and a gap of space::M. A long title then ends in an ellipsis before it runs
    // under the label.
    if (markerless) {
      // Room for the label at the end.
      ui::Layout(item->m_Detail->gameObject(), ui::Fill(200 + space::L * 2, 0, space::L + 240 + space::M, 0));
      AddMarkerlessLabel(item);
    }
    return item;
  };

  // The detail of the selected entry, on a card along the bottom.
  Image* card = Card(root->transform(), "ContentDetail", ui::BottomBand(kPanelHeight, 0, 0, 0), size::RadiusLarge);
  GameObject* panel = card->gameObject();
  auto* detail = panel->AddComponent<ContentDetail>();
  // The detail component sits on the very panel it is given as its window, so switching that
  // window off also makes the component inactive.
  detail->ContentWindow = panel;
  manager->m_ContentDetail = detail;
  Transform* p = panel->transform();
  Image* picture = ui::MakeImage(p, "Picture", ui::At({0, 1}, {space::L, -space::L}, {360, 270}), Color::White());
  picture->preserveAspect = true;
  detail->m_ImageIcon = picture;
  // Centred on the 360 by 270 picture by hand, as both hang from the card's top left corner: (360
  // - 96) / 2 = 132 across and (270 - 96) / 2 = 87 down. A new picture size needs new offsets
  // here.
  Image* loading = Spinner(p, "LoadingIcon", ui::At({0, 1}, {space::L + 132, -space::L - 87}, {96, 96}));
  loading->gameObject()->AddComponent<UIRotator>();
  detail->m_LoadingIcon = loading->gameObject();
  // The same centring for a 72 unit icon: (360 - 72) / 2 = 144 and (270 - 72) / 2 = 99.
  Image* fail =
      ui::MakeImage(p, "FailIcon", ui::At({0, 1}, {space::L + 144, -space::L - 99}, {72, 72}), palette::InkTertiary);
  fail->sprite = "Close";
  detail->m_FailIcon = fail->gameObject();
  // The text column starts space::M right of the picture and takes what is left of a width of 1080
  // after the right margin. It is a fixed width and does not follow the card if that is laid out
  // wider or narrower.
  const float textLeft = space::L + 360 + space::M, textWidth = 1080 - textLeft - space::L;
  // The three texts beside the picture are stacked by fixed offsets from the top margin: the title
  // covers 0 to 132, the publisher 144 to 192 and the credit 204 to 252. That leaves gaps of 12
  // and ends within the picture's 270.
  detail->m_TextDetail = Label(p, "Title", "", ui::At({0, 1}, {textLeft, -space::L}, {textWidth, 132}), type::Body,
                               palette::Ink, TextAnchor::UpperLeft, true);
  detail->m_TextPublisher = Label(p, "Publisher", "", ui::At({0, 1}, {textLeft, -space::L - 144}, {textWidth, 48}),
                                  type::Caption, palette::InkSecondary);
  detail->m_TextPublisher->ellipsis = true;
  {
    // The credit scrolls sideways when it is longer than its strip.
    GameObject* clip = ui::MakeRect(p, "CreditClip", ui::At({0, 1}, {textLeft, -space::L - 204}, {textWidth, 48}));
    // Cuts the credit off at the edges of its strip. Without the mask the overflowing line would
    // be drawn across the picture and out of the card.
    clip->AddComponent<RectMask2D>();
    Image* strip = ui::MakeImage(clip->transform(), "CreditStrip", ui::Fill(), Color::Clear());
    strip->rect.width = textWidth;  // the strip's width as the scrolling compares it
    auto* credit = strip->gameObject()->AddComponent<TextScrollingController>();
    credit->m_ParentRect = strip;
    credit->m_TextToScroll = Label(strip->transform(), "Credit", "", ui::Fill(), type::Small, palette::InkTertiary);
    // Keeps the credit on one line of its full length; wrapped text would never be wider than the
    // strip and there would be nothing to scroll.
    credit->m_TextToScroll->horizontalOverflow = HorizontalWrapMode::Overflow;
    detail->m_TextCredit = credit;
  }
  detail->m_TextFileSizeAndDate =
      Label(p, "SizeAndDate", "", ui::TopBand(54, space::L + 270 + space::M, space::L, space::L), type::Caption,
            palette::InkSecondary);
  detail->m_TextFileSizeAndDate->ellipsis = true;

  // Play, Download and the download progress share this rectangle, so showing two of them at once
  // would draw one over the other.
  const ui::Place action = ui::At({0, 0}, {space::L, space::XL}, {480, size::Button});
  Button* play = PrimaryButton(p, "PlayButton", action, "Play", "SHARED/BUTTON/PLAY");
  // The mode is fixed when the screen is built: a markerless item plays through OnPlay, a history
  // entry through OnPlayHistory.
  play->onClick.Add([detail, markerless] {
    if (markerless)
      detail->OnPlay();
    else
      detail->OnPlayHistory();
  });
  detail->m_PlayButton = play->gameObject();
  // In history mode this block is skipped and the detail's download button and progress are not
  // assigned, so code that uses them has to test for null, as the loop below does.
  if (markerless) {
    Button* download = PrimaryButton(p, "DownloadButton", action, "Download", "SHARED/BUTTON/DOWNLOAD");
    download->onClick.Add([detail] { detail->OnDownload(); });
    detail->m_DownloadButton = download->gameObject();
    // While the file arrives: its percentage over a bar.
    GameObject* progress = ui::MakeRect(p, "DownloadingProgress", action);
    Image* fill = ProgressBar(progress->transform(), "Bar", ui::BottomBand(12, 0, 0, 0));
    // The bar is drawn full and stays so here, as the detail is handed only the percentage text
    // and not the fill.
    fill->fillAmount = 1;
    detail->m_Progress = Label(progress->transform(), "Percent", "0%", ui::Fill(0, 24, 0, 0), type::Label,
                               palette::Accent, TextAnchor::MiddleCenter, true);
    detail->m_DownloadingProgress = progress;
  }
  Button* remove = SecondaryButton(p, "DeleteButton", ui::At({1, 0}, {-space::L, space::XL}, {432, size::Button}),
                                   "Delete", "SHARED/BUTTON/DELETE");
  remove->GetComponentInChildren<Text>(true)->color = palette::Danger;
  // Deleting goes through the manager and not the detail, because the manager owns the list and
  // knows which entry is current.
  remove->onClick.Add([manager] { manager->RemoveCurrentItem(); });
  detail->m_DeleteButton = remove->gameObject();
  manager->m_DeleteButton = remove;
  // Every action starts hidden, so an empty panel offers nothing to play or delete before an entry
  // is selected. The test skips the parts the history mode does not have.
  for (GameObject* g :
       {detail->m_PlayButton, detail->m_DownloadButton, detail->m_DownloadingProgress, detail->m_DeleteButton})
    if (g) g->SetActive(false);

  // Created after the list and the card, so it is drawn over them, and hidden until the list turns
  // out to be empty.
  Text* none = TermLabel(root->transform(), "NoContentText", "SHARED/LABEL/NO_CONTENT", ui::Centered({900, 96}),
                         type::Headline, palette::InkSecondary, TextAnchor::MiddleCenter, true);
  none->gameObject()->SetActive(false);
  manager->m_NoContentText = none->gameObject();
  return manager;
}

}  // namespace

// Adds the view to an existing object. The place is used only when that object has no rectangle
// yet; one that is already laid out, such as a stamp's button, keeps its own and the argument is
// ignored.
Thumbnail* AttachThumbnail(GameObject* g, const ui::Place& place) {
  if (!uilayout::RectOf(g)) ui::Layout(g, place);
  auto* thumbnail = g->AddComponent<Thumbnail>();
  Image* picture = ui::MakeImage(g->transform(), "Picture", ui::Fill(), Color::White());
  picture->preserveAspect = true;
  thumbnail->m_ThumbnailIcon = picture;
  Image* loading = Spinner(g->transform(), "LoadingIcon", ui::Centered({60, 60}), palette::InkTertiary);
  loading->gameObject()->AddComponent<UIRotator>();
  thumbnail->m_LoadingIcon = loading->gameObject();
  Image* fail = ui::MakeImage(g->transform(), "FailIcon", ui::Centered({48, 48}), palette::InkTertiary);
  fail->sprite = "Close";
  thumbnail->m_FailIcon = fail->gameObject();
  // Only the failure icon starts hidden, so a new view shows its spinner until the Thumbnail
  // component decides otherwise.
  thumbnail->m_FailIcon->SetActive(false);
  return thumbnail;
}

Thumbnail* MakeThumbnail(Transform* parent, const std::string& name, const ui::Place& place) {
  return AttachThumbnail(ui::MakeRect(parent, name, place), place);
}

GameObject* BuildHistoryTab(Transform* canvas) {
  // Under the notice screen's top bar and tab heads.
  GameObject* tab = ui::MakeRect(canvas, "HistoryTab", ui::Fill(0, 0, 0, size::TopBar + 168));
  BuildContentBrowser(tab->transform(), false);
  return tab;
}

void BuildMarkerlessMenuScreen() {
  ScreenRoot screen = MakeScreen();
  TopBarMenuButton(TopBar(screen.safe, "", "MARKERLESS/TITLE", true));
  GameObject* body = ui::MakeRect(screen.safe, "Body", ui::Fill(0, 0, 0, size::TopBar));
  BuildContentBrowser(body->transform(), true);
}

// Builds three alternatives under one root: the open panel with the row of stamps, the small
// button that opens it, and the reward card. The controller gets all of them and switches between
// them.
StampModeController* BuildStampPanel(Transform* canvas) {
  GameObject* root = ui::MakeRect(canvas, "StampPanel", ui::Fill());
  root->AddComponent<SafeArea>();
  auto* stamp = root->AddComponent<StampModeController>();
  stamp->m_StampPanelAnimator = root->AddComponent<Animator>();
  // Above the shutter button of the screen.
  constexpr float kBottom = 336, kHeight = 216;

  Image* on =
      Card(root->transform(), "StampOnPanel", ui::BottomBand(kHeight, kBottom, space::L, space::L), size::RadiusLarge);
  on->color = palette::OverlayShade;
  on->raycastTarget = true;
  // The right inset of 132 plus space::S leaves a column for the close button, so stamps scroll up
  // to it and not beneath it.
  GameObject* scroll =
      ui::MakeRect(on->transform(), "StampIconScroll", ui::Fill(space::S, space::S, 132 + space::S, space::S));
  scroll->AddComponent<Image>()->color = Color::Clear();  // takes the drags
  scroll->AddComponent<RectMask2D>();
  auto* view = scroll->AddComponent<ScrollRect>();
  view->horizontal = true;
  view->vertical = false;
  // Anchored to the left edge over the full height with a width of zero. The size fitter below
  // widens it to fit its stamps, and the pivot on the left makes it grow to the right, so the
  // first stamp stays at the start.
  GameObject* icons = ui::MakeRect(scroll->transform(), "Icons", ui::Place{{0, 0}, {0, 1}, {0, 0.5f}, {}, {0, 0}});
  auto* row = icons->AddComponent<HorizontalLayoutGroup>();
  row->spacing = space::S;
  // The group only positions its children and leaves their sizes alone, so each stamp keeps its
  // own 168 by 168.
  row->childControlWidth = false;
  row->childControlHeight = false;
  row->childAlignment = HorizontalOrVerticalLayoutGroup::Alignment::MiddleLeft;
  icons->AddComponent<ContentSizeFitter>()->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
  view->content = icons;
  view->viewport = scroll;
  stamp->m_StampIconScoll = scroll;
  stamp->m_ScrollingPanel = icons->transform();
  // Makes one stamp: a round button with a thumbnail view on the same object. No click handler is
  // added here; the returned Thumbnail is the way to the button.
  stamp->m_StampItem = [](Transform* under) {
    Image* bg = ui::MakeImage(under, "Stamp", ui::Centered({168, 168}), palette::Surface, true);
    bg->sprite = "Circle";
    bg->gameObject()->AddComponent<LayoutElement>()->preferredWidth = 168;
    bg->gameObject()->AddComponent<Button>()->targetGraphic = bg;
    // The icon's own object is its button; the view sits beside it.
    return AttachThumbnail(bg->gameObject(), ui::Centered({168, 168}));
  };
  Button* close = IconButton(on->transform(), "StampPanelClose", ui::At({1, 0.5f}, {-space::S, 0}, {132, 132}),
                             "ChevronRight", palette::OverlayInk);
  close->onClick.Add([stamp] { stamp->SetStampPanelUI(false); });
  stamp->m_StampOnPanel = on->gameObject();

  GameObject* off = ui::MakeRect(root->transform(), "StampOffPanel", ui::Fill());
  // The offset of 42 centres the 132 unit button on the height of the open panel: (216 - 132) / 2
  // = 42. The opening and closing arrows are therefore level with each other.
  Button* open = IconButton(off->transform(), "StampPanelOpen", ui::At({1, 0}, {-space::L, kBottom + 42}, {132, 132}),
                            "ChevronLeft", palette::OverlayInk);
  open->GetComponent<Image>()->color = palette::OverlayShade;
  open->onClick.Add([stamp] { stamp->SetStampPanelUI(true); });
  stamp->m_StampOffPanel = off;

  Image* reward =
      Card(root->transform(), "StampRewardPanel", ui::BottomBand(240, kBottom, space::L, space::L), size::RadiusLarge);
  reward->color = palette::OverlayShade;
  reward->raycastTarget = true;
  // Made without a caption, as the controller writes the text through m_RewardText, which is
  // fetched from the button's children.
  stamp->m_RewardButton = PrimaryButton(reward->transform(), "RewardButton", ui::Centered({720, size::Button}), "");
  stamp->m_RewardText = stamp->m_RewardButton->GetComponentInChildren<Text>(true);
  stamp->m_RewardButton->onClick.Add([stamp] { stamp->OnGetReward(); });
  stamp->m_StampRewardPanel = reward->gameObject();

  // All three start hidden, so a marker without a stamp campaign shows no trace of the panel until
  // the controller switches a part on.
  on->gameObject()->SetActive(false);
  off->SetActive(false);
  reward->gameObject()->SetActive(false);
  return stamp;
}

LoadingContent* BuildLoadingContent(MarkerController* controller, MarkerTransform* placement) {
  // Sorting order 50 puts it over the marker screen's own canvas at 0 and under the marker set
  // progress canvas at 100.
  GameObject* overlay = ui::MakeCanvas("LoadingContent", 50);
  auto* group = overlay->AddComponent<CanvasGroup>();
  // The overlay stays active but starts invisible, and it lets touches through. Alpha alone would
  // not do: an invisible group that still blocked raycasts would swallow every tap on the screen
  // beneath.
  group->alpha = 0;
  group->blocksRaycasts = false;
  group->interactable = false;
  ui::MakeImage(overlay->transform(), "Shade", ui::Fill(), palette::Scrim);
  Image* card = Card(overlay->transform(), "ProgressGroup", ui::Centered({840, 336}), size::RadiusLarge);
  auto* loading = overlay->AddComponent<LoadingContent>();
  loading->m_MarkerTransform = placement;
  loading->m_Controller = controller;
  loading->m_ProgressGroup = card->gameObject();
  loading->m_Downloading = Label(card->transform(), "Downloading", "", ui::TopBand(72, space::L, space::L, space::L),
                                 type::Body, palette::Ink, TextAnchor::MiddleLeft, true);
  loading->m_Percent = Label(card->transform(), "Percent", "0%", ui::TopBand(96, space::L + 72, space::L, space::L),
                             type::Headline, palette::Accent, TextAnchor::MiddleCenter, true);
  Image* fill = ProgressBar(card->transform(), "Bar", ui::BottomBand(24, space::L + 12, space::L, space::L));
  fill->gameObject()->name = "Image - LoadingProgress";
  loading->m_Progress = fill;
  return loading;
}

}  // namespace arstage
