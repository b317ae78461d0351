// Quick launch as a user meets it: the choice screen, its settings, and the deep link the
// quick-launch page answers with.
#include "engine/services/LinkReceiver.h"
#include "onboarding/DeeplinksController.h"
#include "onboarding/OnboardingFixture.h"
#include "onboarding/QuickLaunchCanvas.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/Request.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::OnboardingFixture;

namespace {
// Reads the list from the stored settings. Request::ClientIdList() is the content client's own
// list and is compared separately where both matter.
std::vector<int> ClientIds() { return PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST); }
}  // namespace

// Follows quick launch from the choice screen or a link to the camera. Link hands a text to
// LinkReceiver as an incoming link, and the app handles it within that call, so stored ids, the
// flag and log lines are checked without running a frame. Only the change of screen takes frames,
// and ReachScreen waits for it.
class QuickLaunchTest : public OnboardingFixture {
 protected:
  void OpenChoice() { ASSERT_TRUE(Open(GlobalManager::SCENE_QUICK_LAUNCH, false, false)); }
  void Link(const std::string& link) { LinkReceiver::Of(engine->services()).Deliver(link); }
  std::string LinkFor(const std::string& plain, const std::string& app = "app.arstage.player") {
    return app + "://quicklaunch?clients=" + Encrypt(plain);
  }
  CanvasGroup* Panel(const char* name) {
    return &Found<CanvasGroup>(std::string("Canvas/SafeArea/") + name);
  }
};

TEST_F(QuickLaunchTest, NextWithQuickLaunchOffGoesStraightToTheCamera) {
  OpenChoice();
  Toggle* enable =
      &Found<Toggle>("Canvas/SafeArea/Main/Rows/EnableQuickLaunch/EnableQuickLaunchToggle");
  EXPECT_TRUE(enable->isOn());
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Main/Rows/EnableQuickLaunch/EnableQuickLaunchToggle"));
  // The fallback is true, so false can only come from a value the toggle stored. The same holds
  // below wherever a stored false is expected.
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Main/NextButton"));
  EXPECT_FALSE(popups->IsShown()) << "no question";
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  EXPECT_FALSE(gm->LastCameraFlag());
  EXPECT_TRUE(gm->SceneHistories().empty());
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(QuickLaunchTest, NextAsksAndOpensThePageOrTurnsQuickLaunchOff) {
  OpenChoice();
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Main/NextButton"));
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
  EXPECT_EQ(TwoButtonText(), Message("QUICK_LAUNCH/ASK_QUICK_LAUNCH"));
  // Button 0 accepts and button 1 declines. Accepting only opens the page, as the clients arrive
  // later by link, so the choice screen stays and Next can be pressed again.
  ASSERT_TRUE(AnswerPopup(0, true));
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], APIString::GET_QUICK_LAUNCH() + "?language=en");
  Settle(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_QUICK_LAUNCH) << "waits for the page's link";

  // Any language but English asks the page for Japanese.
  ASSERT_TRUE(LocalizationManager::SetCurrentLanguage("Japanese"));
  // The address is built from the language set at the time of the call. Asking for it directly
  // opens no page, and English is restored for the rest of the test.
  EXPECT_EQ(QuickLaunchCanvas::QuickLaunchPage(), APIString::GET_QUICK_LAUNCH() + "?language=jp");
  ASSERT_TRUE(LocalizationManager::SetCurrentLanguage("English"));

  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Main/NextButton"));
  ASSERT_TRUE(AnswerPopup(1, true));
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
}

TEST_F(QuickLaunchTest, PanelsSwitchByNameAndAnUnknownNameIsLogged) {
  OpenChoice();
  EXPECT_EQ(Panel("Description")->alpha, 0);
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Main/DescriptionButton"));
  EXPECT_EQ(Panel("Description")->alpha, 1);
  EXPECT_TRUE(Panel("Description")->blocksRaycasts);
  EXPECT_EQ(Panel("Main")->alpha, 0);
  // A hidden panel must also stop taking input, as alpha alone only makes it invisible.
  EXPECT_FALSE(Panel("Main")->interactable);
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/Description/BackButton"));
  EXPECT_EQ(Panel("Main")->alpha, 1);
  EXPECT_EQ(Panel("Description")->alpha, 0);
  // An unknown name must leave the current panel shown, or the screen would be left with none.
  Found<QuickLaunchCanvas>("Canvas").ShowCanvas("Help");
  EXPECT_TRUE(Debug::Contains("No Canvas : Help Found in Quick Launch Scene", LogLevel::Error));
  EXPECT_EQ(Panel("Main")->alpha, 1);
}

TEST_F(QuickLaunchTest, ADeepLinkAddsItsClientsAndTurnsQuickLaunchOn) {
  // Off at first, so the flag read as on later was set by the link.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  OpenChoice();
  const std::string link = LinkFor("12|345");
  Link(link);
  EXPECT_TRUE(Debug::Contains("OnDeeplink : " + link));
  EXPECT_EQ(ClientIds(), (std::vector<int>{12, 345}));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  EXPECT_FALSE(gm->LastCameraFlag());
  // The same link again adds nothing, and the camera stays.
  size_t added = Debug::Count("to List");
  Link(link);
  EXPECT_EQ(ClientIds(), (std::vector<int>{12, 345}));
  EXPECT_EQ(Debug::Count("to List"), added);
  Settle(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_MARKER_CAM);
  EXPECT_FALSE(gm->IsLoading());
}

TEST_F(QuickLaunchTest, ALinkForAnotherAppChangesNothing) {
  OpenChoice();
  Link(LinkFor("12|345", "other.app"));
  EXPECT_TRUE(Debug::Contains("OnDeeplink : "));
  EXPECT_FALSE(Debug::Contains("Deeplink", LogLevel::Error));
  // HasKey tells more than a read with a fallback: the foreign link must not write either setting,
  // not even with its default value.
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::QUICK_LAUNCH_ENABLE));
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::CLIENT_ID_LIST));
  Settle(0.4);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_QUICK_LAUNCH) << "nothing is opened";
  EXPECT_FALSE(gm->IsLoading());
}

// A broken link still settles the choice: quick launch follows the stored list (on only
// when it already held clients) and the choice screen goes on to the camera.
TEST_F(QuickLaunchTest, ABrokenLinkLogsItsErrorAndStillLeadsToTheCamera) {
  // The links fail at different stages. Putting "%2B" in front of good Base64 spoils it, because
  // escapes are not decoded and "%" is no Base64 character. Four Base64 characters give at most
  // three bytes, less than an AES block of 16. The last link decrypts well but holds no digits.
  struct Case {
    const char* what;
    std::string link;
  } cases[] = {
      {"no parameter", "app.arstage.player://quicklaunch"},
      {"not Base64", "app.arstage.player://quicklaunch?clients=not*base64"},
      {"percent-escaped", "app.arstage.player://quicklaunch?clients=" + Encrypt("12|345").replace(0, 0, "%2B")},
      {"not a whole block", "app.arstage.player://quicklaunch?clients=QUJD"},
      {"no number in it", LinkFor("hello")},
  };
  for (const std::vector<int>& stored : {std::vector<int>{}, std::vector<int>{7}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (stored.empty() ? ", no client stored" : ", a client stored"));
      PlayerPrefs::DeleteAll();
      if (!stored.empty()) PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, stored);
      // Runs after the stored list is set, so that Request's own list starts from this turn's ids
      // and not from those of the turn before.
      Request::InitClientIdList();
      OpenChoice();
      // Without this, an error logged in an earlier turn would satisfy the check below.
      Debug::Clear();
      Link(c.link);
      EXPECT_TRUE(Debug::Contains("Deeplink", LogLevel::Error));
      EXPECT_EQ(ClientIds(), stored);
      // Needed before the next check: with client 7 stored the expected value is true, the same as
      // the fallback, so a missing key would go unnoticed.
      ASSERT_TRUE(PlayerPrefs::HasKey(PlayerPrefSetting::QUICK_LAUNCH_ENABLE));
      EXPECT_EQ(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true), !stored.empty());
      ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
      EXPECT_FALSE(gm->LastCameraFlag()) << "the tracker camera";
    }
  }
}

TEST_F(QuickLaunchTest, ALinkWhileTheContentClientIsNotRunningIsKept) {
  OpenChoice();
  // The client goes (as when the app shuts down around an opened link).
  Destroy(Request::Instance);
  engine->Tick();
  // The link must arrive with no client present, or the test would only repeat the ordinary path.
  ASSERT_EQ(Request::Instance, nullptr);
  Link(LinkFor("12|345"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{12, 345}));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false));
  // 345 is already stored, so only 6 is appended, behind the older ids.
  Link(LinkFor("345|6"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{12, 345, 6})) << "ids already stored are skipped";
  EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
}

TEST_F(QuickLaunchTest, OnlyTheFirstParameterCountsAndPartsParsedBeforeAFailureAreKept) {
  struct Case {
    std::string link;
    std::vector<int> ids;
    bool ok;
  } cases[] = {
      {"app.arstage.player://q?a=" + Encrypt("7") + "&b=" + Encrypt("8"), {7}, true},
      {"https://example.org/app.arstage.player/?first=" + Encrypt("5|6") + "#top", {5, 6}, true},
      {"x?&a=" + Encrypt("9"), {9}, true},  // a "?" without name=value is skipped over
      {"app.arstage.player://q?a=" + Encrypt("12||345"), {12}, false},
      {"app.arstage.player://q?a=" + Encrypt("12|345|"), {12, 345}, false},
      {"app.arstage.player://q?a=" + Encrypt("1-2|3"), {12, 3}, true},  // only digits and "|" are kept
      {"app.arstage.player://q?a=" + Encrypt("99999999999"), {}, false},
  };
  // The flag ok tells whether the whole list was read, apart from the ids found. "12||345" gives
  // 12 and then fails at the empty part, so {12} comes with false; "12|345|" fails at its empty
  // last part. "1-2|3" loses the hyphen first and is read as "12|3". 99999999999 is above
  // 2147483647, the largest 32-bit int, so it fails with no ids.
  for (const Case& c : cases) {
    bool ok = true;
    EXPECT_EQ(DeeplinksController::GetClientIdListFromDeeplink(c.link, &ok), c.ids) << c.link;
    EXPECT_EQ(ok, c.ok) << c.link;
  }
  // A partly read link still counts with the ids read before the failure.
  OpenChoice();
  Link("app.arstage.player://q?a=" + Encrypt("12||345"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{12}));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false));
  EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
}

TEST_F(QuickLaunchTest, ALinkOnAnotherScreenAddsTheClientsAndStays) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
  Link(LinkFor("3"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{3}));
  // The stored list and the running client's own list must agree after a link.
  EXPECT_EQ(Request::ClientIdList(), (std::vector<int>{3}));
  Settle(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_SETTING);
}

TEST_F(QuickLaunchTest, SettingsSwitchesAndTheirQuestion) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/QuickLaunchSetting"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS));
  Animator* quick = &Found<Animator>("Canvas/SafeArea/List/Content/ToggleQuickLaunch/Switch");
  EXPECT_EQ(quick->currentState(), "ToggleOff");
  EXPECT_EQ(Found<Animator>("Canvas/SafeArea/List/Content/ToggleShowQuickLaunch/Switch").currentState(),
            "ToggleOn");
  // Showing the switch in its default position must not store anything.
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::SHOW_QUICK_LAUNCH));

  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleShowQuickLaunch/Switch"));
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, true));

  // On, then Cancel: the switch and the stored flag are off again.
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleQuickLaunch/Switch"));
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 2));
  EXPECT_EQ(TwoButtonText(), Message("QUICK_LAUNCH/ASK_QUICK_LAUNCH_SETTING"));
  ASSERT_TRUE(AnswerPopup(1, true));
  // The tap turned the switch on before the question was answered. Cancel has to undo the
  // animator, the toggle and the stored flag, so all three are checked.
  EXPECT_EQ(quick->currentState(), "ToggleOff");
  EXPECT_FALSE(
      Found<Toggle>("Canvas/SafeArea/List/Content/ToggleQuickLaunch/Switch").isOn());
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));

  // On, then OK: both lists are fetched in full next time, and the choice screen opens.
  bool answered = false;
  Request::Get(
      MarkerType::MARKER, [&](bool, const std::shared_ptr<ContentEntity>&) { answered = true; }, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return answered; }, 10));
  // A real fetch first gives the marker list an update date, so its absence after OK shows that
  // the answer cleared it.
  ASSERT_TRUE(Request::UpdateDate(MarkerType::MARKER).has_value());
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/List/Content/ToggleQuickLaunch/Switch"));
  ASSERT_TRUE(AnswerPopup(0, true));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false));
  EXPECT_FALSE(Request::UpdateDate(MarkerType::MARKER).has_value());
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_QUICK_LAUNCH));
  EXPECT_FALSE(gm->LastCameraFlag());
  // Left without a push: only the way into the quick-launch settings is on the stack.
  EXPECT_EQ(StackNames(), (std::vector<std::string>{GlobalManager::SCENE_SETTING}));
}

// Works on text alone, without the app. A parameter starts at "?" or "&", needs a non-empty name
// and "=", and its value runs to the next "&" or "#". In "?&=&?x?y=z" the "?" and the first "&"
// fail for lack of a name; the second "&" starts the name "?x?y", and the value is "z".
TEST(DeeplinkFirstParameterTest, MatchesTheDocumentedExpression) {
  struct Case {
    const char* link;
    // No value at all means that no parameter was found; an empty string means a parameter with
    // nothing after its "=".
    std::optional<std::string> value;
  } cases[] = {
      {"app://x?a=1&b=2", "1"},
      {"app://x?a=1#frag", "1"},
      {"app://x?=1&b=2", "2"},    // an empty name does not count
      {"app://x?flag&b=2", "2"},  // a name without "=" does not either
      {"app://x?a=", ""},         // an empty value does
      {"app://x?a=b=c", "b=c"},   // the value may hold "="
      {"app://x?p#q=1", "1"},     // a name may hold "#" and "?"
      {"app://x#a=1", std::nullopt},
      {"app://x", std::nullopt},
      {"&a=%2B1", "%2B1"},  // percent escapes stay
      {"?&=&?x?y=z", "z"},  // the first place where a whole name=value starts
  };
  for (const Case& c : cases) EXPECT_EQ(DeeplinksController::FirstParameterValue(c.link), c.value) << c.link;
}
