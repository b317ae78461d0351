// The content browser against the reference server: the history tab of the notice screen
// and the markerless menu, their detail panel (texts, buttons, downloads and their
// failures, plays), and a markerless content from the download to the floor. Also the
// marker screen's download overlay.
#include <cmath>
#include <random>

#include "ar/LoadingContent.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "ar/MarkerlessController.h"
#include "ar/MarkerlessItem.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/TextScrollingController.h"
#include "engine/PlayerPrefs.h"
#include "engine/ShownContent.h"
#include "library/ContentHelper.h"
#include "library/ContentManager.h"
#include "library/browser/ContentDetail.h"
#include "library/browser/ContentItem.h"
#include "library/browser/ContentScrollingManager.h"
#include "library/browser/Thumbnail.h"
#include "platform/tracker/ControllableTracker.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/startup/StartupFlow.h"
#include "support/ScreenFixture.h"

namespace arstage::test {
namespace {

// The same 25 characters as the name of ML_IMAGE in the manifest below. The screen tests compare
// the panel's text with pieces of this string, so the two must change together and keep their
// length.
const std::string kTitle25 = "A picture on the floor 25";
const std::string kTitle41 = "A long name for a markerless item, 41 ch.";

// Random bytes written as a picture file: large, and slow to send when the server is told.
void WriteNoisePng(const fs::path& path, int side, unsigned seed) {
  // A fixed seed gives the same picture on each run. Noise hardly compresses, so a side of 700
  // makes a file of roughly its raw size, 700 * 700 * 3 = 1,470,000 bytes.
  std::mt19937 gen(seed);
  std::vector<unsigned char> px(static_cast<size_t>(side) * side * 3);
  for (auto& p : px) p = static_cast<unsigned char>(gen());
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), side, side, 3, px.data(), side * 3);
}

const fs::path& BrowserContent() {
  // Built on the first call and kept for the rest of the process: later tests get the same
  // directory back without compiling the marker set again. Tests must therefore treat these files
  // as read only.
  static fs::path dir;
  if (!dir.empty()) return dir;
  dir = arstage::testing::TempDir("browser");
  std::vector<fs::path> markers;
  unsigned seed = 40;
  // Each marker picture is drawn from its own seed, 40 to 43, and its file name is the target name
  // that the manifest and the tracker calls use.
  for (const char* m : {"img_a", "img_b", "img_c", "img_slow"}) {
    WriteMarkerPicture(dir / "img" / (std::string(m) + ".png"), seed++);
    markers.push_back(dir / "img" / (std::string(m) + ".png"));
  }
  if (!CompileMarkerSet(ARSTAGE_MARKERSET_TOOL, dir / "sets/c1.set", markers)) ADD_FAILURE() << "no marker set";
  WritePng(dir / "media/red.png", 64, 48, 220, 30, 30);
  WritePng(dir / "media/green.png", 64, 48, 30, 200, 30);
  WritePng(dir / "thumbs/a.png", 40, 20, 100, 100, 100);
  WritePng(dir / "thumbs/ml.png", 30, 30, 10, 10, 200);
  // Shared by C_SLOW and C_ML_IMAGE. The tests that watch a download slow this one file down on
  // the server.
  WriteNoisePng(dir / "media/noise.png", 700, 7);
  arstage::testing::WriteFile(dir / "media/link.txt", "https://example.org/bravo\n");
  // Declared as an image in the manifest but only random bytes. That is enough here, because the
  // one test that selects ML_BIG declines its download, so the file is never decoded.
  arstage::testing::WriteFile(dir / "media/big.bin", arstage::testing::RandomBytes(8 * 1024 * 1024, 9));
  // Each entry carries one combination the tests need. M_A has a thumbnail, an expiry and content
  // that may be kept; M_B is a link without a thumbnail; M_C has the zero date and content that is
  // not kept; M_SLOW downloads the large picture. The markerless entries have a title of 25
  // characters with an expiry, one of 41 with the zero date and no publisher, and a big file.
  // Their order matters, since the menu lists them as written and the tests select by index.
  arstage::testing::WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [
    {"ClientId": 1, "MarkerSet": "sets/c1.set", "Markers": [
      {"Code": "M_A", "target_name": "img_a", "Name": "Alpha marker", "Width": 640, "Height": 480, "Thumbnail": "thumbs/a.png",
       "Usage": {"End": "2030-01-02 03:04:05"},
       "ContentData": [{"ContentCode": "C_A", "ContentName": "Alpha", "Type": "image", "Content": "media/red.png", "Scale": 1,
         "Info": {"Publisher": "Pub A", "Copyright": "(c) A", "SaveFlag": true}}]},
      {"Code": "M_B", "target_name": "img_b", "Name": "Bravo marker", "Width": 640, "Height": 480,
       "ContentData": [{"ContentCode": "C_B", "ContentName": "Bravo page", "Type": "url", "Content": "media/link.txt",
         "Info": {"SaveFlag": true}}]},
      {"Code": "M_C", "target_name": "img_c", "Name": "Charlie marker", "Width": 640, "Height": 480,
       "Usage": {"End": "0000-00-00 00:00:00"},
       "ContentData": [{"ContentCode": "C_C", "Type": "image", "Content": "media/green.png", "Scale": 1,
         "Info": {"SaveFlag": false}}]},
      {"Code": "M_SLOW", "target_name": "img_slow", "Name": "Slow marker", "Width": 640, "Height": 480,
       "ContentData": [{"ContentCode": "C_SLOW", "Type": "image", "Content": "media/noise.png", "Scale": 1}]}]},
    {"ClientId": 2, "MarkerlessData": [
      {"Code": "ML_IMAGE", "Name": "A picture on the floor 25", "Thumbnail": "thumbs/ml.png",
       "Usage": {"End": "2099-12-31 23:59:59"},
       "ContentData": [{"ContentCode": "C_ML_IMAGE", "Type": "image", "Content": "media/noise.png", "Scale": 1,
         "Info": {"Publisher": "Floor Co", "Copyright": "(c) Floor", "SaveFlag": true}}]},
      {"Code": "ML_LONG", "Name": "A long name for a markerless item, 41 ch.",
       "Usage": {"End": "0000-00-00 00:00:00"},
       "ContentData": [{"ContentCode": "C_ML_LONG", "Type": "image", "Content": "media/green.png", "Scale": 1}]},
      {"Code": "ML_BIG", "Name": "Big download",
       "ContentData": [{"ContentCode": "C_ML_BIG", "Type": "image", "Content": "media/big.bin", "Scale": 1}]}]}
  ]
})");
  return dir;
}

// Each test starts on the settings screen with an empty record of shown contents, prepares
// history, preferences or server faults, and only then opens the screen under test. The helpers
// below stand in for the user, the network and the tracker.
class BrowserTest : public ScreenFixture {
 protected:
  fs::path Content() override { return BrowserContent(); }
  void SetUp() override {
    ScreenFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
    // here before the engine is used.
    if (HasFatalFailure()) return;
    ShownContents::Clear();
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    // The record is shared by all tests in the process. An entry left in it would satisfy the next
    // test's wait for a content at once.
    ShownContents::Clear();
  }

  ContentManager& History() { return *ContentManager::Instance; }
  // The user scanned these markers, in this order (the last one most recently).
  void Scan(const std::vector<std::string>& codes) {
    // The list comes from the server, so Scan needs a working network and must run before a test
    // takes it away. The history is then written directly, with no camera screen involved.
    auto list = FetchList(MarkerType::MARKER);
    ASSERT_NE(list, nullptr);
    // The loop needs each code's index for its scan time and gets it from the distance between the
    // element's address and the first one's. It must therefore iterate by reference: a copy would
    // not lie in the vector.
    for (const auto& code : codes) {
      const auto& info = (*list)[code];
      History().UpdateHistory(MarkerType::MARKER, ContentHelper::ParseDate(serverTime), "", info,
                              info->ContentData->front(), false);
      // Scan times are the device's clock: keep them apart.
      History().GetHistory(MarkerType::MARKER, code)->lastScanDate +=
          static_cast<int64_t>(&code - &codes[0]) * 10000000;
    }
  }
  // Opens a scene and waits until its browser is ready and the loading popup is gone. The checks
  // are EXPECTs because a function that returns a value cannot use ASSERT, so callers must check
  // the result for null themselves.
  ContentScrollingManager* OpenBrowser(const std::string& scene) {
    EXPECT_TRUE(Open(scene));
    ContentScrollingManager* browser = FindObjectOfType<ContentScrollingManager>();
    EXPECT_NE(browser, nullptr);
    EXPECT_TRUE(browser && engine->RunUntil([&] { return browser->IsInitReady() && !popups->IsLoadingShown(); }, 20));
    engine->RunFor(0.2);  // the selection is restored with its scroll position
    return browser;
  }
  // Keeps the order in which the browser holds its entries, so comparing the result checks the
  // sorting as well as the content.
  std::vector<std::string> Codes(ContentScrollingManager* b) const {
    std::vector<std::string> out;
    for (const auto& [code, item] : b->ItemList()) out.push_back(code);
    return out;
  }
  // Null counts as inactive, so EXPECT_FALSE(Active(x)) also passes when the object does not
  // exist. Only the object's own flag is read.
  static bool Active(GameObject* g) { return g && g->activeSelf(); }
  // Null when the tracker in service is not the controllable one; the tests use the result without
  // checking it.
  std::shared_ptr<ControllableTracker> Tracker() {
    return std::dynamic_pointer_cast<ControllableTracker>(ARCameraTracker::Service());
  }
  // Replaces the reachability service for the rest of the test. As used below, 0 is no network, 1
  // is mobile data and 2 is a connection on which requests go out without a question.
  void Reach(int value) {
    auto r = std::make_shared<ControllableReachability>();
    r->value = value;
    engine->services().reachability = r;
  }
  // Null when the code is not listed. Callers use the result directly, so ask only for entries the
  // test has established to be there.
  ContentItem* Entry(ContentScrollingManager* b, const std::string& code) {
    for (const auto& [c, item] : b->ItemList())
      if (c == code) return item;
    return nullptr;
  }
};

TEST_F(BrowserTest, TheHistoryListsScansNewestFirstAndRestoresTheSelectionWithItsScroll) {
  Scan({"M_A", "M_B", "M_C"});
  // The stored value is an index into the list, newest first: M_C is 0, M_B 1, M_A 2. The scroll
  // position runs from 1 at the top to 0 at the bottom, so with three entries it is 1 - index / 2,
  // which gives 1, 0.5 and 0. Index 5 lies past the end: nothing is selected and the list stays at
  // 0.
  struct Case {
    int stored;
    const char* selected;  // null: nothing
    float position;
  } cases[] = {{2, "M_A", 0}, {1, "M_B", 0.5f}, {0, "M_C", 1}, {5, nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Has to be stored before the screen opens, because the browser restores its selection while
    // it initialises.
    PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, c.stored);
    ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_NOTICE);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(Codes(browser), (std::vector<std::string>{"M_C", "M_B", "M_A"}));
    EXPECT_EQ(browser->Type(), MarkerType::MARKER);
    if (c.selected) {
      ASSERT_NE(browser->CurrentItem(), nullptr);
      EXPECT_EQ(browser->CurrentItem()->Code, c.selected);
      EXPECT_TRUE(browser->CurrentItem()->IsSelected());
      // The selected entry is marked by a faint black overlay of alpha 0.09. An entry that loses
      // the selection goes back to alpha 0, which the panel test below checks.
      EXPECT_EQ(browser->CurrentItem()->CurrentImage_->color, Color(0, 0, 0, 0.09f));
    } else {
      EXPECT_EQ(browser->CurrentItem(), nullptr);
    }
    EXPECT_FLOAT_EQ(browser->m_ScrollRect->verticalNormalizedPosition(), c.position);
    // Also holds for the index out of range: having no selection is not the empty state, which is
    // only for a list without entries.
    EXPECT_TRUE(Active(browser->m_ContentScrollContainer));
    EXPECT_FALSE(Active(browser->m_NoContentText));
    // Leaving the notice screen makes the next case open it afresh and read the preference again.
    // The scans are kept in the history, so they are made only once.
    ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  }
}

TEST_F(BrowserTest, TheHistoryPanelShowsTheEntryAndPlaysIt) {
  Scan({"M_A", "M_B", "M_C"});
  // Index 2 is the oldest of the three scans, M_A.
  PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, 2);
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_NOTICE);
  ASSERT_NE(browser, nullptr);
  ContentDetail* panel = browser->m_ContentDetail;
  // M_A: its texts, its expiry, play (kept content) and delete.
  EXPECT_EQ(panel->m_TextDetail->text, "Alpha marker");
  EXPECT_EQ(panel->m_TextPublisher->text, Term("SHARED/LABEL/PUBLISHER") + " Pub A");
  EXPECT_EQ(panel->m_TextCredit->m_TextToScroll->text.substr(0, 5), "(c) A");
  // The size comes from the byte count in the content's own record and the date from the
  // manifest's expiry. Two spaces separate them, and the date goes through the same formatting
  // helper as on the screen.
  EXPECT_EQ(panel->m_TextFileSizeAndDate->text,
            Term("SHARED/LABEL/FILE_SIZE") + " " +
                ContentHelper::GetFileSizeFormat(panel->ChosenContent()->Content->FileBytes) + "  " +
                Term("SHARED/LABEL/EXPIRE_DATE") + " " +
                ContentHelper::GetDateStringFormat("2030-01-02 03:04:05", false));
  EXPECT_TRUE(Active(panel->m_PlayButton));
  EXPECT_TRUE(Active(panel->m_DeleteButton));
  // The list image arrives in the panel.
  EXPECT_TRUE(engine->RunUntil([&] { return Active(panel->m_ImageIcon->gameObject()); }, 10));
  EXPECT_NE(panel->m_ImageIcon->texture, nullptr);
  // The thumbnail is 40 by 20 pixels, hence 2.0. The value is known only once the picture has
  // arrived, so this check must stay after the wait.
  EXPECT_FLOAT_EQ(panel->PictureAspect(), 2.0f);

  // M_C: no expiry (none in its list), content not kept: no play.
  ASSERT_TRUE(TapObject(Entry(browser, "M_C")->gameObject()));
  // M_C is the newest scan, so the tap stores index 0. The next opening would restore this
  // selection.
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::HISTORY_SELECT, -1), 0);
  EXPECT_EQ(panel->m_TextDetail->text, "Charlie marker");
  EXPECT_EQ(panel->m_TextFileSizeAndDate->text.find(Term("SHARED/LABEL/EXPIRE_DATE")), std::string::npos);
  EXPECT_FALSE(Active(panel->m_PlayButton));
  EXPECT_EQ(Entry(browser, "M_A")->CurrentImage_->color, Color(0, 0, 0, 0));
  // Its list image does not exist: the fail icon.
  EXPECT_TRUE(engine->RunUntil([&] { return Active(panel->m_FailIcon); }, 10));

  // M_A's file is not in the cache: not available.
  ASSERT_TRUE(TapObject(Entry(browser, "M_A")->gameObject()));
  // Play is offered because the entry's content may be kept, but Scan only wrote the history and
  // downloaded nothing. The missing file is therefore discovered on the tap and answered with a
  // message.
  ASSERT_TRUE(Tap("PlayButton"));
  ASSERT_TRUE(WaitFor(popups->m_OneButtonPopupLayout));
  EXPECT_EQ(Text(popups->m_OneButtonPopupLayout), Prepared(Term("ERROR/NOT_AVAILABLE")));
  // The delete button stays during a message with one button. During a question with two buttons
  // it is hidden and comes back when the question is closed, as the link case below shows.
  EXPECT_TRUE(Active(panel->m_DeleteButton));
  ASSERT_TRUE(Press("OneButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_OneButtonPopupLayout));

  // M_B, a link: asked first, then handed to the browser.
  auto list = Request::StoredList(MarkerType::MARKER);
  // FetchContent puts the file in the cache without going through the screen, which is what
  // separates this play from the refused one above.
  ASSERT_TRUE(FetchContent("M_B", (*list)["M_B"]->ContentData->front()));
  ASSERT_TRUE(TapObject(Entry(browser, "M_B")->gameObject()));
  ASSERT_TRUE(Tap("PlayButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  std::string question = Term("POPUP/EXTERNAL_BROWSER");
  // The question names the content, \"Bravo page\", and not the marker, \"Bravo marker\". The 3 is
  // the length of the placeholder {0}.
  question.replace(question.find("{0}"), 3, "Bravo page");
  EXPECT_EQ(Text(popups->m_TwoButtonPopupLayout), Prepared(question));
  EXPECT_FALSE(Active(panel->m_DeleteButton));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  EXPECT_TRUE(Active(panel->m_DeleteButton));
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  ASSERT_TRUE(opener && !opener->opened.empty());
  // The link file ends with a line break, which must be gone from the address handed to the
  // opener.
  EXPECT_EQ(opener->opened.back(), "https://example.org/bravo");

  // M_A once cached: the marker screen replays it from the history.
  ASSERT_TRUE(FetchContent("M_A", (*list)["M_A"]->ContentData->front()));
  ASSERT_TRUE(TapObject(Entry(browser, "M_A")->gameObject()));
  ASSERT_TRUE(Tap("PlayButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 10));
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        auto* c = FindObjectOfType<MarkerController>();
        return c && c->IsInitialized();
      },
      30));
  auto* marker = FindObjectOfType<MarkerController>();
  // The marker screen was told to replay from the history rather than wait for a scan, and the
  // notice screen lies on top of the back stack, so going back returns to the list.
  EXPECT_EQ(marker->GetParameterType(), ParameterType::History);
  EXPECT_EQ(StackNames().back(), GlobalManager::SCENE_NOTICE);
}

TEST_F(BrowserTest, DeletingAnEntryAsksFirstAndSelectsTheFirstOneLeft) {
  // M_B is scanned last and so comes first; M_A is index 1.
  Scan({"M_A", "M_B"});
  PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, 1);
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_NOTICE);
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(browser->CurrentItem()->Code, "M_A");
  // Declined: nothing changes.
  ASSERT_TRUE(Tap("DeleteButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  EXPECT_EQ(Text(popups->m_TwoButtonPopupLayout), Prepared(Term("POPUP/DELETE_CONTENT")));
  // In the popups with two buttons, 1 is the refusal and 0 the consent.
  ASSERT_TRUE(Press("TwoButtonPopup", 1));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  EXPECT_EQ(browser->ItemList().size(), 2u);
  // Confirmed: the entry goes from the list and the history.
  ASSERT_TRUE(Tap("DeleteButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  EXPECT_EQ(Codes(browser), (std::vector<std::string>{"M_B"}));
  // The record stays in the history and is only flagged as deleted, so GetHistory still returns
  // it. The list is what leaves the entry out.
  EXPECT_TRUE(History().GetHistory(MarkerType::MARKER, "M_A")->isDeleted);
  EXPECT_EQ(browser->CurrentItem()->Code, "M_B");
  // The stored index has to follow the new selection: the old value 1 would point past the end of
  // a list with one entry.
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::HISTORY_SELECT, -1), 0);
  // The entry's object goes away with the frame, so one tick must pass before it can no longer be
  // found by name.
  engine->Tick();
  EXPECT_EQ(GameObject::Find("M_A"), nullptr);
  // The last one: the empty state.
  ASSERT_TRUE(Tap("DeleteButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  EXPECT_TRUE(browser->ItemList().empty());
  EXPECT_TRUE(Active(browser->m_NoContentText));
  EXPECT_FALSE(Active(browser->m_ContentScrollContainer));
  EXPECT_FALSE(Active(browser->m_ContentDetail->ContentWindow));
}

TEST_F(BrowserTest, OfflineTheHistoryListsEveryEntryAndAFailedListShowsTheEmptyState) {
  // Scanned while the network is still there, because Scan fetches the list from the server.
  Scan({"M_A", "M_B"});
  // Without the network every live entry is listed.
  Reach(0);
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_NOTICE);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(Codes(browser), (std::vector<std::string>{"M_B", "M_A"}));
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  // A list request that fails: the empty state, no message.
  Reach(2);
  ASSERT_TRUE(server->SetFault("marker/get_marker_all", "error:500"));
  // Opened directly instead of through OpenBrowser, since this case waits for the empty state and
  // not for a loaded list. The server fault must be set before this, as the screen requests its
  // list on opening.
  ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE));
  browser = FindObjectOfType<ContentScrollingManager>();
  ASSERT_TRUE(engine->RunUntil([&] { return Active(browser->m_NoContentText); }, 20));
  EXPECT_TRUE(Debug::Contains("cannot load data from server (try again): ", LogLevel::Error));
  EXPECT_FALSE(popups->IsLoadingShown());
}

TEST_F(BrowserTest, TheMarkerlessMenuBreaksLongTitlesAndShowsNoExpiryForTheZeroDate) {
  PlayerPrefs::SetInt(PlayerPrefSetting::MARKERLESS_SELECT, 0);
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_MARKERLESS_MENU);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->Type(), MarkerType::MARKERLESS);
  // The menu keeps the order of the server's list; nothing is sorted by scan time here.
  EXPECT_EQ(Codes(browser), (std::vector<std::string>{"ML_IMAGE", "ML_LONG", "ML_BIG"}));
  ContentDetail* panel = browser->m_ContentDetail;
  // 25 characters: a break after the 20th.
  EXPECT_EQ(panel->m_TextDetail->text, kTitle25.substr(0, 20) + "\n" + kTitle25.substr(20));
  EXPECT_NE(panel->m_TextFileSizeAndDate->text.find(Term("SHARED/LABEL/EXPIRE_DATE") + " " +
                                                    ContentHelper::GetDateStringFormat("2099-12-31 23:59:59", false)),
            std::string::npos);
  EXPECT_EQ(panel->m_TextPublisher->text, Term("SHARED/LABEL/PUBLISHER") + " Floor Co");
  // Not downloaded: the download button only; its pick is remembered for the item.
  EXPECT_TRUE(Active(panel->m_DownloadButton));
  EXPECT_FALSE(Active(panel->m_PlayButton));
  EXPECT_FALSE(Active(panel->m_DeleteButton));
  EXPECT_FALSE(Active(panel->m_DownloadingProgress));
  // Being selected is enough to give the item a history record, although nothing has been
  // downloaded yet.
  EXPECT_NE(History().GetHistory(MarkerType::MARKERLESS, "ML_IMAGE"), nullptr);

  // 41 characters: a break after the 20th (41 / 2); the all-zero date shows no expiry.
  ASSERT_TRUE(TapObject(Entry(browser, "ML_LONG")->gameObject()));
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::MARKERLESS_SELECT, -1), 1);
  EXPECT_EQ(panel->m_TextDetail->text, kTitle41.substr(0, 20) + "\n" + kTitle41.substr(20));
  EXPECT_EQ(panel->m_TextFileSizeAndDate->text.find(Term("SHARED/LABEL/EXPIRE_DATE")), std::string::npos);
  // ML_LONG has no Info block in the manifest; the label is still shown, with a dash in place of
  // the publisher.
  EXPECT_EQ(panel->m_TextPublisher->text, Term("SHARED/LABEL/PUBLISHER") + " -");
  EXPECT_TRUE(Debug::Contains("ExpireDate: 0000-00-00 00:00:00"));
}

TEST_F(BrowserTest, DecliningTheMobileDataQuestionReturnsToTheDownloadButton) {
  PlayerPrefs::SetInt(PlayerPrefSetting::MARKERLESS_SELECT, 2);
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_MARKERLESS_MENU);
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(browser->CurrentItem()->Code, "ML_BIG");
  ContentDetail* panel = browser->m_ContentDetail;
  // Set only after the menu has loaded, so the change to mobile data concerns the download and not
  // the opening of the screen. The question needs both this connection and the setting on the next
  // line.
  Reach(1);
  PlayerPrefExtension::SetBool(PlayerPrefSetting::MOBILE_NETWORK_CHECKING, true);
  ASSERT_TRUE(Tap("DownloadButton"));
  // The panel switches to its progress display on the tap itself, before any question is answered.
  // That is why declining has to bring the download button back.
  EXPECT_EQ(panel->m_Progress->text, "0%");
  EXPECT_TRUE(Active(panel->m_DownloadingProgress));
  EXPECT_FALSE(Active(panel->m_DownloadButton));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  EXPECT_EQ(Text(popups->m_TwoButtonPopupLayout), Prepared(Term("MARKERLESS/DOWNLOAD/DESCRIPTION")));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  // The download manager asks about the mobile data: no.
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        // Both questions use the same popup layout, so its being shown does not tell which one it
        // is. The text is compared too; otherwise the next press could land on the first question
        // while it is still closing.
        return Settled(popups->m_TwoButtonPopupLayout) &&
               Text(popups->m_TwoButtonPopupLayout) == Prepared(Term("POPUP/INTERNET_MOBILE_CONNECTION"));
      },
      20));
  ASSERT_TRUE(Press("TwoButtonPopup", 1));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(engine->RunUntil([&] { return Active(panel->m_DownloadButton); }, 5));
  EXPECT_FALSE(Active(panel->m_DownloadingProgress));
  EXPECT_FALSE(Active(panel->m_PlayButton));
  EXPECT_FALSE(browser->CurrentItem()->IsContentDownloading);
  // Declining is the user's choice and not a failure, so no error message may follow.
  EXPECT_FALSE(Shown(popups->m_OneButtonPopupLayout));
}

TEST_F(BrowserTest, ADownloadFailureIsReportedOnlyWhileItsItemIsShown) {
  // Stays in force for the whole test, so both downloads of ML_LONG below fail.
  ASSERT_TRUE(server->SetFault("file:media/green.png", "error:500"));
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_MARKERLESS_MENU);
  ASSERT_NE(browser, nullptr);
  ContentDetail* panel = browser->m_ContentDetail;
  // Shown all along: the message names the item.
  ASSERT_TRUE(TapObject(Entry(browser, "ML_LONG")->gameObject()));
  ASSERT_TRUE(Tap("DownloadButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(engine->RunUntil([&] { return Settled(popups->m_OneButtonPopupLayout); }, 20));
  // A failed download comes as a receive failure, whatever the server answered.
  EXPECT_EQ(Text(popups->m_OneButtonPopupLayout),
            Prepared(Term("ERROR/INTERNET_CONNECTION") + "\\n(" + kTitle41 + ")"));
  EXPECT_FALSE(Active(panel->m_DownloadingProgress));
  ASSERT_TRUE(Press("OneButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_OneButtonPopupLayout));
  EXPECT_TRUE(Active(panel->m_DownloadButton));

  // Another item selected before the failure arrives: no message.
  ASSERT_TRUE(server->SetFault("marker/get_markerless_all", "delay:1500@1"));
  // The download asks for the list again before it fetches the file. Holding that answer back
  // leaves time to select another item before the failure can arrive.
  ASSERT_TRUE(Tap("DownloadButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  ASSERT_TRUE(WaitGone(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(TapObject(Entry(browser, "ML_IMAGE")->gameObject()));
  // Counted after the other item was selected. Waiting for one more content request proves that
  // the download went on, and so failed, only after the selection had changed.
  const size_t before = server->CountRequests("content/get_content");
  ASSERT_TRUE(engine->RunUntil([&] { return server->CountRequests("content/get_content") > before; }, 300));
  ASSERT_TRUE(engine->RunUntil([&] { return !Entry(browser, "ML_LONG")->IsContentDownloading; }, 300));
  // The flag has dropped, so the failure has been handled. The extra second gives a wrongly raised
  // message time to appear before its absence is checked.
  engine->RunFor(1);
  EXPECT_FALSE(Shown(popups->m_OneButtonPopupLayout));
  EXPECT_TRUE(Debug::Contains("Cannot load content: ", LogLevel::Error));
}

TEST_F(BrowserTest, AMarkerlessContentFromItsDownloadToTheFloor) {
  ASSERT_TRUE(server->SetFault("file:media/noise.png", "slow:1000000@1"));
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_MARKERLESS_MENU);
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(browser->CurrentItem()->Code, "ML_IMAGE");
  ContentDetail* panel = browser->m_ContentDetail;
  // Each entry says at its end whether its file is here: "download" until it is.
  auto* label = Entry(browser, "ML_IMAGE")->GetComponent<MarkerlessItem>();
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->m_IsDownloaded);
  EXPECT_TRUE(Active(label->m_DownloadText));
  EXPECT_FALSE(Active(label->m_PlayText));
  ASSERT_TRUE(Tap("DownloadButton"));
  ASSERT_TRUE(WaitFor(popups->m_TwoButtonPopupLayout));
  ASSERT_TRUE(Press("TwoButtonPopup", 0));
  // The percentage climbs while the file arrives.
  std::vector<std::string> seen;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        // Records a text only when it differs from the last one, so many checks at the same
        // percentage count once. For example 0%, 0%, 35%, 100% gives three entries, the least the
        // check below accepts; a jump from 0% straight to 100% gives two.
        if (Active(panel->m_DownloadingProgress) && (seen.empty() || seen.back() != panel->m_Progress->text))
          seen.push_back(panel->m_Progress->text);
        return Active(panel->m_PlayButton);
      },
      300));
  EXPECT_GE(seen.size(), 3u) << "progress texts seen: " << seen.size();
  EXPECT_FALSE(Active(panel->m_DownloadButton));
  EXPECT_FALSE(Active(panel->m_DownloadingProgress));
  EXPECT_FALSE(browser->CurrentItem()->IsContentDownloading);
  ASSERT_TRUE(History().GetHistoryFilePath(MarkerType::MARKERLESS, "ML_IMAGE").has_value());
  // The entry's label catches up with the panel a little later, so it is waited for rather than
  // checked at once.
  ASSERT_TRUE(engine->RunUntil([&] { return Active(label->m_PlayText); }, 2)) << "then \"play\"";
  EXPECT_FALSE(Active(label->m_DownloadText));
  EXPECT_TRUE(label->m_IsDownloaded);

  // Play: the markerless screen shows it on the floor in front of the camera.
  ASSERT_TRUE(Tap("PlayButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 10));
  EXPECT_EQ(StackNames().back(), GlobalManager::SCENE_MARKERLESS_MENU);
  auto* controller = FindObjectOfType<MarkerlessController>();
  ASSERT_NE(controller, nullptr);
  MarkerTransform* placement = controller->m_MarkerTransform;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        for (const auto& e : ShownContents::All())
          if (e.content == "C_ML_IMAGE") return true;
        return false;
      },
      20));
  // The lock holds the item's code, ML_IMAGE, while the record of shown contents above uses the
  // content's code, C_ML_IMAGE.
  EXPECT_EQ(controller->LockCode(), "ML_IMAGE");
  EXPECT_EQ(placement->LockedMarkerType, MarkerType::MARKERLESS);
  EXPECT_FALSE(placement->IsFullscreen);
  // The first placement happens without a tap. The counts below build on it: a tap makes it 2, and
  // two fingers or a button must leave it at 2.
  EXPECT_EQ(controller->Anchorings(), 1);
  EXPECT_TRUE(Tracker()->IsMarkerlessTracking());
  EXPECT_EQ(Tracker()->GetTrackingMethod(), TrackingMethod::Markerless);
  engine->RunFor(2);  // the fade over the camera ends; the content settles on its anchor
  Pose floor;
  ASSERT_TRUE(Tracker()->GetFloorPlacementPose(floor));
  const Vector3 anchored = placement->transform()->position();
  // The tolerance grows with the distance to the floor point: at a distance of 2 it is 0.05 * 2 +
  // 0.01 = 0.11.
  EXPECT_LT((anchored - floor.position).Magnitude(), 0.05f * floor.position.Magnitude() + 0.01f);

  // A tap on the camera view places it again, where the floor is now.
  Pose moved{floor.position + Vector3{0.5f, 0, 0.3f}, floor.orientation};
  // The tap places the content at the pose the tracker reports at that moment, so the new pose
  // must be set first.
  Tracker()->SetFloorPlacementPose(moved);
  engine->input().Tap({540, 1100});
  engine->Tick();
  EXPECT_EQ(controller->Anchorings(), 2);
  engine->RunFor(1);
  const Vector3 shift = placement->transform()->position() - anchored;
  // Compares how far the content moved with how far the floor pose moved, here (0.5, 0, 0.3). A
  // constant offset between content and floor, allowed by the check above, cancels out.
  EXPECT_LT((shift - (moved.position - floor.position)).Magnitude(), 0.02f);

  // Two fingers do not.
  engine->input().TouchDown(0, {300, 1000});
  // The fingers overlap and are lifted in separate frames, so the second release happens with one
  // finger left on the screen. That must not pass for a tap either.
  engine->input().TouchDown(1, {700, 1000});
  engine->Tick();
  engine->input().TouchUp(0, {300, 1000});
  engine->Tick();
  engine->input().TouchUp(1, {700, 1000});
  engine->Tick();
  EXPECT_EQ(controller->Anchorings(), 2);
  // Nor does a tap on a button of the screen: the capture takes its picture and shares it.
  ASSERT_TRUE(controller->m_BtnCapture->gameObject()->activeSelf());
  ASSERT_TRUE(Tap("BtnCapture"));
  EXPECT_EQ(controller->Anchorings(), 2);
  ASSERT_TRUE(ReachShareAfterCapture());
  ASSERT_TRUE(TapWhenThere("BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_CAM, 10));
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        for (const auto& e : ShownContents::All())
          if (e.content == "C_ML_IMAGE") return true;
        return false;
      },
      20));

  // Closing returns to the menu, whose entry now plays.
  ASSERT_TRUE(Tap("BtnClose"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_MENU, 10));
  // The parameters that carried the item to the floor screen are gone after closing, so the next
  // screen cannot pick them up by mistake.
  EXPECT_EQ(gm->Parameters, nullptr);
  browser = FindObjectOfType<ContentScrollingManager>();
  ASSERT_TRUE(engine->RunUntil([&] { return browser->IsInitReady(); }, 20));
  engine->RunFor(0.2);
  EXPECT_TRUE(Active(browser->m_ContentDetail->m_PlayButton));

  // The marker screen after it finds markers again: the floor is left behind.
  EXPECT_EQ(Tracker()->GetTrackingMethod(), TrackingMethod::Marker);
  // Checked before the marker screen opens: closing the floor screen must itself return the
  // tracker to markers, and the marker screen is not what repairs it.
  EXPECT_FALSE(Tracker()->IsMarkerlessTracking());
  ASSERT_TRUE(Open(GlobalManager::SCENE_MARKER_CAM, nullptr, true));
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        auto* c = FindObjectOfType<MarkerController>();
        return c && c->IsInitialized();
      },
      30));
  ASSERT_TRUE(Tracker()->ReportFound("img_a", Pose{{0, 0, 60}, Quaternion::Euler(-90, 0, 0)}));
  EXPECT_TRUE(engine->RunUntil(
      [&] {
        for (const auto& e : ShownContents::All())
          if (e.content == "C_A") return true;
        return false;
      },
      30));
}

TEST_F(BrowserTest, TheMarkerScreenShowsTheDownloadOfTheLockedContent) {
  // Slow enough (several real seconds) for the label's dots to go round while it lasts.
  ASSERT_TRUE(server->SetFault("file:media/noise.png", "slow:200000@1"));
  ASSERT_TRUE(Open(GlobalManager::SCENE_MARKER_CAM, nullptr, true));
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        auto* c = FindObjectOfType<MarkerController>();
        return c && c->IsInitialized();
      },
      30));
  auto* overlay = FindObjectOfType<LoadingContent>();
  ASSERT_NE(overlay, nullptr);
  // The overlay exists from the start and is hidden by its transparency alone, so finding it says
  // nothing about whether it is shown.
  EXPECT_EQ(overlay->CanvasGroup_->alpha, 0);
  ASSERT_TRUE(Tracker()->ReportFound("img_slow", Pose{{0, 0, 60}, Quaternion::Euler(-90, 0, 0)}));
  ASSERT_TRUE(engine->RunUntil([&] { return overlay->IsShown_ && overlay->CanvasGroup_->alpha >= 1; }, 10));
  // The overlay takes the place of the general loading popup; the two must not be up together.
  EXPECT_FALSE(popups->IsLoadingShown());
  // Each wait matches one exact stage of the label, first without dots and then with two, so both
  // passing shows that the text is animated.
  EXPECT_TRUE(
      engine->RunUntil([&] { return overlay->m_Downloading->text == Term("MARKERLESS/LABEL/DOWNLOADING"); }, 2));
  EXPECT_TRUE(
      engine->RunUntil([&] { return overlay->m_Downloading->text == Term("MARKERLESS/LABEL/DOWNLOADING") + ".."; }, 2));
  // The bar only grows, and shows its percentage.
  float last = 0;
  // Once false it stays false, so a single step back at any check during the download fails the
  // test at the end.
  bool grew = true;
  ASSERT_TRUE(engine->RunUntil(
      [&] {
        grew = grew && overlay->m_Progress->fillAmount >= last;
        last = overlay->m_Progress->fillAmount;
        // The loop ends when the overlay is told to hide, so last holds the fill at that moment.
        // The check that it passed one half rules out a bar that never moved, which would also
        // count as not shrinking.
        return !overlay->IsShown_;
      },
      300));
  EXPECT_TRUE(grew);
  EXPECT_GT(last, 0.5f);
  // The hide flag drops first and the overlay then fades, so its transparency needs a wait of its
  // own.
  EXPECT_TRUE(engine->RunUntil([&] { return overlay->CanvasGroup_->alpha <= 0; }, 3));
}

// ---- texts, without a screen ----

TEST(BrowserTexts, TitlesBreakByTheirLength) {
  // Up to 20 characters stay on one line. From 21 to 40 the break comes after the 20th; beyond
  // that it comes at half the length, rounded down: 41 / 2 = 20 and 60 / 2 = 30. Words are not
  // respected: the title of 25 characters breaks inside \"floor\".
  struct Case {
    std::string title, shown;
  } cases[] = {
      {"", ""},
      {std::string(20, 'a'), std::string(20, 'a')},
      {std::string(20, 'a') + "b", std::string(20, 'a') + "\nb"},
      {kTitle25, kTitle25.substr(0, 20) + "\n" + kTitle25.substr(20)},
      {std::string(40, 'a'), std::string(20, 'a') + "\n" + std::string(20, 'a')},
      {kTitle41, kTitle41.substr(0, 20) + "\n" + kTitle41.substr(20)},
      {std::string(60, 'a'), std::string(30, 'a') + "\n" + std::string(30, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentDetail::BreakTitle(c.title), c.shown) << c.title;
  // Japanese characters count one each.
  std::string kana;
  // Each of these characters takes three bytes in UTF-8. The break after the 20th is therefore at
  // byte 60 of 75; counting bytes instead would split the title elsewhere and could cut a
  // character in two.
  for (int i = 0; i < 25; ++i) kana += "\xE3\x81\x84";
  EXPECT_EQ(ContentDetail::BreakTitle(kana), kana.substr(0, 60) + "\n" + kana.substr(60));
}

TEST(BrowserTexts, OnlyARealDateAndTimeIsAnExpiry) {
  // Both a date and a time are required, and the pattern may sit anywhere in the text. Month 13,
  // hour 24 and the zero date are refused, while 30 February passes, so a valid result does not
  // promise a day that exists.
  struct Case {
    std::optional<std::string> text;
    bool valid;
  } cases[] = {{std::nullopt, false},
               {"", false},
               {"0000-00-00 00:00:00", false},
               {"2099-12-31 23:59:59", true},
               {"2024-02-30 10:00:00", true},  // the pattern does not know month lengths
               {"2024-13-01 10:00:00", false},
               {"2024-01-01 24:00:00", false},
               {"until 2024-01-01 10:00:00 only", true},
               {"2024-01-01", false}};
  for (const auto& c : cases) EXPECT_EQ(ContentDetail::IsValidExpiry(c.text), c.valid) << c.text.value_or("(null)");
}

}  // namespace
}  // namespace arstage::test

// ---- the screens as a user sees them, drawn offscreen ----
#include "ui/UiFrame.h"

namespace arstage::test {
namespace {

// Runs the same screens at 540 by 960 and reads back what was drawn. The base SetUp comes first,
// so the settings screen is already open when the resolution changes.
class BrowserDrawTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // A phone of half the reference size: screen pixels are the frame's.
    Screen::SetResolution(540, 960);
    std::string error;
    // Without offscreen drawing on the machine the test is skipped, not failed. Skipping in SetUp
    // also keeps the test body from running with a renderer that was not initialised.
    if (!frames.Init(540, 960, &error)) GTEST_SKIP() << "no offscreen GL here: " << error;
  }
  // Also writes the frame as a PNG, so a failed count can be looked into by eye.
  Frame Shot(const std::string& name) {
    Frame f;
    EXPECT_TRUE(frames.Render(f));
    f.WritePng(ShotPath(name));
    return f;
  }
  // An object by name, or "name/child" for a child of the first object of that name.
  static GameObject* Part(const std::string& path) {
    // Only the first slash splits the path. Without one, slash is npos, the substring is the whole
    // name, and the object itself is returned.
    const size_t slash = path.find('/');
    GameObject* g = GameObject::Find(path.substr(0, slash));
    if (!g || slash == std::string::npos) return g;
    Transform* t = g->transform()->Find(path.substr(slash + 1));
    return t ? t->gameObject() : nullptr;
  }
  UiFrameRenderer frames;
};

TEST_F(BrowserDrawTest, TheMarkerlessMenuAndTheHistoryTabDrawTheirEntriesAndPanel) {
  ContentScrollingManager* browser = OpenBrowser(GlobalManager::SCENE_MARKERLESS_MENU);
  ASSERT_NE(browser, nullptr);
  engine->RunFor(1);
  // Entries, the panel's texts and its button are laid out on screen, and drawn.
  for (const char* path : {"ML_IMAGE/Label", "ML_LONG/Label", "ContentDetail/Title", "DownloadButton"}) {
    GameObject* g = Part(path);
    ASSERT_NE(g, nullptr) << path;
    Rect r = g->GetComponent<Graphic>()->ScreenRect();
    EXPECT_GT(r.width, 40) << path;
    // One pixel beyond the 540 by 960 frame is allowed for rounding in the layout.
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= 541 && r.y + r.height <= 961) << path;
  }
  Frame menu = Shot("markerless-menu");
  // Counts the pixels that differ from the one near the middle by more than the tolerance. A frame
  // of a single colour gives 0; 20000 of the 518400 pixels is about 4 percent, enough to require
  // real content without fixing the exact picture.
  EXPECT_GT(menu.CountDiffering({0, 0, 540, 960}, menu.At(270, 470), 24), 20000);

  Scan({"M_A", "M_B"});
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING));
  browser = OpenBrowser(GlobalManager::SCENE_NOTICE);
  ASSERT_NE(browser, nullptr);
  engine->RunFor(1);
  for (const char* path : {"M_B/Label", "ContentDetail/Title", "DeleteButton", "PlayButton"}) {
    GameObject* g = Part(path);
    ASSERT_NE(g, nullptr) << path;
    // Only the width is checked for this screen, which shows that the parts were laid out with a
    // real size; the frame below shows that something was drawn.
    EXPECT_GT(g->GetComponent<Graphic>()->ScreenRect().width, 40) << path;
  }
  Frame tab = Shot("history-tab");
  EXPECT_GT(tab.CountDiffering({0, 0, 540, 960}, tab.At(270, 470), 24), 20000);
}

}  // namespace
}  // namespace arstage::test
