// The content browser as a screen part (the history tab and the markerless menu share
// it), list image views, and the marker screen's stamp panel and download overlay.
#include <algorithm>

#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "drivers/TextScrollingController.h"
#include "engine/UIBuilder.h"
#include "library/browser/ContentDetail.h"
#include "library/browser/ContentItem.h"
#include "library/browser/ContentScrollingManager.h"
#include "library/browser/LoadingContent.h"
#include "library/browser/Thumbnail.h"
#include "scenes/BrowserScenes.h"
#include "scenes/StackLayout.h"
#include "shell/GlobalManager.h"
#include "stamp/StampModeController.h"

namespace arstage {

namespace {
Text* Label(Transform* parent, const std::string& name, const std::string& term, Rect r) {
  Text* t = ui::MakeText(parent, name, "", r);
  if (!term.empty()) t->gameObject()->AddComponent<Localize>()->Term = term;
  return t;
}

// A caption strip that scrolls its text sideways when it is too long.
TextScrollingController* Caption(Transform* parent, const std::string& name, Rect r) {
  Image* strip = ui::MakeImage(parent, name + "Strip", r, false);
  strip->color = Color(0, 0, 0, 0);
  auto* scroll = strip->gameObject()->AddComponent<TextScrollingController>();
  scroll->m_ParentRect = strip;
  scroll->m_TextToScroll = ui::MakeText(strip->transform(), name, "", r);
  scroll->m_TextToScroll->fontSize = 30;
  return scroll;
}

// The content browser: list, detail panel and the empty-list label, under parent.
ContentScrollingManager* BuildContentBrowser(Transform* parent, bool markerless) {
  GameObject* root = GameObject::Create("ContentBrowser", parent);
  auto* manager = root->AddComponent<ContentScrollingManager>();
  manager->m_IsMarkerless = markerless;

  GameObject* list = GameObject::Create("ContentList", root->transform());
  manager->m_ContentScrollContainer = list;
  manager->m_ScrollRect = list->AddComponent<ScrollRect>();
  GameObject* content = GameObject::Create("Content", list->transform());
  manager->m_ScrollRect->content = content;
  manager->m_ScrollingPanel = content->transform();
  auto* layout = list->AddComponent<StackLayout>();
  layout->containers = {content->transform()};
  layout->start = 1580;
  layout->spacing = 12;

  manager->m_ContentItem = [](Transform* under) {
    Image* bg = ui::MakeImage(under, "Entry", {40, 1420, 1000, 160}, true);
    auto* button = bg->gameObject()->AddComponent<Button>();
    auto* item = bg->gameObject()->AddComponent<ContentItem>();
    item->m_Thumbnail = MakeThumbnail(bg->transform(), "Thumbnail", {60, 1430, 190, 140});
    item->m_Detail = ui::MakeText(bg->transform(), "Label", "", {280, 1460, 740, 80});
    button->onClick.Add([item] { item->OnClick(); });
    return item;
  };

  GameObject* panel = GameObject::Create("ContentDetail", root->transform());
  auto* detail = panel->AddComponent<ContentDetail>();
  detail->ContentWindow = panel;
  manager->m_ContentDetail = detail;
  ui::MakeImage(panel->transform(), "PanelBackground", {0, 0, 1080, 800}, false)->color = Color(1, 1, 1, 1);
  detail->m_ImageIcon = ui::MakeImage(panel->transform(), "Picture", {60, 420, 320, 240}, false);
  detail->m_LoadingIcon = ui::MakeImage(panel->transform(), "LoadingIcon", {180, 500, 80, 80}, false)->gameObject();
  detail->m_FailIcon = ui::MakeImage(panel->transform(), "FailIcon", {180, 500, 80, 80}, false)->gameObject();
  detail->m_TextDetail = ui::MakeText(panel->transform(), "Title", "", {420, 560, 620, 160});
  detail->m_TextPublisher = ui::MakeText(panel->transform(), "Publisher", "", {420, 500, 620, 60});
  detail->m_TextCredit = Caption(panel->transform(), "Credit", {420, 440, 620, 50});
  detail->m_TextFileSizeAndDate = ui::MakeText(panel->transform(), "SizeAndDate", "", {60, 340, 960, 60});

  Button* play = ui::MakeButton(panel->transform(), "PlayButton", {60, 160, 300, 140}, "Play", "SHARED/BUTTON/PLAY");
  play->onClick.Add([detail, markerless] {
    if (markerless)
      detail->OnPlay();
    else
      detail->OnPlayHistory();
  });
  detail->m_PlayButton = play->gameObject();
  if (markerless) {
    Button* download =
        ui::MakeButton(panel->transform(), "DownloadButton", {60, 160, 300, 140}, "Download", "SHARED/BUTTON/DOWNLOAD");
    download->onClick.Add([detail] { detail->OnDownload(); });
    detail->m_DownloadButton = download->gameObject();
    Image* progress = ui::MakeImage(panel->transform(), "DownloadingProgress", {60, 160, 300, 140}, false);
    detail->m_Progress = ui::MakeText(progress->transform(), "Percent", "0%", {60, 160, 300, 140});
    detail->m_DownloadingProgress = progress->gameObject();
  }
  Button* remove =
      ui::MakeButton(panel->transform(), "DeleteButton", {720, 160, 300, 140}, "Delete", "SHARED/BUTTON/DELETE");
  remove->onClick.Add([manager] { manager->RemoveCurrentItem(); });
  detail->m_DeleteButton = remove->gameObject();
  manager->m_DeleteButton = remove;
  for (GameObject* g : {detail->m_PlayButton, detail->m_DownloadButton, detail->m_DownloadingProgress,
                        detail->m_DeleteButton})
    if (g) g->SetActive(false);

  Text* none = Label(root->transform(), "NoContentText", "SHARED/LABEL/NO_CONTENT", {0, 1000, 1080, 120});
  none->gameObject()->SetActive(false);
  manager->m_NoContentText = none->gameObject();
  return manager;
}
}  // namespace

Thumbnail* AttachThumbnail(GameObject* g, Rect rect) {
  auto* thumbnail = g->AddComponent<Thumbnail>();
  thumbnail->m_ThumbnailIcon = ui::MakeImage(g->transform(), "Picture", rect, false);
  thumbnail->m_ThumbnailIcon->preserveAspect = true;
  const float s = std::min(rect.width, rect.height) * 0.4f;
  const Rect icon{rect.x + (rect.width - s) / 2, rect.y + (rect.height - s) / 2, s, s};
  thumbnail->m_LoadingIcon = ui::MakeImage(g->transform(), "LoadingIcon", icon, false)->gameObject();
  thumbnail->m_FailIcon = ui::MakeImage(g->transform(), "FailIcon", icon, false)->gameObject();
  thumbnail->m_FailIcon->SetActive(false);
  return thumbnail;
}

Thumbnail* MakeThumbnail(Transform* parent, const std::string& name, Rect rect) {
  return AttachThumbnail(GameObject::Create(name, parent), rect);
}

GameObject* BuildHistoryTab(Transform* canvas) {
  GameObject* tab = GameObject::Create("HistoryTab", canvas);
  BuildContentBrowser(tab->transform(), false);
  return tab;
}

void BuildMarkerlessMenuScreen() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {}, false);
  Label(canvas->transform(), "Title", "MARKERLESS/TITLE", {260, 1740, 560, 120});
  Button* back = ui::MakeButton(canvas->transform(), "BackButton", {40, 1760, 200, 100}, "Back");
  back->onClick.Add([] {
    if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
  });
  BuildContentBrowser(canvas->transform(), true);
}

StampModeController* BuildStampPanel(Transform* canvas) {
  const float sw = static_cast<float>(Screen::width());
  GameObject* root = GameObject::Create("StampPanel", canvas);
  auto* stamp = root->AddComponent<StampModeController>();
  stamp->m_StampPanelAnimator = root->AddComponent<Animator>();

  GameObject* on = GameObject::Create("StampOnPanel", root->transform());
  ui::MakeImage(on->transform(), "Background", {0, 260, sw, 200}, true)->color = Color(0, 0, 0, 0.45f);
  GameObject* scroll = GameObject::Create("StampIconScroll", on->transform());
  scroll->AddComponent<ScrollRect>();
  GameObject* icons = GameObject::Create("Icons", scroll->transform());
  auto* row = scroll->AddComponent<StackLayout>();
  row->containers = {icons->transform()};
  row->horizontal = true;
  row->start = 120;
  row->spacing = 20;
  stamp->m_StampIconScoll = scroll;
  stamp->m_ScrollingPanel = icons->transform();
  stamp->m_StampItem = [](Transform* under) {
    Image* bg = ui::MakeImage(under, "Stamp", {0, 280, 160, 160}, true);
    bg->gameObject()->AddComponent<Button>();
    // The icon's own object is its button; the view sits beside it.
    return AttachThumbnail(bg->gameObject(), {0, 280, 160, 160});
  };
  Button* close = ui::MakeButton(on->transform(), "StampPanelClose", {sw - 100, 380, 80, 80}, "v");
  close->onClick.Add([stamp] { stamp->SetStampPanelUI(false); });
  stamp->m_StampOnPanel = on;

  GameObject* off = GameObject::Create("StampOffPanel", root->transform());
  Button* open = ui::MakeButton(off->transform(), "StampPanelOpen", {sw - 180, 280, 160, 120}, "Stamps");
  open->onClick.Add([stamp] { stamp->SetStampPanelUI(true); });
  stamp->m_StampOffPanel = off;

  GameObject* reward = GameObject::Create("StampRewardPanel", root->transform());
  ui::MakeImage(reward->transform(), "Background", {90, 260, sw - 180, 220}, true)->color = Color(0, 0, 0, 0.55f);
  stamp->m_RewardButton = ui::MakeButton(reward->transform(), "RewardButton", {sw / 2 - 250, 290, 500, 140}, "");
  stamp->m_RewardText = stamp->m_RewardButton->transform()->Find("Text")->gameObject()->GetComponent<Text>();
  stamp->m_RewardButton->onClick.Add([stamp] { stamp->OnGetReward(); });
  stamp->m_StampRewardPanel = reward;

  on->SetActive(false);
  off->SetActive(false);
  reward->SetActive(false);
  return stamp;
}

LoadingContent* BuildLoadingContent(MarkerController* controller, MarkerTransform* placement) {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* overlay = ui::MakeCanvas("LoadingContent", 50);
  auto* group = overlay->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->blocksRaycasts = false;
  group->interactable = false;
  ui::MakeImage(overlay->transform(), "Shade", {}, false)->color = Color(0, 0, 0, 0.5f);
  GameObject* progressGroup = GameObject::Create("ProgressGroup", overlay->transform());
  ui::MakeImage(progressGroup->transform(), "Image - LoadingBar", {sw * 0.15f, sh * 0.48f, sw * 0.7f, 30}, false)
      ->color = Color(1, 1, 1, 0.3f);
  Image* fill = ui::MakeImage(progressGroup->transform(), "Image - LoadingProgress", {sw * 0.15f, sh * 0.48f, sw * 0.7f, 30},
                              false);
  fill->fillAmount = 0;
  auto* loading = overlay->AddComponent<LoadingContent>();
  loading->m_MarkerTransform = placement;
  loading->m_Controller = controller;
  loading->m_ProgressGroup = progressGroup;
  loading->m_Progress = fill;
  loading->m_Percent = ui::MakeText(progressGroup->transform(), "Percent", "0%", {0, sh * 0.48f + 50, sw, 80});
  loading->m_Downloading = ui::MakeText(progressGroup->transform(), "Downloading", "", {0, sh * 0.48f - 120, sw, 80});
  return loading;
}

}  // namespace arstage
