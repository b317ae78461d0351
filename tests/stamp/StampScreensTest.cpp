// The campaign screens against the reference server: the stamp-rally screen's list and a
// campaign's detail, and the stamp mode of the marker camera screen (stamp icons, the
// reward panel and its exchange), driven by taps as a user would.
#include <nlohmann/json.hpp>

#include "analytics/AnalyticsSender.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "engine/ShownContent.h"
#include "library/ContentHelper.h"
#include "library/browser/Thumbnail.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "shell/PopupScreenLayout.h"
#include "stamp/StampItem.h"
#include "stamp/StampManager.h"
#include "stamp/StampModeController.h"
#include "stamp/StampRallyCanvas.h"
#include "stamp/StampRallyEvent.h"
#include "support/Lookup.h"
#include "support/ScreenFixture.h"

namespace arstage::test {
namespace {

// Forty characters: the detail shows the first 38 and "...".
const std::string kLongName = "The Great Spring Stamp Rally of the City";

// Five campaigns of one client, one of them in test mode; the May campaign has five
// stamps (given in reverse display order) and a reward cleared at the counter, the March
// one a single stamp and a reward without the exchange.
const fs::path& StampContent() {
  // Built on the first call and kept for the whole test process: later calls find the path set and
  // return the same directory, so the marker sets are compiled once and tests must not change the
  // files in it.
  static fs::path dir;
  if (!dir.empty()) return dir;
  dir = arstage::testing::TempDir("stamp-screens");
  std::vector<fs::path> markers, stamps;
  // The last argument differs for the plain marker (3) and the nine stamp pictures (20 to 28). Two
  // pictures made alike could not be told apart as targets.
  WriteMarkerPicture(dir / "img/img_m1.png", 3);
  markers.push_back(dir / "img/img_m1.png");
  const char* stampImages[] = {"img_s1", "img_s2", "img_s3", "img_s4", "img_s5", "img_m", "img_a", "img_f", "img_h"};
  unsigned seed = 20;
  for (const char* s : stampImages) {
    WriteMarkerPicture(dir / "img" / (std::string(s) + ".png"), seed++);
    stamps.push_back(dir / "img" / (std::string(s) + ".png"));
  }
  // The two sets must match the manifest below: c1.set holds the plain marker, s1.set the stamps.
  // A picture's file name without .png is what the manifest gives as target_name, so renaming one
  // means renaming the other.
  if (!CompileMarkerSet(ARSTAGE_MARKERSET_TOOL, dir / "sets/c1.set", markers) ||
      !CompileMarkerSet(ARSTAGE_MARKERSET_TOOL, dir / "sets/s1.set", stamps))
    ADD_FAILURE() << "marker sets cannot be compiled";
  WritePng(dir / "media/red.png", 64, 48, 220, 30, 30);
  WritePng(dir / "media/gift.png", 64, 64, 250, 200, 0);
  WritePng(dir / "thumbs/may.png", 40, 20, 100, 100, 100);
  WritePng(dir / "thumbs/stamp.png", 24, 24, 10, 120, 10);

  // The one campaign with a list image, a site and a reward with CleaningFlag true; tests on
  // thumbnails and on the reward panel rely on that. In nlohmann braces, a list of pairs that
  // start with a string becomes an object, so the extra pair of braces around ContentData's single
  // object makes it an array of one.
  nlohmann::json may = {{"Code", "CAMP_MAY"},
                        {"Name", kLongName},
                        {"Detail", "Collect all five."},
                        {"GetRewardMessage", "Show this screen at the desk."},
                        {"SiteUrl", "https://example.org/may"},
                        {"Thumbnail", "thumbs/may.png"},
                        {"Usage", {{"Start", "2019-05-01 00:00:00"}, {"End", "2099-12-31 23:59:59"}}},
                        {"Info", {{"Publisher", "ACME"}, {"Copyright", "(c) ACME"}}},
                        {"RewardData",
                         {{"Name", "Gift"},
                          {"CleaningFlag", true},
                          {"ContentData",
                           {{{"ContentCode", "C_GIFT"},
                             {"ContentName", "Gift"},
                             {"Type", "image"},
                             {"Content", "media/gift.png"},
                             {"Scale", 1}}}}}}};
  nlohmann::json mayStamps = nlohmann::json::array();
  // Stamps are added as S1 to S5 while Order runs the other way: S1 gets 6 - 1 = 5 and S5 gets 1.
  // That lets tests tell the campaign detail, which keeps the stored order, from the marker
  // screen's icons, which follow Order. SaveFlag is false for S2 alone, so its content may not be
  // kept.
  for (int i = 1; i <= 5; ++i) {
    std::string n = std::to_string(i);
    mayStamps.push_back({{"Code", "S" + n},
                         {"target_name", "img_s" + n},
                         {"Name", "Stamp " + n},
                         {"Order", 6 - i},
                         {"HintsText", "Look near place " + n},
                         {"Thumbnail", "thumbs/stamp.png"},
                         {"Width", 640},
                         {"Height", 480},
                         {"ContentData",
                          {{{"ContentCode", "C_S" + n},
                            {"Type", "image"},
                            {"Content", "media/red.png"},
                            {"Scale", 1},
                            {"StayVisible", true},
                            {"Info", {{"SaveFlag", i != 2}}}}}}});
  }
  may["Stamps"] = {{"MarkerData", mayStamps}};
  // Makes a campaign with one stamp and a reward whose CleaningFlag is false. Content codes are
  // derived, and tests wait for them by name: CAMP_MARCH with stamp S_M gives C_S_M for the stamp
  // and C_R_CAMP_MARCH for the reward. There is no Thumbnail, so the list row's image ends as
  // Failed.
  auto simple = [](const char* code, const char* name, const char* start, const char* stamp, const char* image,
                   bool testMode) {
    return nlohmann::json{{"Code", code},
                          {"Name", name},
                          {"TestMode", testMode},
                          {"Usage", {{"Start", start}, {"End", "2099-12-31 23:59:59"}}},
                          {"Stamps",
                           {{"MarkerData",
                             {{{"Code", stamp},
                               {"target_name", image},
                               {"Name", std::string("Stamp of ") + name},
                               {"ContentData",
                                {{{"ContentCode", std::string("C_") + stamp},
                                  {"Type", "image"},
                                  {"Content", "media/red.png"},
                                  {"Scale", 1}}}}}}}}},
                          {"RewardData",
                           {{"Name", "Poster"},
                            {"CleaningFlag", false},
                            {"ContentData",
                             {{{"ContentCode", std::string("C_R_") + code},
                               {"Type", "image"},
                               {"Content", "media/gift.png"},
                               {"Scale", 1}}}}}}};
  };
  // The campaigns are listed out of date order (March, May, February, June, April), so a list that
  // comes out sorted was sorted by the screen. The test-mode campaign starts in June, later than
  // the others, and would lead its section if it were listed.
  nlohmann::json manifest = {
      {"Version", {{"VersionAndroid", "1.0.0"}}},
      {"Clients",
       {{{"ClientId", 1},
         {"MarkerSet", "sets/c1.set"},
         {"StampSet", "sets/s1.set"},
         {"Markers",
          {{{"Code", "M1"},
            {"target_name", "img_m1"},
            {"Name", "Plain"},
            {"Width", 640},
            {"Height", 480},
            {"ContentData",
             {{{"ContentCode", "C_M1"}, {"Type", "image"}, {"Content", "media/red.png"}, {"Scale", 1}}}}}}},
         {"Campaign",
          {simple("CAMP_MARCH", "March rally", "2019-03-01 00:00:00", "S_M", "img_m", false), may,
           simple("CAMP_FEB", "February rally", "2019-02-01 00:00:00", "S_F", "img_f", false),
           simple("CAMP_HIDDEN", "Rally under test", "2019-06-01 00:00:00", "S_H", "img_h", true),
           simple("CAMP_APRIL", "April rally", "2019-04-01 00:00:00", "S_A", "img_a", false)}}}}}};
  arstage::testing::WriteFile(dir / "manifest.json", manifest.dump(2));
  return dir;
}

// Runs the campaign screens against a server that serves StampContent. SetUp leaves the settings
// screen open and the campaigns in the store with nothing scanned; a test then calls ScanSome for
// progress and OpenRally or Open for the screen it needs. The helpers that return a value use
// EXPECT, because gtest's ASSERT works only in void functions, so callers must check the returned
// pointer themselves.
class StampScreensTest : public ScreenFixture {
 protected:
  fs::path Content() override { return StampContent(); }

  void SetUp() override {
    ScreenFixture::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so the failure has
    // to be looked for here before engine and the store are used.
    if (HasFatalFailure()) return;
    // The store file carries the device's identifier and is ignored under a different one, so a
    // fixed value is set before the campaigns are fetched and saved.
    engine->services().app.deviceUniqueIdentifier = "device-stamps";
    // A screen underneath, so that screens opened later are pushed onto the back stack.
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
    // The marker list brings the campaigns into the store (and the list images' links).
    ASSERT_NE(FetchList(MarkerType::MARKER), nullptr);
    // MarkStamp returns false for a campaign the store does not know, so a missing campaign is
    // caught here and not in the middle of a test.
    ASSERT_NE(StampManager::Instance->GetCampaignData("CAMP_MAY"), nullptr);
  }
  StampManager& Stamps() { return *StampManager::Instance; }
  // Progress as the user made it: the March campaign complete, two of May's five stamps.
  void ScanSome() {
    // These marks give the numbers the tests expect: May stands at 2 of 5, March at 1 of 1, while
    // April and February have no scan and count as undiscovered.
    ASSERT_TRUE(Stamps().MarkStamp("CAMP_MAY", "S1"));
    ASSERT_TRUE(Stamps().MarkStamp("CAMP_MAY", "S2"));
    ASSERT_TRUE(Stamps().MarkStamp("CAMP_MARCH", "S_M"));
  }
  StampRallyCanvas* OpenRally(ParameterList parameters = nullptr) {
    EXPECT_TRUE(Open(GlobalManager::SCENE_STAMP_RALLY, parameters));
    StampRallyCanvas* rally = FindObjectOfType<StampRallyCanvas>();
    EXPECT_NE(rally, nullptr);
    // Waits until the loading popup is gone and touches are accepted; a tap sent earlier would be
    // lost to the screen change. The null check keeps the lambda valid when the canvas was not
    // found, in which case the wait runs out and fails.
    EXPECT_TRUE(engine->RunUntil([&] { return rally && !popups->IsLoadingShown() && InputOn(); }, 20));
    return rally;
  }
  // The detail folded and scrolled to its end, so that every stamp tile is on screen.
  void ShowAllTiles(StampRallyCanvas* rally) {
    // Folds the detail only if it is open, so the helper may be called in either state. The frame
    // run before scrolling means the position is set on the folded view, and the one after it
    // applies the scroll before the caller taps a tile.
    if (rally->m_DetailPanel->activeSelf()) rally->OnSetDetailShow(false);
    GameObject* view = GameObject::Find("Detail");
    ASSERT_NE(view, nullptr);
    engine->Tick();
    view->GetComponent<ScrollRect>()->set_verticalNormalizedPosition(0);
    engine->Tick();
  }
  // Gives one entry per row, in row order. A row without a code yields an empty string, so it
  // still shows up as a difference in the comparison.
  static std::vector<std::string> Codes(const std::vector<StampRallyEvent*>& rows) {
    std::vector<std::string> out;
    for (auto* r : rows) out.push_back(r->Campaign_->Code.value_or(""));
    return out;
  }
  // Returns the raw text of the pending events with this name, so that tests can look for a code
  // in it by substring. The list is also empty when the analytics client is not the local one;
  // check its size before using an element.
  std::vector<std::string> Reports(const std::string& name) {
    std::vector<std::string> out;
    auto queue = std::dynamic_pointer_cast<LocalAnalyticsClient>(engine->services().Get<IAnalyticsClient>());
    if (!queue) return out;
    for (const auto& line : queue->PendingLines())
      if (nlohmann::json::parse(line, nullptr, false).value("name", "") == name) out.push_back(line);
    return out;
  }
  void StartAnalytics() {
    // Call this before the action whose event is examined. Initialize does not finish at once,
    // hence the wait for IsReady.
    AnalyticsSender::Instance->Initialize();
    ASSERT_TRUE(engine->RunUntil([&] { return AnalyticsSender::Instance->IsReady(); }, 5));
  }
  // The marker screen opened by the stamp rally, once its session runs.
  MarkerController* WaitMarkerScreen() {
    // Two waits in a row: first for the marker screen to become the current one, then for its
    // controller to report that it is initialized. The result may be null after a failed wait.
    EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 10));
    EXPECT_TRUE(engine->RunUntil(
        [&] {
          // Looked up again on each poll, because the controller may not exist yet when the wait
          // begins.
          auto* c = FindObjectOfType<MarkerController>();
          return c && c->IsInitialized();
        },
        30));
    return FindObjectOfType<MarkerController>();
  }
  // True as soon as a content with this code is among those shown, whatever else is shown beside
  // it; false when the time runs out.
  bool WaitShown(const std::string& content, double timeout = 20) {
    return engine->RunUntil(
        [&] {
          for (const auto& e : ShownContents::All())
            if (e.content == content) return true;
          return false;
        },
        timeout);
  }
};

TEST_F(StampScreensTest, DiscoveredCampaignsComeFirstNewestFirstAndRowsAlternateAcrossSections) {
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  // The campaign in test mode is not listed; May comes before March in its section.
  EXPECT_EQ(Codes(rally->DiscoveredList_), (std::vector<std::string>{"CAMP_MAY", "CAMP_MARCH"}));
  // Neither campaign has a scanned stamp, so both land in the second section, where April's start
  // date puts it before February.
  EXPECT_EQ(Codes(rally->UndiscoveredList_), (std::vector<std::string>{"CAMP_APRIL", "CAMP_FEB"}));
  EXPECT_EQ(GameObject::Find("CAMP_HIDDEN"), nullptr);
  EXPECT_TRUE(rally->m_DiscoveredTopic->gameObject()->activeSelf());
  EXPECT_TRUE(rally->m_UndiscoveredTopic->gameObject()->activeSelf());
  EXPECT_FALSE(rally->m_NoContentText->activeSelf());

  // Grey, white in the first section; numbering goes on: grey, white in the second.
  const Color grey = Color::FromBytes(242, 242, 244), white = Color::White();
  // Joined in the order on screen, the rows are May, March, April and February with indices 0 to
  // 3; even ones are grey and odd ones white. Grey has red 242/255, about 0.949, against 1 for
  // white, so the tolerance of 0.001 separates them clearly.
  std::vector<StampRallyEvent*> all = rally->DiscoveredList_;
  all.insert(all.end(), rally->UndiscoveredList_.begin(), rally->UndiscoveredList_.end());
  ASSERT_EQ(all.size(), 4u);
  const Color expected[] = {grey, white, grey, white};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(all[i]->m_Background->color.r, expected[i].r, 1e-3);
    EXPECT_NEAR(all[i]->m_Background->color.b, expected[i].b, 1e-3);
  }
  // Rows are where they belong and carry their texts.
  EXPECT_EQ(all[0]->transform()->parent(), rally->m_DiscoveredParent);
  EXPECT_EQ(all[2]->transform()->parent(), rally->m_UndiscoveredParent);
  EXPECT_EQ(all[0]->m_Title->text, kLongName);
  EXPECT_EQ(all[0]->m_Publisher->text, Term("STAMP/PUBLISHER") + "ACME");
  EXPECT_EQ(all[0]->m_StartDateTitle->text, Term("STAMP/DETAIL_START"));
  // The expected text goes through the same formatter as the row, so this checks which date is
  // shown and not how a date is written.
  EXPECT_EQ(all[0]->m_StartDateDetail->text, ContentHelper::GetDateStringFormat("2019-05-01 00:00:00", true));
  // The row image comes from the server's list image.
  EXPECT_TRUE(
      engine->RunUntil([&] { return all[0]->m_Thumbnail->CheckImageState() == ContentImageState::Success; }, 10));
  EXPECT_EQ(all[1]->m_Thumbnail->CheckImageState(), ContentImageState::Failed);  // March has none
  EXPECT_FALSE(rally->m_ShowPanel->activeSelf());
  EXPECT_TRUE(rally->m_ListPanel->activeSelf());
}

TEST_F(StampScreensTest, ACampaignsDetailShowsItsStampsCountAndAShortenedTitle) {
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  ASSERT_TRUE(TapObject(GameObject::Find("CAMP_MAY")));
  EXPECT_TRUE(rally->IsBrowsed_);
  EXPECT_EQ(rally->CurrentCampaignBrowsed_, "CAMP_MAY");
  EXPECT_EQ(rally->m_Animator->currentState(), "OpenShow");
  EXPECT_TRUE(rally->m_ShowPanel->activeSelf());
  EXPECT_FALSE(rally->m_ListPanel->activeSelf());

  // The name has 40 characters, so the title reads "The Great Spring Stamp Rally of the Ci...".
  // The list row above the detail keeps the name whole.
  EXPECT_EQ(rally->m_ShowTitleText->text, kLongName.substr(0, 38) + "...");
  EXPECT_EQ(rally->m_StampCountTitleText->text, Term("STAMP/COUNT_TITLE"));
  EXPECT_EQ(rally->m_StampCountDetailText->text, Term("STAMP/COUNT_NUMBER") + " (2/5)");
  EXPECT_EQ(rally->m_ListTransform->rect().height, 1250);
  EXPECT_EQ(rally->m_ShowRewardText->text, "Show this screen at the desk.");
  // Not every stamp is scanned: no reward button.
  EXPECT_FALSE(rally->m_StampRewardButton->activeSelf());
  EXPECT_TRUE(rally->m_DetailPanel->activeSelf());
  EXPECT_TRUE(rally->m_StampHideButton->activeSelf());
  EXPECT_FALSE(rally->m_StampShowButton->activeSelf());

  // Tiles in the store's order, scanned ones with their image.
  ASSERT_EQ(rally->BrowsedStampList_.size(), 5u);
  // S1 comes first although its Order is 5: the detail follows the store and does not sort by
  // Order.
  EXPECT_EQ(rally->BrowsedStampList_[0]->gameObject()->name, "S1");
  EXPECT_EQ(rally->BrowsedStampList_[4]->gameObject()->name, "S5");
  EXPECT_EQ(rally->BrowsedStampList_[0]->m_TitleText->text, "Stamp 1");
  EXPECT_TRUE(engine->RunUntil(
      [&] { return rally->BrowsedStampList_[0]->m_Thumbnail->CheckImageState() == ContentImageState::Success; }, 10));
  // S4 is not scanned, yet its tile reports Success as well. The state alone does not tell the two
  // kinds of tile apart; the null image on the next line does.
  EXPECT_EQ(rally->BrowsedStampList_[3]->m_Thumbnail->CheckImageState(), ContentImageState::Success);
  EXPECT_EQ(rally->BrowsedStampList_[3]->m_Thumbnail->GetThumbnailImage(), nullptr);  // the placeholder

  // The site button opens the campaign's site.
  ASSERT_TRUE(Tap("UrlButton"));
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  ASSERT_TRUE(opener && !opener->opened.empty());
  EXPECT_EQ(opener->opened.back(), "https://example.org/may");

  // Collapsing and expanding the detail.
  ASSERT_TRUE(Tap("StampHideButton"));
  EXPECT_FALSE(rally->m_DetailPanel->activeSelf());
  EXPECT_TRUE(rally->m_StampShowButton->activeSelf());
  ASSERT_TRUE(Tap("StampShowButton"));
  EXPECT_TRUE(rally->m_DetailPanel->activeSelf());

  // Back to the list: the opening parameters are forgotten.
  ASSERT_TRUE(Tap("StampBackButton"));
  // Going back must clear what the detail left behind: the browsed flag, the campaign code, the
  // tiles and the manager's parameters. If the parameters stayed, they would still name a campaign
  // to open.
  EXPECT_EQ(rally->m_Animator->currentState(), "OpenList");
  EXPECT_FALSE(rally->IsBrowsed_);
  EXPECT_FALSE(rally->CurrentCampaignBrowsed_.has_value());
  EXPECT_TRUE(rally->BrowsedStampList_.empty());
  EXPECT_EQ(gm->Parameters, nullptr);
  EXPECT_TRUE(rally->m_ListPanel->activeSelf());
}

TEST_F(StampScreensTest, AnUnscannedStampShowsItsHintInALongMessageTheBackKeyDoesNotClose) {
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  ASSERT_TRUE(TapObject(GameObject::Find("CAMP_MAY")));
  ShowAllTiles(rally);
  ASSERT_TRUE(TapObject(GameObject::Find("S4")));
  PopupScreenLayout* longText = popups->m_LongTextPopupLayout;
  ASSERT_TRUE(WaitFor(longText));
  EXPECT_EQ(Text(longText), "Look near place 4");
  // The key is held for one frame, then time passes so that a popup reacting to it would have
  // closed before the check. Button 0 then closes the message, which shows that it was still
  // usable.
  engine->input().PressBack();
  engine->Tick();
  engine->input().ReleaseBack();
  engine->RunFor(1);
  EXPECT_TRUE(Shown(longText));
  EXPECT_TRUE(Press("LongTextPopup", 0));
  EXPECT_TRUE(WaitGone(longText));
}

TEST_F(StampScreensTest, AScannedStampOpensItsCachedContentOrSaysItIsNotAvailable) {
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  ASSERT_TRUE(TapObject(GameObject::Find("CAMP_MAY")));
  ShowAllTiles(rally);

  // S2's content may not be kept: the tap does nothing.
  ASSERT_TRUE(TapObject(GameObject::Find("S2")));
  // Nothing is expected to happen, so there is no condition to wait for. The pause gives a wrongly
  // opened popup or screen the time to appear.
  engine->RunFor(1);
  EXPECT_FALSE(Shown(popups->m_OneButtonPopupLayout));
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_STAMP_RALLY);

  // S1's file is not in the cache yet.
  ASSERT_TRUE(TapObject(GameObject::Find("S1")));
  ASSERT_TRUE(WaitFor(popups->m_OneButtonPopupLayout));
  EXPECT_EQ(Text(popups->m_OneButtonPopupLayout), Prepared(Term("ERROR/NOT_AVAILABLE")));
  ASSERT_TRUE(Press("OneButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_OneButtonPopupLayout));

  // Once it is, the marker screen opens on that stamp, and back to this campaign after.
  auto stamp = Stamps().GetStampData("CAMP_MAY", "S1");
  // Puts the stamp's first content into the cache, the one thing that differs from the tap before;
  // the same tile now leads to the marker screen.
  ASSERT_TRUE(FetchContent("S1", stamp->InfoData->ContentData->front()));
  ASSERT_TRUE(TapObject(GameObject::Find("S1")));
  MarkerController* marker = WaitMarkerScreen();
  ASSERT_NE(marker, nullptr);
  // These are the values the tile passes on. The flag for returning to the stamp screen is true
  // here, unlike in the tests that open the marker screen with false.
  EXPECT_EQ(marker->GetParameterType(), ParameterType::StampData);
  EXPECT_EQ(marker->ParameterCode(), "S1");
  EXPECT_EQ(marker->ParameterCampaign(), "CAMP_MAY");
  EXPECT_TRUE(marker->ParameterBackToStampScene());
  EXPECT_EQ(StackNames().back(), GlobalManager::SCENE_STAMP_RALLY);
}

TEST_F(StampScreensTest, TheStampIconsOfTheMarkerScreenOpenTheCampaignsDetailAtOnce) {
  ScanSome();
  auto stamp = Stamps().GetStampData("CAMP_MAY", "S1");
  ASSERT_TRUE(FetchContent("S1", stamp->InfoData->ContentData->front()));
  ASSERT_TRUE(Open(GlobalManager::SCENE_MARKER_CAM,
                   MakeParameters({ParameterType::StampData, std::string("S1"), std::string("CAMP_MAY"), false}),
                   true));
  MarkerController* marker = WaitMarkerScreen();
  ASSERT_NE(marker, nullptr);
  ASSERT_TRUE(WaitShown("C_S1", 30));
  StampModeController* mode = marker->m_StampController;
  // The panel is checked after the content is on screen, with a wait of its own, because it need
  // not be open in the same frame.
  ASSERT_TRUE(engine->RunUntil([&] { return mode->m_StampOnPanel->activeSelf(); }, 5));
  EXPECT_EQ(mode->m_StampPanelAnimator->currentState(), "OnOpenStamp");
  EXPECT_FALSE(mode->m_StampRewardPanel->activeSelf());
  // Icons by their Order: S5 (order 1) first.
  std::vector<std::string> names;
  for (GameObject* icon : mode->m_StampList) names.push_back(icon->name);
  EXPECT_EQ(names, (std::vector<std::string>{"S5", "S4", "S3", "S2", "S1"}));
  // With the icons sorted by Order, index 4 is S1, which is scanned and gets its image, and index
  // 0 is S5, which is not and keeps none.
  Thumbnail* scanned = mode->m_StampList[4]->GetComponent<Thumbnail>();
  EXPECT_TRUE(engine->RunUntil([&] { return scanned->GetThumbnailImage() != nullptr; }, 10));
  EXPECT_EQ(scanned->CheckImageState(), ContentImageState::Success);
  EXPECT_EQ(mode->m_StampList[0]->GetComponent<Thumbnail>()->GetThumbnailImage(), nullptr);

  // The panel folds away and opens again.
  ASSERT_TRUE(Tap("StampPanelClose"));
  EXPECT_FALSE(mode->IsOpen());
  EXPECT_TRUE(mode->m_StampOffPanel->activeSelf());
  EXPECT_EQ(mode->m_StampPanelAnimator->currentState(), "CloseStampPanel");
  ASSERT_TRUE(Tap("StampPanelOpen"));
  EXPECT_TRUE(mode->IsOpen());
  EXPECT_EQ(mode->m_StampPanelAnimator->currentState(), "OpenStampPanel");

  // Index 2 is S3, which is not scanned: an icon opens the campaign's detail whether or not its
  // stamp was found.
  ASSERT_TRUE(TapObject(mode->m_StampList[2]));
  StampRallyCanvas* rally = nullptr;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        // The canvas appears before it has opened the campaign, so the wait also needs IsBrowsed_
        // and the end of the screen change.
        rally = FindObjectOfType<StampRallyCanvas>();
        return rally && rally->IsBrowsed_ && !gm->IsLoading();
      },
      20));
  EXPECT_EQ(rally->CurrentCampaignBrowsed_, "CAMP_MAY");
  // A detail opened together with the screen has its own animator state; a tap on a row of the
  // list gives OpenShow.
  EXPECT_EQ(rally->m_Animator->currentState(), "OpenShowOnStart");
  EXPECT_TRUE(rally->m_ShowPanel->activeSelf());
  EXPECT_EQ(StackNames().back(), GlobalManager::SCENE_MARKER_CAM);
}

TEST_F(StampScreensTest, TheRewardPanelAppearsOnlyForRewardsClearedAtTheCounter) {
  ScanSome();
  // The reward is opened straight through the parameters, so May serves here with two of its five
  // stamps. What separates the cases is CleaningFlag: true for May, false for March.
  struct Case {
    const char* campaign;
    const char* content;
    bool panel;
  } cases[] = {{"CAMP_MAY", "C_GIFT", true}, {"CAMP_MARCH", "C_R_CAMP_MARCH", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.campaign);
    ASSERT_TRUE(Open(
        GlobalManager::SCENE_MARKER_CAM,
        MakeParameters({ParameterType::StampReward, std::string(c.campaign), std::string(c.campaign), false}), true));
    MarkerController* marker = WaitMarkerScreen();
    ASSERT_NE(marker, nullptr);
    ASSERT_TRUE(WaitShown(c.content, 30));
    StampModeController* mode = marker->m_StampController;
    // The panel's state is read only after the controller has taken this campaign. For March a
    // hidden panel is expected, and a check made too early would pass without proving anything.
    ASSERT_TRUE(engine->RunUntil([&] { return mode->CampaignCode() == c.campaign; }, 5));
    EXPECT_TRUE(mode->IsAcceptReward());
    EXPECT_EQ(mode->m_StampRewardPanel->activeSelf(), c.panel);
    EXPECT_EQ(mode->m_RewardButton->gameObject()->activeSelf(), c.panel);
    EXPECT_FALSE(mode->m_StampOnPanel->activeSelf());
    EXPECT_FALSE(mode->m_StampOffPanel->activeSelf());
    EXPECT_FALSE(mode->m_StampPanelAnimator->enabled());
    if (c.panel) {
      EXPECT_EQ(mode->m_StampPanelAnimator->currentState(), "OpenReward");
      EXPECT_TRUE(mode->m_RewardButton->interactable);
      EXPECT_EQ(mode->m_RewardText->text, Term("STAMP/REWARD_EXCHANGE"));
    } else {
      EXPECT_EQ(mode->m_StampPanelAnimator->currentState(), "OnHideAllStamp");
    }
    // Leaves the marker screen between the cases, so that WaitMarkerScreen cannot find the
    // previous case's controller.
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  }
}

TEST_F(StampScreensTest, AnExchangedRewardStaysReceivedWhenItIsOpenedAgain) {
  StartAnalytics();
  ScanSome();
  // Opens May's reward and returns the controller once the reward panel is shown, or null if there
  // is no marker controller. The && in the conditions keeps a failed step from being followed
  // through a null pointer.
  auto openReward = [&] {
    EXPECT_TRUE(Open(
        GlobalManager::SCENE_MARKER_CAM,
        MakeParameters({ParameterType::StampReward, std::string("CAMP_MAY"), std::string("CAMP_MAY"), false}), true));
    MarkerController* marker = WaitMarkerScreen();
    EXPECT_TRUE(marker && WaitShown("C_GIFT", 30));
    StampModeController* mode = marker ? marker->m_StampController : nullptr;
    EXPECT_TRUE(mode && engine->RunUntil([&] { return mode->m_StampRewardPanel->activeSelf(); }, 5));
    return mode;
  };
  StampModeController* mode = openReward();
  ASSERT_NE(mode, nullptr);
  ASSERT_TRUE(TapObject(mode->m_RewardButton->gameObject()));
  PopupScreenLayout* two = popups->m_TwoButtonPopupLayout;
  ASSERT_TRUE(WaitFor(two));
  std::string question = Term("STAMP/ASK_REWARD_ONCE");
  // NNNN in the translated text stands for the campaign's name, which is put in uncut here. If the
  // text lacks NNNN, find returns npos and replace throws std::out_of_range, which fails the test.
  question.replace(question.find("NNNN"), 4, kLongName);
  EXPECT_EQ(Text(two), Prepared(question));
  // The type needs its namespace: inside the fixture, plain Text is the helper that reads a
  // popup's text.
  EXPECT_EQ(FoundBelow(two->m_ButtonList[0]->transform(), "Text").gameObject()->GetComponent<arstage::Text>()->text,
            Term("STAMP/BUTTON_EXCHANGE"));
  // A tap on the button only asks. The claim must not be set before button 0 of the question is
  // pressed.
  EXPECT_FALSE(Stamps().GetCampaignData("CAMP_MAY")->IsClaimed);
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  // The claim is kept, reported, and confirmed in a long message.
  ASSERT_TRUE(engine->RunUntil([&] { return Stamps().GetCampaignData("CAMP_MAY")->IsClaimed; }, 5));
  EXPECT_FALSE(mode->m_RewardButton->interactable);
  EXPECT_EQ(mode->m_RewardText->text, Term("STAMP/REWARD_RECEIVED"));
  ASSERT_TRUE(WaitFor(popups->m_LongTextPopupLayout));
  std::string confirmation = Term("STAMP/CONFIRM_REWARD");
  confirmation.replace(confirmation.find("NNNN"), 4, kLongName);
  EXPECT_EQ(Text(popups->m_LongTextPopupLayout), Prepared(confirmation));
  // The event must name both the reward's content and the campaign, and there must be exactly one
  // for the exchange.
  auto used = Reports("EventRewardUsed");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_NE(used[0].find("C_GIFT"), std::string::npos);
  EXPECT_NE(used[0].find("CAMP_MAY"), std::string::npos);
  ASSERT_TRUE(Press("LongTextPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_LongTextPopupLayout));

  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  // A new marker screen has a new controller, so mode has to be replaced. Its button can know of
  // the exchange only from the store's IsClaimed.
  mode = openReward();
  ASSERT_NE(mode, nullptr);
  EXPECT_FALSE(mode->m_RewardButton->interactable);
  EXPECT_EQ(mode->m_RewardText->text, Term("STAMP/REWARD_RECEIVED"));
  // A disabled button asks nothing.
  ASSERT_TRUE(TapObject(mode->m_RewardButton->gameObject()));
  engine->RunFor(1);
  EXPECT_FALSE(Shown(popups->m_TwoButtonPopupLayout));
}

TEST_F(StampScreensTest, ACompleteCampaignsRewardButtonOpensTheRewardOnTheMarkerScreen) {
  StartAnalytics();
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  ASSERT_TRUE(TapObject(GameObject::Find("CAMP_MARCH")));
  EXPECT_EQ(rally->m_StampCountDetailText->text, Term("STAMP/COUNT_NUMBER") + " (1/1)");
  ASSERT_TRUE(rally->m_StampRewardButton->activeSelf());
  ASSERT_TRUE(Tap("StampRewardButton"));
  // Read directly after the tap: the button's own event is queued before the marker screen has
  // finished opening.
  auto pressed = Reports("EventRewardButton");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_NE(pressed[0].find("C_R_CAMP_MARCH"), std::string::npos);
  MarkerController* marker = WaitMarkerScreen();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetParameterType(), ParameterType::StampReward);
  EXPECT_EQ(marker->ParameterCampaign(), "CAMP_MARCH");
  EXPECT_TRUE(WaitShown("C_R_CAMP_MARCH", 30));
}

// ---- a store of three campaigns: one in test mode, one with a start date that cannot be read ----

const fs::path& SmallContent() {
  static fs::path dir;
  if (!dir.empty()) return dir;
  dir = arstage::testing::TempDir("stamp-screens-small");
  arstage::testing::WriteFile(dir / "sets/s1.set", "not used by the list");
  // ODD has month 13 and day 45, which is no date, and stands first in the manifest, so its last
  // place in the list comes from the sorting. TRIAL has a valid date and is left out because of
  // TestMode alone.
  arstage::testing::WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [{"ClientId": 4, "StampSet": "sets/s1.set", "Campaign": [
    {"Code": "ODD", "Name": "Odd date", "Usage": {"Start": "2019-13-45 10:00:00"}, "Stamps": {"MarkerData": [{"Code": "O1"}]}},
    {"Code": "TRIAL", "Name": "Trial", "TestMode": true, "Usage": {"Start": "2019-01-01 00:00:00"}, "Stamps": {"MarkerData": [{"Code": "T1"}]}},
    {"Code": "GOOD", "Name": "Good", "Usage": {"Start": "2019-01-01 00:00:00"}, "Stamps": {"MarkerData": [{"Code": "G1"}]}}]}]
})");
  return dir;
}

// Opens nothing and fetches no marker list in advance, unlike StampScreensTest. The stamp-rally
// screen has to fill the store itself, which is what lets a test make that request fail.
class StampListTest : public ScreenFixture {
 protected:
  fs::path Content() override { return SmallContent(); }
};

TEST_F(StampListTest, ATestCampaignIsNotListedAndAnUnreadableStartDateGoesLast) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  ASSERT_TRUE(Open(GlobalManager::SCENE_STAMP_RALLY));
  StampRallyCanvas* rally = FindObjectOfType<StampRallyCanvas>();
  ASSERT_NE(rally, nullptr);
  // The rows appear once the server has answered, so their arrival ends the wait. No stamp is
  // marked here, so they belong to the undiscovered section.
  ASSERT_TRUE(engine->RunUntil([&] { return !rally->UndiscoveredList_.empty(); }, 20));
  std::vector<std::string> codes;
  for (auto* r : rally->UndiscoveredList_) codes.push_back(r->Campaign_->Code.value_or(""));
  EXPECT_EQ(codes, (std::vector<std::string>{"GOOD", "ODD"}));
  EXPECT_TRUE(rally->DiscoveredList_.empty());
  EXPECT_FALSE(rally->m_DiscoveredTopic->gameObject()->activeSelf());
  EXPECT_TRUE(rally->m_UndiscoveredTopic->gameObject()->activeSelf());
  EXPECT_TRUE(Debug::Contains("Campaign ODD has a start date that cannot be read", LogLevel::Warning));
  EXPECT_FALSE(popups->IsLoadingShown());
}

TEST_F(StampListTest, WithoutAStoreTheListIsEmptyAndSaysSo) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  // The server cannot be reached: nothing was ever stored.
  ASSERT_TRUE(server->SetFault("marker/get_stamp_rally", "error:500"));
  // The server's fault is in place before this screen sends its request. A failed request ends in
  // the text for an empty list, with the loading popup gone and no error popup.
  ASSERT_TRUE(Open(GlobalManager::SCENE_STAMP_RALLY));
  StampRallyCanvas* rally = FindObjectOfType<StampRallyCanvas>();
  ASSERT_NE(rally, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return rally->m_NoContentText->activeSelf(); }, 20));
  EXPECT_TRUE(rally->DiscoveredList_.empty());
  EXPECT_TRUE(rally->UndiscoveredList_.empty());
  EXPECT_FALSE(popups->IsLoadingShown());
  EXPECT_FALSE(Shown(popups->m_OneButtonPopupLayout));
}

// ---- the texts and the order, without a screen ----

TEST(StampRallyTexts, DetailTitlesAreCutAfter38Units) {
  // The limit is tested from both sides: 38 characters stay as they are, 39 become 38 and "...",
  // which makes the shown text longer than the name.
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"", ""},
      {std::string(38, 'a'), std::string(38, 'a')},
      {std::string(39, 'a'), std::string(38, 'a') + "..."},
      {kLongName, kLongName.substr(0, 38) + "..."},
      // Japanese characters count one unit each (three bytes in UTF-8).
      {std::string(40 * 3, '\0'), ""},
  };
  std::string kana;
  for (int i = 0; i < 40; ++i) kana += "\xE3\x81\x82";  // あ
  // Replaces the placeholder at index 4, so the order of the cases above matters. The name is 40
  // characters or 120 bytes, and the cut keeps 38 * 3 = 114 bytes before the dots. A cut after 38
  // bytes would split the 13th character.
  cases[4] = {kana, kana.substr(0, 38 * 3) + "..."};
  for (const auto& c : cases) EXPECT_EQ(StampRallyCanvas::DetailTitle(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace arstage::test

// ---- the screens as a user sees them, drawn offscreen ----
#include "ui/UiFrame.h"

namespace arstage::test {
namespace {

// Adds an offscreen renderer to the screen tests, to check that texts and tiles lie inside the
// picture and that something is drawn. On a machine where the renderer cannot start, the test is
// skipped and not failed.
class StampDrawTest : public StampScreensTest {
 protected:
  void SetUp() override {
    StampScreensTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Must be the same size as the renderer below and the bounds in OnScreen and in the pixel
    // counts.
    Screen::SetResolution(540, 960);
    std::string error;
    if (!frames.Init(540, 960, &error)) GTEST_SKIP() << "no offscreen GL here: " << error;
  }
  // Renders the current state, saves it as a PNG for viewing and returns the frame for further
  // checks. A failed render is reported, but the test goes on.
  Frame Shot(const std::string& name) {
    Frame f;
    EXPECT_TRUE(frames.Render(f));
    f.WritePng(ShotPath(name));
    return f;
  }
  // The object needs a Graphic, as it is used unchecked. The width above 20 rules out a collapsed
  // element, and the bounds allow one pixel for rounding: a right edge at 541 passes on a screen
  // 540 wide, one at 541.5 does not.
  static bool OnScreen(GameObject* g) {
    Rect r = g->GetComponent<Graphic>()->ScreenRect();
    return r.width > 20 && r.x >= 0 && r.y >= 0 && r.x + r.width <= 541 && r.y + r.height <= 961;
  }
  UiFrameRenderer frames;
};

TEST_F(StampDrawTest, TheListTheDetailAndTheStampPanelDraw) {
  ScanSome();
  StampRallyCanvas* rally = OpenRally();
  ASSERT_NE(rally, nullptr);
  // Lets the opening animation and the row images settle before positions and pixels are examined.
  engine->RunFor(1);
  for (auto* row : rally->DiscoveredList_) EXPECT_TRUE(OnScreen(row->m_Title->gameObject()));
  Frame list = Shot("stamp-rally-list");
  // Compares the picture with its own centre pixel, so an empty frame in a single colour counts 0
  // and fails. The limit of 8000 is about 1.5 percent of the 540 * 960 = 518400 pixels.
  EXPECT_GT(list.CountDiffering({0, 0, 540, 960}, list.At(270, 480), 24), 8000);

  ASSERT_TRUE(TapObject(GameObject::Find("CAMP_MAY")));
  engine->RunFor(1);
  EXPECT_TRUE(OnScreen(rally->m_ShowTitleText->gameObject()));
  EXPECT_TRUE(OnScreen(rally->m_StampCountDetailText->gameObject()));
  EXPECT_TRUE(OnScreen(rally->BrowsedStampList_[0]->gameObject()));
  EXPECT_FLOAT_EQ(rally->m_ListTransform->rect().height, 1250);  // the layout keeps it
  Frame detail = Shot("stamp-rally-detail");
  EXPECT_GT(detail.CountDiffering({0, 0, 540, 960}, detail.At(270, 480), 24), 8000);

  // The marker screen's panel of stamp icons, over the camera view.
  auto stamp = Stamps().GetStampData("CAMP_MAY", "S1");
  ASSERT_TRUE(FetchContent("S1", stamp->InfoData->ContentData->front()));
  ASSERT_TRUE(Open(GlobalManager::SCENE_MARKER_CAM,
                   MakeParameters({ParameterType::StampData, std::string("S1"), std::string("CAMP_MAY"), false}),
                   true));
  MarkerController* marker = WaitMarkerScreen();
  ASSERT_NE(marker, nullptr);
  // The wait covers the start of the marker session as well as the panel, hence the longer limit;
  // the time run after it lets the panel finish opening before the icons' places are measured.
  ASSERT_TRUE(engine->RunUntil([&] { return marker->m_StampController->m_StampOnPanel->activeSelf(); }, 30));
  engine->RunFor(1);
  for (GameObject* icon : marker->m_StampController->m_StampList) EXPECT_TRUE(OnScreen(icon)) << icon->name;
  // This picture is rendered and saved without a pixel count; the checks on the panel are the icon
  // positions above.
  Shot("stamp-panel");
}

}  // namespace
}  // namespace arstage::test
