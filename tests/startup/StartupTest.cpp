/*
 * Runs the request layer, the version rules, the environment switch and the launch flow against a
 * test server that the fixture owns. Replies arrive while the engine runs, so a test starts an
 * action, lets RunUntil turn the engine until a captured counter or a visible state changes, and
 * asserts afterwards. The launch tests put their version, preferences and permissions in place
 * first, then ReachScreen drives the flow to the expected scene. Build settings, the environment
 * mode and the restart flag are static state, which is why several tests set or reset them by
 * hand.
 */
#include <nlohmann/json.hpp>

#include <algorithm>

#include "analytics/AnalyticsSender.h"
#include "engine/Application.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "server/client/APIString.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/startup/StartupFlow.h"
#include "support/Lookup.h"
#include "support/ServerFixture.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::ServerFixture;

class RequestTest : public ServerFixture {};

// Sends one request without a date and one with, so that the shared fields and the optional one
// can be told apart.
TEST_F(RequestTest, CommonFieldsComeFirstAndTheDateLast) {
  int answers = 0;
  Request::SendRequest(
      APIString::GET_VERSION(), [&](const std::string&) { ++answers; }, nullptr, std::nullopt);
  Request::SendRequest(
      APIString::GET_MARKER_ALL(), [&](const std::string&) { ++answers; }, nullptr, std::string("2019-01-01 00:00:00"));
  // Both replies are awaited together because neither has to come first.
  ASSERT_TRUE(engine->RunUntil([&] { return answers == 2; }, 10));
  auto reqs = Server().Requests();
  // The exact count also guards the indexing of reqs[0] and reqs[1] below.
  ASSERT_EQ(reqs.size(), 2u);
  for (auto& r : reqs) {
    ASSERT_GE(r.Fields.size(), 2u);
    EXPECT_EQ(r.Fields[0].first, "api_key");
    EXPECT_EQ(r.Fields[1], (std::pair<std::string, std::string>{"platform", "android"}));
  }
  // Picks the records by path, not by arrival. With just two requests, if reqs[0] is not the
  // version request then reqs[1] must be.
  auto& versionReq = reqs[0].Path == "version/get_version" ? reqs[0] : reqs[1];
  auto& listReq = reqs[0].Path == "version/get_version" ? reqs[1] : reqs[0];
  // Two fields mean that a missing date leaves its field out altogether; it is not sent as an
  // empty value.
  EXPECT_EQ(versionReq.Fields.size(), 2u);
  ASSERT_EQ(listReq.Fields.size(), 3u);
  EXPECT_EQ(listReq.Fields[2], (std::pair<std::string, std::string>{"cms_last_update", "2019-01-01 00:00:00"}));
  EXPECT_TRUE(Debug::Contains("request date: 2019-01-01 00:00:00"));
  // The key is a secret: it never shows in the log.
  for (auto& l : Debug::Lines()) EXPECT_EQ(l.text.find(arstage::testing::kApiKey), std::string::npos) << l.text;
}

TEST_F(RequestTest, AReplyThatIsNotTheRecordIsOneSendFailureAndNoResponse) {
  ASSERT_TRUE(Server().SetFault("version/get_version", "malformed"));
  int responses = 0, errors = 0;
  WebExceptionStatus status = WebExceptionStatus::Success;
  Request::GetVersion([&](const std::vector<int>&) { ++responses; },
                      [&](WebExceptionStatus s, const std::string&) {
                        ++errors;
                        status = s;
                      });
  ASSERT_TRUE(engine->RunUntil([&] { return errors > 0; }, 10));
  // The wait above ends at the first error. These extra frames give a second error or a late
  // response the time to show up, so the count of one means something.
  engine->RunFrames(10);
  EXPECT_EQ(responses, 0);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(status, WebExceptionStatus::SendFailure);
  // An error status from the server takes the same road.
  Server().ClearFaults();
  ASSERT_TRUE(Server().SetFault("version/get_version", "error:500"));
  // Only errors starts again. The responses counter runs on from the malformed case, so its check
  // further down covers both failures.
  errors = 0;
  Request::GetVersion([&](const std::vector<int>&) { ++responses; },
                      [&](WebExceptionStatus, const std::string&) { ++errors; });
  ASSERT_TRUE(engine->RunUntil([&] { return errors > 0; }, 10));
  EXPECT_EQ(responses, 0);
  // And the version itself arrives as numbers when all is well.
  Server().ClearFaults();
  std::vector<int> version;
  // No error callback is passed, so a failure here would show as the wait running out with version
  // still empty.
  Request::GetVersion([&](const std::vector<int>& v) { version = v; }, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return !version.empty(); }, 10));
  EXPECT_EQ(version, (std::vector<int>{1, 4, 2}));
}

TEST_F(RequestTest, MonitorReportIsSentAndLogged) {
  Request::Get_AlertLoadingMarker("marker set 3 failed");
  // The match is on exact text, including the two spaces between the tag and the message.
  ASSERT_TRUE(engine->RunUntil([&] { return Debug::Contains("ERRORLOADINGMARKER  marker set 3 failed"); }, 10));
  // No frame runs between the log line and this check, so the server must have recorded the alert
  // by the time the line is logged.
  EXPECT_EQ(Server().Alerts().size(), 1u);
}

TEST(VersionNumberTest, SplitsAtEveryDot) {
  EXPECT_EQ(Request::GetVersionNumber(std::string("2.10.3")), (std::vector<int>{2, 10, 3}));
  EXPECT_EQ(Request::GetVersionNumber(std::string("1.2")), (std::vector<int>{1, 2}));
  // Covers an empty part in the middle, at the start and at the end, a part that is no number, and
  // an empty string. Each must throw; none may be read as zero.
  for (const char* bad : {"1..2", "1.x", "", ".1", "1."})
    EXPECT_THROW(Request::GetVersionNumber(std::string(bad)), std::invalid_argument) << bad;
  // A version that is absent altogether is refused in the same way as a malformed one.
  EXPECT_THROW(Request::GetVersionNumber(std::nullopt), std::invalid_argument);
}

// Parts are compared as numbers from the left and the first difference decides. So 1.2.10 passes
// against 1.2.9 because 10 > 9, and 1.2.1 fails against 1.3 at 2 < 3, before the missing third
// part matters. If the installed version runs out while still equal, as 1.2 does against 1.2.1,
// the comparison throws. Extra installed parts do no harm: 1.2.0 passes against 1.2.
TEST(VersionCompareTest, NotOlderIsAccepted) {
  struct Case {
    std::vector<int> installed, required;
    int expected;  // 1 accepted, 0 rejected, -1 cannot compare
  } cases[] = {
      {{1, 2, 10}, {1, 2, 9}, 1}, {{1, 2, 1}, {1, 3}, 0},  {{2, 0}, {1, 9, 9}, 1},
      {{1, 2, 9}, {1, 3, 0}, 0},  {{1, 2}, {1, 2, 1}, -1}, {{1, 2, 0}, {1, 2}, 1},
  };
  for (auto& c : cases) {
    int got;
    // Turning a throw into -1 lets the table expect it like any other result, and the loop goes on
    // to the next row.
    try {
      got = SplashScreenCanvas::IsVersionAccepted(c.installed, c.required) ? 1 : 0;
    } catch (const std::exception&) {
      got = -1;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(RequestTest, ReleaseBuildsUseProductionUntilTheConsoleSwitches) {
  // Works on a copy of the current settings, so only the two hosts change and the rest stays as
  // the fixture set it.
  BuildSettings s = BuildSettings::Current();
  s.production.apiBase = "https://prod.example/";
  s.development.apiBase = "https://dev.example/";
  BuildSettings::Set(s);
  DevelopmentManager::Reset();
  engine->services().app.isDebugBuild = false;
  EXPECT_EQ(APIString::GET_VERSION(), "https://prod.example/1.2.1/version/get_version");
  EXPECT_EQ(APIString::PUSH_DEFAULT_TOPIC(), "ARSTAGEPLAYER_PRODUCTION");
  EXPECT_EQ(APIString::PUSH_PLATFORM_TOPIC(), "ARSTAGEPLAYER_ANDROID_PRODUCTION");
  // The explicit mode outranks the release default. Addresses and push topics must both follow it,
  // or a device would talk to one environment and get the messages of the other.
  DevelopmentManager::SetProductionMode(false);
  EXPECT_EQ(APIString::GET_MARKER_ALL(), "https://dev.example/1.2.1/marker/get_marker_all");
  EXPECT_EQ(APIString::PUSH_DEFAULT_TOPIC(), "ARSTAGEPLAYER_DEVELOPMENT");
  // The mode set above would also answer false below, so it is cleared first to let the debug flag
  // decide.
  DevelopmentManager::Reset();
  engine->services().app.isDebugBuild = true;
  EXPECT_FALSE(DevelopmentManager::ProductionEnvironment());
  // The mode is static and would otherwise reach into later tests.
  DevelopmentManager::Reset();
}

class TlsRequestTest : public ServerFixture {
 protected:
  void SetUp() override {
    // Has to be set before the base SetUp, which does its work with the flag as it finds it.
    tls = true;
    ServerFixture::SetUp();
  }
};

TEST_F(TlsRequestTest, TheServerCertificateIsTrustedOnlyThroughItsCa) {
  std::vector<int> version;
  // This request must succeed first. It shows that the server is up and speaks TLS, so the refusal
  // below can only come from the changed settings.
  Request::GetVersion([&](const std::vector<int>& v) { version = v; }, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return !version.empty(); }, 10));

  // Same server, new settings: only the trust in its certificate is meant to differ from the
  // request above.
  BuildSettings::Set(arstage::test::SettingsFor(Server(), false));
  int errors = 0;
  std::string message;
  // FAIL returns from the lambda alone, so the wait below still runs and the test ends in the
  // normal way.
  Request::GetVersion([&](const std::vector<int>&) { FAIL() << "a self-signed server was trusted"; },
                      [&](WebExceptionStatus, const std::string& m) {
                        ++errors;
                        message = m;
                      });
  ASSERT_TRUE(engine->RunUntil([&] { return errors > 0; }, 10));
  EXPECT_EQ(errors, 1);
}

// ---- the start-up flow, launched as the app launches ----

class StartupFlowTest : public ServerFixture {
 protected:
  void SetUp() override {
    // As with the TLS flag, this must come before the base SetUp.
    startFlow = true;
    ServerFixture::SetUp();
  }
  // Looks the client up by its interface and casts it down to reach the queue of pending events.
  // The result is null if another implementation is registered.
  std::shared_ptr<LocalAnalyticsClient> Analytics() {
    return std::dynamic_pointer_cast<LocalAnalyticsClient>(engine->services().Get<IAnalyticsClient>());
  }
};

TEST_F(StartupFlowTest, ReleaseLaunchGoesThroughTheSplashToTheTutorial) {
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH));
  EXPECT_TRUE(gm->SceneHistories().empty());
  // Version 1.2.0 against a required 1.4.2: outdated. The message's button opens the store
  // and the check runs again.
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 10));
  EXPECT_EQ(popups->m_OneButtonPopupLayout->m_Description->text,
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("POPUP/INVALID_VERSION")));
  Settle(0.5);
  ASSERT_TRUE(Tap("PopupCanvas/OneButtonPopup/Button0"));
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  ASSERT_TRUE(engine->RunUntil([&] { return !opener->opened.empty(); }, 2));
  EXPECT_EQ(opener->opened[0], "market://details?id=app.arstage.player");
  // The count is taken once the store address has been seen, and the wait looks for a higher one.
  // A repeated check sent before that point would already be in the count, and the wait would run
  // out.
  size_t versionRequests = Server().CountRequests("version/get_version");
  ASSERT_TRUE(engine->RunUntil([&] { return Server().CountRequests("version/get_version") > versionRequests; }, 5));
  // The installed version is still 1.2.0, so the second check must end in the same popup and stay
  // on the splash scene.
  ASSERT_TRUE(engine->RunUntil([&] { return popups->IsShown(); }, 10));
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_SPLASH);

  // The app is updated: the same launch now passes and routes on.
  engine->services().app.version = "1.4.2";
  Settle(0.5);
  ASSERT_TRUE(Tap("PopupCanvas/OneButtonPopup/Button0"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 15));
  EXPECT_TRUE(gm->SceneHistories().empty());
  EXPECT_TRUE(PlayerPrefExtension::GetBool("DEFAULT_LANGUAGE"));
  EXPECT_EQ(LocalizationManager::CurrentLanguage(), "English");
}

// 1.4 against the required 1.4.2 is equal for two parts and then runs out, so the comparison
// throws. The flow must treat that as a reason to go on, not as an outdated app: no popup,
// straight to the tutorial.
TEST_F(StartupFlowTest, ShorterInstalledVersionPassesByTheErrorPath) {
  engine->services().app.version = "1.4";
  Server().ClearRecords();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 15));
  EXPECT_FALSE(popups->IsShown());
}

TEST_F(StartupFlowTest, UnreachableServerStillRoutes) {
  // With the server stopped the version check gets no usable reply, and the launch must still
  // route within the limit.
  server->server->Stop();
  EXPECT_TRUE(gm->SceneHistories().empty());
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 15));
}

TEST_F(StartupFlowTest, AnalyticsStartsPushAndSendsAllTwelveParameters) {
  engine->services().app.version = "1.4.2";
  // These two stored values come back as user_id and gender in the event below. Nothing is stored
  // here for region_id and year, which therefore come out as 0.
  PlayerPrefs::SetString("IS_REGISTER_2", "u-77");
  PlayerPrefs::SetInt("REGISTER_GENDER_INDEX_2", 2);
  auto* sender = AnalyticsSender::Instance;
  // Before the sender is ready, events are dropped.
  sender->Logging("marker_condition", std::string("M"), std::string("C"), std::nullopt, 1, DateTime{},
                  AnalyticsEventType::EventMarkerDetected);
  ASSERT_TRUE(engine->RunUntil([&] { return sender->IsReady(); }, 15));
  EXPECT_TRUE(Debug::Contains("Enabling data collection."));
  ASSERT_TRUE(
      engine->RunUntil([&] { return Debug::Contains("SubscribeAsync to ARSTAGEPLAYER_PRODUCTION completed"); }, 2));
  EXPECT_TRUE(Debug::Contains("SubscribeAsync to ARSTAGEPLAYER_ANDROID_PRODUCTION completed"));
  EXPECT_TRUE(Debug::Contains("RequestPermissionAsync completed"));
  // An absent marker code is sent as an empty string, so the parameter keeps its place. The time
  // is cut to the hour: 09:15:00 becomes "2019-07-04 09".
  sender->Logging("marker_condition", std::nullopt, std::string("C9"), std::string("CAMP"), 5,
                  *DateTime::Parse("2019-07-04 09:15:00"), AnalyticsEventType::EventStampComplete);
  std::vector<nlohmann::json> events;
  // The queue holds one JSON document per line and may hold other kinds of record, so only events
  // are kept.
  for (auto& line : Analytics()->PendingLines()) {
    auto j = nlohmann::json::parse(line);
    if (j["kind"] == "event") events.push_back(j);
  }
  ASSERT_EQ(events.size(), 1u);                        // the early one was dropped
  EXPECT_EQ(events[0]["name"], "EventStampComplete");  // a release build: no prefix
  std::vector<std::pair<std::string, std::string>> params;
  // Each parameter is stored as a name and value pair in an array. Collecting them in a vector
  // makes the comparison below check their order as well as their values.
  for (auto& p : events[0]["parameters"]) params.emplace_back(p[0], p[1]);
  std::vector<std::pair<std::string, std::string>> expected = {{"marker_type", "marker_condition"},
                                                               {"marker_code", ""},
                                                               {"content_code", "C9"},
                                                               {"stamp_rally_data", "CAMP"},
                                                               {"time", "2019-07-04 09"},
                                                               {"platform", "android"},
                                                               {"client_id", "5"},
                                                               {"user_id", "u-77"},
                                                               {"gender", "2"},
                                                               {"region_id", "0"},
                                                               {"year", "0"},
                                                               {"device_id", Application::deviceUniqueIdentifier()}};
  EXPECT_EQ(params, expected);
  EXPECT_TRUE(Debug::Contains("Sent log user id:u-77"));
  // The build flag is consulted when an event is logged, so the next one gets the DEMO_ prefix
  // although the sender started in a release build.
  engine->services().app.isDebugBuild = true;
  sender->Logging("marker_condition", std::nullopt, std::nullopt, std::nullopt, 1, DateTime{},
                  AnalyticsEventType::EventStampComplete);
  EXPECT_NE(Analytics()->PendingLines().back().find("\"DEMO_EventStampComplete\""), std::string::npos);
}

// One row of the routing table: the stored preferences, then the screen they must lead to and
// whether the tracker camera is on there. The name becomes part of the test's name, so it must be
// unique and use only letters, digits and underscores.
struct RouteCase {
  const char* name;
  bool tutorialDone, registered, showQuick, quickOn, hasClients;
  const char* screen;
  bool trackerCamera;
};

// StartupFlowTest is a plain fixture, so the parameter interface is added beside it to allow
// TEST_P.
class RoutingTest : public StartupFlowTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTest, FirstMatchWins) {
  const RouteCase& c = GetParam();
  // Newer than the required version, so the version popup cannot get in the way of the routing.
  engine->services().app.version = "9.0.0";
  PlayerPrefExtension::SetBool("TUTORIAL_SETTING", c.tutorialDone);
  // When a row is not registered the key is left unset; no empty value is written.
  if (c.registered) PlayerPrefs::SetString("IS_REGISTER_2", "user");
  PlayerPrefExtension::SetBool("SHOW_QUICK_LAUNCH", c.showQuick);
  PlayerPrefExtension::SetBool("QUICK_LAUNCH_ENABLE", c.quickOn);
  PlayerPrefExtension::SetIntArray("CLIENT_ID_LIST", c.hasClients ? std::vector<int>{1} : std::vector<int>{});
  ASSERT_TRUE(ReachScreen(c.screen, 15)) << gm->GetCurrentScene();
  auto* tracker = FindObjectOfType<TrackerCameraBehaviour>(true);
  EXPECT_EQ(tracker->enabled(), c.trackerCamera);
  // Just one of the two cameras may be on, so this is the opposite of the tracker's state.
  EXPECT_EQ(gm->m_BackgroundCamera->enabled(), !c.trackerCamera);
}

// The order of the checks is tutorial, registration, quick launch, camera. The first row fails
// both the tutorial and the registration and must stop at the tutorial. "quick_forced" and
// "camera_with_clients" differ only in the client list: with quick launch enabled but no client
// chosen the options screen appears, and one client is enough to go on to the camera.
// "quick_shown" proves that the show flag leads to the options by itself.
INSTANTIATE_TEST_SUITE_P(
    Facts, RoutingTest,
    ::testing::Values(RouteCase{"first_launch", false, false, true, true, false, "04.tutorial", false},
                      RouteCase{"not_registered", true, false, true, true, false, "02.register", false},
                      RouteCase{"quick_forced", true, true, false, true, false, "04.1.quick.launch.options", false},
                      RouteCase{"quick_shown", true, true, true, false, false, "04.1.quick.launch.options", false},
                      RouteCase{"camera", true, true, false, false, false, "05.marker.camera", true},
                      RouteCase{"camera_with_clients", true, true, false, true, true, "05.marker.camera", true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(StartupFlowTest, StorageRefusedForeverIsRememberedAndNotAskedAgain) {
  auto perms = std::dynamic_pointer_cast<ControllablePermissions>(engine->services().permissions);
  perms->granted[Permission::ExternalStorageWrite] = false;
  perms->answers[Permission::ExternalStorageWrite] = PermissionAnswer::DeniedForever;
  ASSERT_TRUE(
      engine->RunUntil([&] { return AndroidPermissionHelper::GetIsDeniedForever("WRITE_EXTERNAL_STORAGE"); }, 5));
  // The first refusal has been stored by now, so the direct call below must find it and leave the
  // number of requests unchanged.
  size_t asked = perms->requested.size();
  auto* splash = FindObjectOfType<SplashScreenCanvas>();
  ASSERT_NE(splash, nullptr);
  splash->CheckAndroidPermission();
  EXPECT_EQ(perms->requested.size(), asked);
}

TEST_F(StartupFlowTest, CameraScreenShowsTheNoticeWithoutTheCameraPermission) {
  auto perms = std::dynamic_pointer_cast<ControllablePermissions>(engine->services().permissions);
  perms->granted[Permission::Camera] = false;
  perms->answers[Permission::Camera] = PermissionAnswer::Denied;
  // The 9 decides against the 1 of 1.4.2 at the first part, so the shorter version does not take
  // the error path.
  engine->services().app.version = "9.0";
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 15));
  gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  auto* checker = FindObjectOfType<CameraPermissionChecker>();
  ASSERT_NE(checker, nullptr);
  EXPECT_TRUE(checker->m_CameraBlocker->gameObject()->activeSelf());
  EXPECT_EQ(checker->m_ErrorText->text,
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/CAMERA_PERMISSION")));
  // Granted later: the next camera screen asks for a restart instead.
  checker->CheckAndVerifyCameraPermission("true");
  EXPECT_EQ(checker->m_ErrorText->text,
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/PLEASE_RESTART")));
  // The flag is static and outlives the scene, so it is cleared for the tests that follow.
  CameraPermissionChecker::NeedRestart_ = false;
}

namespace {
// The system's permission question stays up until the test answers it, as a user may
// leave it while the app goes on to its first screen.
class HeldPermissions : public ControllablePermissions {
 public:
  // Records the question as the base class's users expect, but stores the callback without calling
  // it. A request without a callback is counted and leaves nothing to answer.
  void Request(Permission p, std::function<void(PermissionAnswer)> answered) override {
    requested.push_back(p);
    if (answered) held.emplace_back(p, std::move(answered));
  }
  void Answer(Permission p, PermissionAnswer a) {
    // The state changes before the callbacks run, so code that checks the permission again from
    // inside its callback sees the new answer.
    granted[p] = a == PermissionAnswer::Granted;
    // The list is moved out before the loop, because a callback may ask again and add to held,
    // which would break an iteration over it.
    auto waiting = std::move(held);
    for (auto& [q, answered] : waiting)
      if (q == p) answered(a);
  }
  std::vector<std::pair<Permission, std::function<void(PermissionAnswer)>>> held;
};
}  // namespace

TEST_F(StartupFlowTest, TheLaunchsCameraQuestionGrantedOnACameraScreenAsksForARestart) {
  auto held = std::make_shared<HeldPermissions>();
  held->granted[Permission::Camera] = false;
  engine->services().permissions = held;  // before the first scene's first frame
  engine->services().app.version = "9.0";
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 15));
  // The launch has asked once and is still waiting. That open question is carried over into the
  // camera scene.
  ASSERT_EQ(std::count(held->requested.begin(), held->requested.end(), Permission::Camera), 1);
  gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  auto* checker = FindObjectOfType<CameraPermissionChecker>();
  ASSERT_NE(checker, nullptr);
  EXPECT_TRUE(checker->m_CameraBlocker->gameObject()->activeSelf());
  EXPECT_EQ(checker->m_ErrorText->text,
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/CAMERA_PERMISSION")));
  // The user grants it now: the tracker only gets the camera after a restart, and the
  // notice says so.
  held->Answer(Permission::Camera, PermissionAnswer::Granted);
  EXPECT_TRUE(checker->m_CameraBlocker->gameObject()->activeSelf());
  EXPECT_EQ(checker->m_ErrorText->text,
            PopupScreenManager::PrepareText(LocalizationManager::GetTranslation("ERROR/PLEASE_RESTART")));
  CameraPermissionChecker::NeedRestart_ = false;
}

#include "analytics/AnalyticsUploader.h"

TEST_F(StartupFlowTest, QueuedEventsReachTheCollectorInBatchesAndSurviveFailures) {
  BuildSettings s = BuildSettings::Current();
  // Points the collector at the test server, so that the fault and the received events can both be
  // controlled there.
  s.analyticsCollector = Server().ApiRoot() + "analytics/collect";
  BuildSettings::Set(s);
  engine->services().app.version = "9.0";
  auto* sender = AnalyticsSender::Instance;
  // The events must wait for this, since the sender drops what it is given earlier.
  ASSERT_TRUE(engine->RunUntil([&] { return sender->IsReady(); }, 15));
  for (int i = 0; i < 3; ++i)
    sender->Logging("marker_condition", std::string("M") + std::to_string(i), std::string("C"), std::nullopt, 1,
                    DateTime{}, AnalyticsEventType::EventMarkerDetected);
  auto* uploader = FindObjectOfType<AnalyticsUploader>();
  ASSERT_NE(uploader, nullptr);
  // The collector fails once: nothing is lost.
  ASSERT_TRUE(Server().SetFault("analytics/collect", "error:503@1"));
  uploader->Flush();
  ASSERT_TRUE(engine->RunUntil([&] { return !uploader->Busy(); }, 10));
  // After the failed attempt the collector has recorded nothing and the local queue must still
  // hold the events.
  EXPECT_TRUE(Server().AnalyticsEvents().empty());
  EXPECT_FALSE(Analytics()->PendingEvents(500).empty());
  uploader->Flush();
  ASSERT_TRUE(engine->RunUntil([&] { return !uploader->Busy(); }, 10));
  // Exactly three: the retry neither loses an event nor delivers one twice.
  EXPECT_EQ(Server().AnalyticsEvents().size(), 3u);
  EXPECT_TRUE(Analytics()->PendingEvents(500).empty());
}

TEST_F(StartupFlowTest, VersionLabelAndFirstLanguage) {
  // The tab and the line end around the commit text must be trimmed, so that the label reads
  // "(ab12cd)".
  engine->services().app.textResources["commit"] = "\tab12cd\r\n";
  engine->services().app.systemLanguage = "Japanese";
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH));
  EXPECT_EQ(Found<Text>("Canvas/Version").text, "Version 1.2.0 (ab12cd)");
  // The first start followed the device's language; the choice is kept from then on.
  EXPECT_EQ(LocalizationManager::CurrentLanguage(), "Japanese");
  EXPECT_TRUE(DefaultLangController::CheckFirst());
}
