// The stamp-rally screen "14.stamp.rally": the campaign list in two sections
// (discovered, undiscovered) and a campaign's detail with its stamps and reward.
#include "drivers/TextScrollingController.h"
#include "engine/UIBuilder.h"
#include "library/browser/Thumbnail.h"
#include "scenes/BrowserScenes.h"
#include "scenes/StackLayout.h"
#include "shell/GlobalManager.h"
#include "stamp/StampItem.h"
#include "stamp/StampRallyCanvas.h"
#include "stamp/StampRallyEvent.h"

namespace arstage {

namespace {
constexpr float kRowHeight = 260;

Text* Label(Transform* parent, const std::string& name, const std::string& term, Rect r) {
  Text* t = ui::MakeText(parent, name, "", r);
  if (!term.empty()) t->gameObject()->AddComponent<Localize>()->Term = term;
  return t;
}

TextScrollingController* Caption(Transform* parent, const std::string& name, Rect r) {
  Image* strip = ui::MakeImage(parent, name + "Strip", r, false);
  strip->color = Color(0, 0, 0, 0);
  auto* scroll = strip->gameObject()->AddComponent<TextScrollingController>();
  scroll->m_ParentRect = strip;
  scroll->m_TextToScroll = ui::MakeText(strip->transform(), name, "", r);
  scroll->m_TextToScroll->fontSize = 30;
  return scroll;
}

Button* BackButton(Transform* parent, const std::string& name) {
  return ui::MakeButton(parent, name, {40, 1760, 200, 100}, "Back");
}

// One campaign row; the layout moves it into place.
StampRallyEvent* MakeRow(Transform* parent) {
  Image* bg = ui::MakeImage(parent, "Campaign", {0, 0, 1080, kRowHeight}, true);
  auto* button = bg->gameObject()->AddComponent<Button>();
  auto* row = bg->gameObject()->AddComponent<StampRallyEvent>();
  row->m_Background = bg;
  Transform* t = bg->transform();
  row->m_Thumbnail = MakeThumbnail(t, "Thumbnail", {30, 20, 220, 220});
  row->m_Title = ui::MakeText(t, "Title", "", {280, 180, 760, 60});
  row->m_Description = ui::MakeText(t, "Description", "", {280, 130, 760, 50});
  row->m_Publisher = ui::MakeText(t, "Publisher", "", {280, 90, 760, 40});
  row->m_CopyRight = ui::MakeText(t, "Copyright", "", {280, 55, 760, 35});
  row->m_StartDateTitle = ui::MakeText(t, "StartDateTitle", "", {280, 15, 120, 35});
  row->m_StartDateDetail = ui::MakeText(t, "StartDateDetail", "", {400, 15, 250, 35});
  row->m_EndDateTitle = ui::MakeText(t, "EndDateTitle", "", {660, 15, 120, 35});
  row->m_EndDateDetail = ui::MakeText(t, "EndDateDetail", "", {780, 15, 260, 35});
  button->onClick.Add([row] { row->BrowseDetail(); });
  return row;
}

StampItem* MakeTile(Transform* parent) {
  Image* bg = ui::MakeImage(parent, "Stamp", {60, 0, 960, 240}, true);
  auto* button = bg->gameObject()->AddComponent<Button>();
  auto* tile = bg->gameObject()->AddComponent<StampItem>();
  tile->m_Thumbnail = MakeThumbnail(bg->transform(), "Thumbnail", {80, 20, 200, 200});
  tile->m_TitleText = ui::MakeText(bg->transform(), "Title", "", {320, 90, 680, 60});
  button->onClick.Add([tile] { tile->OnSelectStamp(); });
  return tile;
}
}  // namespace

void BuildStampRallyScreen() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Background", {}, false);
  GameObject* screen = GameObject::Create("StampRally", canvas->transform());
  auto* rally = screen->AddComponent<StampRallyCanvas>();
  rally->m_Animator = screen->AddComponent<Animator>();

  // The list.
  GameObject* list = GameObject::Create("ListPanel", canvas->transform());
  rally->m_ListPanel = list;
  Label(list->transform(), "Title", "STAMP/TITLE", {260, 1740, 560, 120});
  BackButton(list->transform(), "BackButton")->onClick.Add([] {
    if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
  });
  GameObject* rows = GameObject::Create("Rows", list->transform());
  rows->AddComponent<ScrollRect>();
  Text* discovered = Label(rows->transform(), "DiscoveredTopic", "STAMP/DISCOVERED", {40, 0, 1000, 80});
  GameObject* discoveredRows = GameObject::Create("DiscoveredParent", rows->transform());
  Text* undiscovered = Label(rows->transform(), "UndiscoveredTopic", "STAMP/UNDISCOVERED", {40, 0, 1000, 80});
  GameObject* undiscoveredRows = GameObject::Create("UndiscoveredParent", rows->transform());
  auto* layout = rows->AddComponent<StackLayout>();
  layout->containers = {discovered->transform(), discoveredRows->transform(), undiscovered->transform(),
                        undiscoveredRows->transform()};
  layout->start = 1700;
  layout->spacing = 8;
  rally->m_DiscoveredTopic = discovered->transform();
  rally->m_UndiscoveredTopic = undiscovered->transform();
  rally->m_DiscoveredParent = discoveredRows->transform();
  rally->m_UndiscoveredParent = undiscoveredRows->transform();
  rally->m_StampRallyEvent = MakeRow;
  Text* none = Label(list->transform(), "NoContentText", "STAMP/NO_CAMPAIGN", {0, 1000, 1080, 120});
  none->gameObject()->SetActive(false);
  rally->m_NoContentText = none->gameObject();

  // A campaign's detail.
  GameObject* show = GameObject::Create("ShowPanel", canvas->transform());
  rally->m_ShowPanel = show;
  Transform* s = show->transform();
  Button* back = BackButton(s, "StampBackButton");
  back->onClick.Add([rally] { rally->OnBack(); });
  rally->m_StampBackButton = back->gameObject();
  rally->m_ShowTitleText = ui::MakeText(s, "ShowTitle", "", {260, 1760, 780, 100});
  rally->m_ShowThumbnail = MakeThumbnail(s, "ShowThumbnail", {40, 1400, 340, 340});
  rally->m_UrlButton = ui::MakeButton(s, "UrlButton", {420, 1400, 300, 100}, "Web site");
  GameObject* detail = GameObject::Create("DetailPanel", s);
  rally->m_DetailPanel = detail;
  rally->m_ShowDetailText = ui::MakeText(detail->transform(), "ShowDetail", "", {420, 1640, 620, 100});
  rally->m_ShowRewardText = ui::MakeText(detail->transform(), "ShowReward", "", {420, 1560, 620, 80});
  rally->m_ShowPublisherDetailText = Caption(detail->transform(), "ShowPublisher", {420, 1520, 620, 40});
  rally->m_ShowCopyrightText = Caption(detail->transform(), "ShowCopyright", {420, 1480, 620, 40});
  rally->m_ShowStartDateTitleText = ui::MakeText(detail->transform(), "StartDateTitle", "", {40, 1340, 200, 50});
  rally->m_ShowStartDateDetailText = ui::MakeText(detail->transform(), "StartDateDetail", "", {240, 1340, 300, 50});
  rally->m_ShowEndDateTitleText = ui::MakeText(detail->transform(), "EndDateTitle", "", {560, 1340, 200, 50});
  rally->m_ShowEndDateDetailText = ui::MakeText(detail->transform(), "EndDateDetail", "", {760, 1340, 300, 50});
  Button* hide = ui::MakeButton(s, "StampHideButton", {940, 1280, 100, 60}, "^");
  hide->onClick.Add([rally] { rally->OnSetDetailShow(false); });
  rally->m_StampHideButton = hide->gameObject();
  Button* expand = ui::MakeButton(s, "StampShowButton", {940, 1280, 100, 60}, "v");
  expand->onClick.Add([rally] { rally->OnSetDetailShow(true); });
  rally->m_StampShowButton = expand->gameObject();
  rally->m_StampCountTitleText = ui::MakeText(s, "StampCountTitle", "", {40, 1220, 400, 60});
  rally->m_StampCountDetailText = ui::MakeText(s, "StampCountDetail", "", {440, 1220, 600, 60});
  Image* stampList = ui::MakeImage(s, "StampList", {0, 0, 1080, 0}, false);
  stampList->color = Color(0, 0, 0, 0);
  rally->m_ListTransform = stampList;
  rally->m_StampListParent = stampList->transform();
  rally->m_StampItem = MakeTile;
  auto* tiles = show->AddComponent<StackLayout>();
  tiles->containers = {stampList->transform()};
  tiles->start = 1200;
  tiles->spacing = 10;
  Button* reward = ui::MakeButton(s, "StampRewardButton", {290, 40, 500, 140}, "Reward", "STAMP/REWARD_EXCHANGE");
  reward->onClick.Add([rally] { rally->OnGetReward(); });
  rally->m_StampRewardButton = reward->gameObject();
  show->SetActive(false);
}

}  // namespace arstage
