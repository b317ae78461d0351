// The marker camera screen bringing marker sets into the tracker, against the reference
// server with real set files made by the marker-set compiler.
#include <stb_image_write.h>

#include <random>

#include "ar/markerdb/MarkerChecker.h"
#include "ar/markerdb/ProgressCanvas.h"
#include "ar/tracker/ARCameraTracker.h"
#include "engine/Application.h"
#include "platform/tracker/ControllableTracker.h"
#include "server/client/Request.h"
#include "support/ServerFixture.h"

using namespace arstage;
namespace fs = std::filesystem;
using arstage::testing::WriteFile;

namespace {
// A random-texture PNG the compiler can find features in.
void WritePng(const fs::path& path, unsigned seed) {
  const int w = 160, h = 120;
  std::mt19937 gen(seed);
  std::vector<unsigned char> px(w * h * 3);
  for (int y = 0; y < h; y += 8)
    for (int x = 0; x < w; x += 8) {
      unsigned char v = static_cast<unsigned char>(gen());
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
          for (int c = 0; c < 3; ++c) px[((y + dy) * w + (x + dx)) * 3 + c] = static_cast<unsigned char>(v + c * 40);
    }
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3));
}

void CompileSet(const fs::path& out, const std::vector<fs::path>& images) {
  fs::create_directories(out.parent_path());
  std::string cmd = std::string("'") + ARSTAGE_MARKERSET_TOOL + "' --out '" + out.string() + "'";
  for (auto& i : images) cmd += " '" + i.string() + "'";
  cmd += " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Two clients with a marker set each, and a stamp-rally set on the first.
void MakeMarkerContent(const fs::path& dir, bool withSets = true, bool withClientSets = true) {
  fs::path img = dir / "img";
  WritePng(img / "img_a1.png", 1);
  WritePng(img / "img_a2.png", 2);
  WritePng(img / "img_b1.png", 3);
  WritePng(img / "img_s1.png", 4);
  CompileSet(dir / "sets/c1.set", {img / "img_a1.png", img / "img_a2.png"});
  CompileSet(dir / "sets/c2.set", {img / "img_b1.png"});
  CompileSet(dir / "sets/s1.set", {img / "img_s1.png"});
  WriteFile(dir / "media/hello.txt", "hello\n");
  std::string c1Set = withSets && withClientSets ? R"("MarkerSet": "sets/c1.set",)" : "";
  std::string c2Set = withSets && withClientSets ? R"("MarkerSet": "sets/c2.set",)" : "";
  std::string stamp = withSets ? R"("StampSet": "sets/s1.set",)" : "";
  WriteFile(dir / "manifest.json", std::string(R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [
    {"ClientId": 1, )") + c1Set + stamp +
                                       R"(
     "Markers": [
       {"Code": "MA", "target_name": "img_a1", "ContentData": [{"ContentCode": "CA", "Type": "text", "Content": "media/hello.txt"}]},
       {"Code": "MA2", "target_name": "img_a2", "ContentData": [{"ContentCode": "CA2", "Type": "text", "Content": "media/hello.txt"}]}],
     "Campaign": [{"Code": "CAMP", "Name": "Rally",
       "Stamps": {"MarkerData": [{"Code": "S1", "target_name": "img_s1"}]},
       "RewardData": {"Name": "Reward", "ContentData": [{"ContentCode": "CR", "Type": "text", "Content": "media/hello.txt"}]}}]},
    {"ClientId": 2, )" + c2Set + R"(
     "Markers": [{"Code": "MB", "target_name": "img_b1", "ContentData": [{"ContentCode": "CB", "Type": "text", "Content": "media/hello.txt"}]}]}
  ]
})");
}
}  // namespace

class MarkerDatabaseTest : public arstage::test::AppFixture {
 protected:
  void StartServer(bool withSets = true, bool withClientSets = true) {
    dir = arstage::testing::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    MakeMarkerContent(dir, withSets, withClientSets);
    refserver::ServerOptions o;
    o.ContentDir = dir;
    o.Tls = false;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    BuildSettings::Set(arstage::test::SettingsFor(*server));
  }
  void SetUp() override {
    placeholderScreens = false;
    AppFixture::SetUp();
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (server) server->Stop();
  }
  // Opens the camera screen and waits for the overlay to finish.
  ProgressCanvas* OpenCamera(double timeout = 20) {
    gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true, false);
    EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
    ProgressCanvas* p = FindObjectOfType<ProgressCanvas>();
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    EXPECT_TRUE(engine->RunUntil([&] { return p->Hidden(); }, timeout));
    return p;
  }
  void LeaveCamera() {
    gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  }
  std::shared_ptr<ControllableTracker> Tracker() {
    return std::dynamic_pointer_cast<ControllableTracker>(ARCameraTracker::Service());
  }
  bool Recognised(const std::string& image) {
    return Tracker()->ReportFound(image, Pose{}) && Tracker()->ReportLost(image);
  }
  size_t Downloads() { return server->CountRequests("content/get_content"); }

  fs::path dir;
  std::unique_ptr<refserver::ContentServer> server;
};

TEST_F(MarkerDatabaseTest, FirstVisitLoadsEverySetThenStartsTheSession) {
  StartServer();
  std::vector<std::string> found;
  ProgressCanvas* p = OpenCamera();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMax(), 3);
  EXPECT_EQ(p->CountMarker(), 2);
  EXPECT_EQ(p->CountStamp(), 1);
  EXPECT_EQ(p->m_Amount->text, "100%");
  EXPECT_FLOAT_EQ(p->m_Progress->fillAmount, 1);
  EXPECT_EQ(p->DownloadedBytes(), p->DownloadMax());
  EXPECT_TRUE(p->m_Controller->activeSelf());
  EXPECT_FALSE(p->GetComponent<CanvasGroup>()->blocksRaycasts);
  EXPECT_NE(p->m_QuickLaunchStatus->text.find(LocalizationManager::GetTranslation("SETTINGS/ON")), std::string::npos);
  EXPECT_TRUE(Debug::Contains("load from server, updated: True"));
  EXPECT_TRUE(Debug::Contains("Download : total milliseconds = "));
  // A load that worked is information; its timing lines carry the labels with their own
  // trailing space before the aligned value.
  EXPECT_FALSE(Debug::Contains("total milliseconds", LogLevel::Warning));
  EXPECT_TRUE(Debug::Contains("\nFileName :  ", LogLevel::Log));
  EXPECT_TRUE(Debug::Contains("\nMarkerType :  ", LogLevel::Log));
  // The tracker now knows every image, and reports them through the camera component.
  auto* cam = ARCameraTracker::Instance();
  cam->OnTargetFound.Add([&](const Trackable& t) { found.push_back(t.name); });
  for (const char* image : {"img_a1", "img_a2", "img_b1", "img_s1"})
    EXPECT_TRUE(Tracker()->ReportFound(image, Pose{})) << image;
  engine->Tick();
  EXPECT_EQ(found.size(), 4u);
  EXPECT_FALSE(Tracker()->ReportFound("img_unknown", Pose{}));

  // Second visit, list unchanged: nothing is fetched, the overlay goes at once, and the
  // first visit's sets still report.
  LeaveCamera();
  size_t before = Downloads();
  Debug::Clear();
  p = OpenCamera(2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Downloads(), before);
  EXPECT_EQ(p->CountMax(), 0);
  EXPECT_TRUE(Recognised("img_b1"));

  // A new list that still holds the same sets: verified again, refused by the registry
  // with the warning, and still counted.
  LeaveCamera();
  WriteFile(dir / "media/hello.txt", "changed\n");
  ASSERT_TRUE(server->Reload(nullptr));
  Debug::Clear();
  p = OpenCamera();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMarker() + p->CountStamp(), 3);
  EXPECT_EQ(Debug::Count("same checksum(hashcode), marker's code:"), 3u);
  EXPECT_EQ(p->m_Amount->text, "100%");
}

TEST_F(MarkerDatabaseTest, OneFailingSetDoesNotStopTheOthers) {
  StartServer();
  ASSERT_TRUE(server->SetFault("file:sets/c2.set", "error:500"));
  ProgressCanvas* p = OpenCamera(40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMarker() + p->CountStamp(), 3);
  EXPECT_TRUE(Debug::Contains("Marker client id: 2, type : client cannot be loaded.", LogLevel::Error));
  EXPECT_EQ(p->m_Amount->text, "100%");
  EXPECT_TRUE(Recognised("img_a1"));
  EXPECT_FALSE(Tracker()->ReportFound("img_b1", Pose{}));
  EXPECT_TRUE(p->m_Controller->activeSelf());
}

TEST_F(MarkerDatabaseTest, QueryFailureLoadsNothingAndStillStartsTheSession) {
  StartServer();
  ASSERT_TRUE(server->SetFault("marker/get_marker_all", "error:500"));
  ProgressCanvas* p = OpenCamera(5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Downloads(), 0u);
  EXPECT_TRUE(p->m_Controller->activeSelf());
  EXPECT_TRUE(Tracker()->ImageNames().empty());
}

TEST_F(MarkerDatabaseTest, NoSetsListedFadesAtOnce) {
  StartServer(false);
  ProgressCanvas* p = OpenCamera(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMax(), 0);
  EXPECT_EQ(Downloads(), 0u);
}

TEST_F(MarkerDatabaseTest, OnlyStampSetsStartWithTheFirstStampSet) {
  StartServer(true, false);
  ProgressCanvas* p = OpenCamera();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountStamp(), 1);
  EXPECT_EQ(p->CountMarker(), 0);
  EXPECT_TRUE(Recognised("img_s1"));
}

TEST_F(MarkerDatabaseTest, OfflineLoadsTheSetsOnDiskOrFadesWithNone) {
  auto reach = std::dynamic_pointer_cast<ControllableReachability>(engine->services().reachability);
  reach->value = 0;
  StartServer();
  ProgressCanvas* p = OpenCamera(3);  // nothing on disk yet
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Debug::Contains("**OFFLINE MODE load markers from local."));
  EXPECT_EQ(p->CountMax(), 0);

  // Put the set files where the cache keeps them, as an earlier online visit would.
  fs::path data = Application::persistentDataPath();
  fs::create_directories(data / "client/marker");
  fs::create_directories(data / "stamp_rally/marker");
  fs::copy_file(dir / "sets/c1.set", data / "client/marker/1.set");
  fs::copy_file(dir / "sets/s1.set", data / "stamp_rally/marker/1.set");
  WriteFile(data / "client/marker/3.set", "not a marker set");
  LeaveCamera();
  p = OpenCamera(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMax(), 3);
  EXPECT_EQ(p->CountMarker() + p->CountStamp(), 3);
  EXPECT_TRUE(Debug::Contains("Local load : total milliseconds = "));
  EXPECT_TRUE(Recognised("img_a1"));
  EXPECT_TRUE(Recognised("img_s1"));
  EXPECT_EQ(Downloads(), 0u);
}

// The tracker takes as many marker sets and markers as the build settings allow: a set past
// a limit is refused by the tracker with an error in the log, still counts as completed,
// and the camera screen goes on with the sets it has.
struct LimitCase {
  const char* name;
  int64_t maxSets, maxMarkers;
  std::vector<std::string> known, unknown;
  std::vector<std::string> errors;
};

class MarkerDatabaseLimitTest : public MarkerDatabaseTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  // The app starts in the test, once its settings are in place.
  void SetUp() override {}
  void StartApp(const LimitCase& c) {
    StartServer();
    BuildSettings s = BuildSettings::Current();
    s.markerLimits.maxMarkerSets = c.maxSets;
    s.markerLimits.maxMarkers = c.maxMarkers;
    BuildSettings::Set(s);
    MarkerDatabaseTest::SetUp();
  }
};

TEST_P(MarkerDatabaseLimitTest, SetsPastTheLimitAreRefusedAndTheSessionStartsWithTheOthers) {
  const LimitCase& c = GetParam();
  StartApp(c);
  if (HasFatalFailure()) return;
  ProgressCanvas* p = OpenCamera();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CountMarker() + p->CountStamp(), 3);
  EXPECT_EQ(p->m_Amount->text, "100%");
  EXPECT_TRUE(p->m_Controller->activeSelf());
  for (const auto& e : c.errors) EXPECT_TRUE(Debug::Contains(e, LogLevel::Error)) << e;
  for (const auto& image : c.known) EXPECT_TRUE(Recognised(image)) << image;
  for (const auto& image : c.unknown) EXPECT_FALSE(Tracker()->ReportFound(image, Pose{})) << image;
}

// Client sets load first, in order (c1: 2 markers, c2: 1), then the stamp-rally set (1).
INSTANTIATE_TEST_SUITE_P(
    Limits, MarkerDatabaseLimitTest,
    ::testing::Values(
        LimitCase{
            "TwoSets",
            2,
            100,
            {"img_a1", "img_a2", "img_b1"},
            {"img_s1"},
            {"tracker: marker set \"1\" refused: 2 marker sets are added already, and the tracker takes at most 2"}},
        LimitCase{
            "TwoMarkers",
            100,
            2,
            {"img_a1", "img_a2"},
            {"img_b1", "img_s1"},
            {"tracker: marker set \"2\" refused: its 1 markers would make 3, and the tracker takes at most 2 markers",
             "tracker: marker set \"1\" refused: its 1 markers would make 3, and the tracker takes at most 2 "
             "markers"}}),
    [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });
