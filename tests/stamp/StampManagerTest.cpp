// The stamp-rally store in the running app: the stored file, refreshes from server
// data, marks, the completion message and its analytics event.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "StampClients.h"
#include "analytics/AnalyticsSender.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "shell/PlayerPrefExtension.h"
#include "stamp/StampFile.h"
#include "stamp/StampManager.h"
#include "support/AppFixture.h"

namespace arstage::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(ARSTAGE_FIXTURES_DIR) / "nrbf" / "strc-full.dat";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Put(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// What the server lists: CAMP1 now has S1, Q1 and a new S4 (S2 is gone); CAMP9 is new;
// CAMP2 is no longer listed; client 10 repeats CAMP1 and is ignored for it.
const char* kServerClients = R"({"ClientMarkers": [
  {"ClientId": 7, "StampRallyData": {"Link": {"Id": 7, "Type": "stamp_rally", "Format": "marker"},
    "Campaign": [{"Code": "CAMP1", "Name": "Spring rally", "CompleteMessage": "Done!\\nWell done.",
                  "Info": {"Publisher": "ACME"}, "Usage": {"Start": "2019-03-01 00:00:00", "End": "0000-00-00 00:00:00"},
                  "Stamps": {"MarkerData": [{"Code": "S1"}, {"Code": "S4"}], "QrData": [{"Code": "Q1"}]},
                  "RewardData": {"Name": "Movie", "CleaningFlag": true,
                                 "ContentData": [{"ContentCode": "RW-0001", "Type": "video"}]}}]}},
  {"ClientId": 9, "StampRallyData": {"Link": {"Id": 9, "Type": "stamp_rally", "Format": "marker"},
    "Campaign": [{"Code": "CAMP9", "Stamps": {"MarkerData": [{"Code": "S91"}]}}]}},
  {"ClientId": 10, "StampRallyData": {"Link": {"Id": 10, "Type": "stamp_rally", "Format": "marker"},
    "Campaign": [{"Code": "CAMP1", "Name": "Impostor", "Stamps": {"MarkerData": [{"Code": "X1"}]}}]}}
]})";

class StampManagerTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    engine->services().app.deviceUniqueIdentifier = "device-A";  // the fixture's device
    // A screen on top: until one has faded in, the router's blocker takes every touch.
    gm->LoadScene(GlobalManager::SCENE_SETTING, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    file = fs::path(engine->persistentDataPath()) / "strc.dat";
  }
  void NeedFixture() {
    if (!fs::exists(kFixture)) GTEST_SKIP() << "fixture " << kFixture << " is absent (it lives in ../shared)";
    Put(file, Slurp(kFixture));
  }
  StampManager* Make() {
    auto* s = GameObject::Create("Stamps")->AddComponent<StampManager>();
    engine->Tick();  // loads the file on its first frame
    return s;
  }
  fs::path file;
};

TEST_F(StampManagerTest, FirstStartWithoutFileKnowsNoCampaign) {
  auto* s = Make();
  EXPECT_EQ(s->GetAllCampaignData(), nullptr);
  EXPECT_EQ(s->GetCampaignData("CAMP1"), nullptr);
  EXPECT_EQ(s->GetStampData("CAMP1", "S1"), nullptr);
  EXPECT_FALSE(s->MarkStamp("CAMP1", "S1"));
  EXPECT_FALSE(s->MarkCampaign("CAMP1"));
  EXPECT_FALSE(s->IsAllStampScanned("CAMP1"));
  EXPECT_FALSE(s->GetCampaignFromCode("S1").has_value());
  s->SaveCampaign();
  EXPECT_TRUE(Debug::Contains("No data, cannot save stamp", LogLevel::Error));
  EXPECT_FALSE(fs::exists(file));
  // Nothing listed: an empty store is written.
  s->UpdateStampRally(std::nullopt);
  EXPECT_TRUE(s->IsStampInitialized());
  ASSERT_TRUE(fs::exists(file));
  auto stored = DecodeStampRally(Slurp(file)).value_or(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->DeviceId, "device-A");
  EXPECT_TRUE(stored->CampaignData->empty());
}

TEST_F(StampManagerTest, StoredFileAnswersButNothingIsSavedBeforeTheFirstRefresh) {
  NeedFixture();
  if (IsSkipped()) return;
  const std::string before = Slurp(file);
  auto* s = Make();
  auto camp = s->GetCampaignData("CAMP1");
  ASSERT_TRUE(camp);
  EXPECT_TRUE(camp->IsDiscovered);
  EXPECT_EQ(camp->Name, "スタンプラリー 2019春");
  EXPECT_TRUE(s->GetStampData("CAMP1", "S1")->IsScanned);
  EXPECT_FALSE(s->GetStampData("CAMP1", "S2")->IsScanned);
  EXPECT_FALSE(s->IsAllStampScanned("CAMP1"));
  EXPECT_TRUE(s->IsAllStampScanned("CAMP2"));              // no stamps at all
  EXPECT_FALSE(s->GetCampaignFromCode("S1").has_value());  // known after a refresh only
  EXPECT_TRUE(s->MarkCampaign("CAMP1"));                   // in memory only
  EXPECT_TRUE(s->GetCampaignData("CAMP1")->IsClaimed);
  EXPECT_TRUE(Debug::Contains("No data, cannot save stamp", LogLevel::Error));
  EXPECT_EQ(Slurp(file), before);
}

TEST_F(StampManagerTest, RefreshKeepsProgressOfWhatTheServerStillLists) {
  NeedFixture();
  if (IsSkipped()) return;
  auto* s = Make();
  s->MarkCampaign("CAMP1");  // refused to disk: lost at the refresh
  s->UpdateStampRally(DecodeClients(kServerClients));
  ASSERT_TRUE(s->IsStampInitialized());
  auto camp = s->GetCampaignData("CAMP1");
  ASSERT_TRUE(camp);
  EXPECT_EQ(camp->ClientId, 7);           // the first client that listed it
  EXPECT_EQ(camp->Name, "Spring rally");  // everything but the flags from the server
  EXPECT_EQ(camp->Publisher, "ACME");
  EXPECT_EQ(camp->StartDate, "2019-03-01 00:00:00");
  EXPECT_EQ(camp->RewardName, "Movie");
  EXPECT_TRUE(camp->CleaningFlag);
  EXPECT_FALSE(camp->ThumbnailType.has_value());
  EXPECT_TRUE(camp->IsDiscovered);  // from the file
  EXPECT_FALSE(camp->IsClaimed);    // the memory-only mark did not survive
  EXPECT_TRUE(s->GetStampData("CAMP1", "S1")->IsScanned);
  EXPECT_TRUE(s->GetStampData("CAMP1", "Q1")->IsScanned);
  EXPECT_EQ(s->GetStampData("CAMP1", "Q1")->Type, ScanType::Qr);
  EXPECT_FALSE(s->GetStampData("CAMP1", "S4")->IsScanned);  // new
  EXPECT_EQ(s->GetStampData("CAMP1", "S2"), nullptr);       // no longer listed
  EXPECT_EQ(s->GetCampaignData("CAMP2"), nullptr);
  ASSERT_TRUE(s->GetCampaignData("CAMP9"));
  EXPECT_EQ(s->GetCampaignFromCode("S4"), "CAMP1");
  EXPECT_EQ(s->GetCampaignFromCode("S91"), "CAMP9");
  EXPECT_FALSE(s->GetCampaignFromCode("X1").has_value());
  EXPECT_EQ(camp->GetDiscoveredStampCount(), 2);

  // Saved at once, and every mark from now on.
  auto stored = DecodeStampRally(Slurp(file)).value_or(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->CampaignData->size(), 2u);
  EXPECT_TRUE(s->MarkStamp("CAMP1", "S4"));
  EXPECT_TRUE(s->MarkCampaign("CAMP9"));
  stored = DecodeStampRally(Slurp(file)).value_or(nullptr);
  EXPECT_TRUE(stored->CampaignData->At("CAMP1")->StampData->At("S4")->IsScanned);
  EXPECT_TRUE(stored->CampaignData->At("CAMP9")->IsClaimed);
  EXPECT_FALSE(s->MarkStamp("CAMP1", "S2"));
  EXPECT_FALSE(s->MarkStamp("NOPE", "S1"));
}

TEST_F(StampManagerTest, CompletionIsAnnouncedAndReportedOnce) {
  NeedFixture();
  if (IsSkipped()) return;
  auto* analytics = AnalyticsSender::Instance;
  ASSERT_NE(analytics, nullptr);
  analytics->Initialize();
  ASSERT_TRUE(engine->RunUntil([&] { return analytics->IsReady(); }, 5));
  auto* s = Make();
  s->UpdateStampRally(DecodeClients(kServerClients));
  auto queue = std::dynamic_pointer_cast<LocalAnalyticsClient>(engine->services().Get<IAnalyticsClient>());
  ASSERT_TRUE(queue);
  auto events = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& line : queue->PendingLines()) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.value("name", "") == "EventStampComplete") out.push_back(j);
    }
    return out;
  };

  int confirmed = 0;
  EXPECT_FALSE(s->IsFirstComplete("CAMP1", [&] { ++confirmed; }));  // S4 not yet scanned
  EXPECT_EQ(confirmed, 1);
  ASSERT_TRUE(s->MarkStamp("CAMP1", "S4"));
  ASSERT_TRUE(s->IsAllStampScanned("CAMP1"));
  EXPECT_TRUE(s->IsFirstComplete("CAMP1", [&] { ++confirmed; }));
  EXPECT_EQ(confirmed, 1);  // after the message is confirmed
  EXPECT_TRUE(PlayerPrefExtension::GetBool("CAMP1_SUCCESS", false));
  Settle(0.6);
  ASSERT_TRUE(popups->m_LongTextPopupLayout->gameObject()->activeSelf());
  EXPECT_EQ(popups->m_LongTextPopupLayout->m_Description->text, "Done!\nWell done.");
  ASSERT_TRUE(Tap("PopupCanvas/LongTextPopup/Button0"));
  Settle(0.6);
  EXPECT_EQ(confirmed, 2);

  auto sent = events();
  ASSERT_EQ(sent.size(), 1u);
  std::map<std::string, std::string> p;
  for (const auto& pair : sent[0]["parameters"]) p[pair[0].get<std::string>()] = pair[1].get<std::string>();
  EXPECT_EQ(p["marker_type"], "marker_condition");
  EXPECT_EQ(p.count("marker_code"), 1u);
  EXPECT_EQ(p["marker_code"], "");
  EXPECT_EQ(p["content_code"], "RW-0001");
  EXPECT_EQ(p["stamp_rally_data"], "CAMP1");
  EXPECT_EQ(p["client_id"], "7");
  EXPECT_EQ(p["time"], "0001-01-01 00");  // no server time known yet: the smallest date

  // Second time: no message, no event, the continuation still runs.
  EXPECT_FALSE(s->IsFirstComplete("CAMP1", [&] { ++confirmed; }));
  EXPECT_EQ(confirmed, 3);
  EXPECT_FALSE(popups->IsShown());
  EXPECT_EQ(events().size(), 1u);

  // A new stamp makes the campaign incomplete again; completing it again is not
  // announced a second time.
  std::string more = kServerClients;
  more.replace(more.find(R"({"Code": "S4"})"), 14, R"({"Code": "S4"}, {"Code": "S5"})");
  s->UpdateStampRally(DecodeClients(more));
  EXPECT_FALSE(s->IsAllStampScanned("CAMP1"));
  ASSERT_TRUE(s->MarkStamp("CAMP1", "S5"));
  EXPECT_FALSE(s->IsFirstComplete("CAMP1", [&] { ++confirmed; }));
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(StampManagerTest, DamagedFileIsKeptAsideAndAFreshOneWritten) {
  const std::string good = fs::exists(kFixture) ? Slurp(kFixture) : std::string(200, '\x01');
  const std::string damaged = good.substr(0, good.size() / 2);
  Put(file, damaged);
  auto* s = Make();
  EXPECT_EQ(s->GetAllCampaignData(), nullptr);
  EXPECT_TRUE(Debug::Contains("Stamp rally file is damaged", LogLevel::Error));
  const fs::path aside = file.string() + ".bad";
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(Slurp(aside), damaged);
  EXPECT_FALSE(fs::exists(file));
  s->UpdateStampRally(DecodeClients(kServerClients));
  ASSERT_TRUE(DecodeStampRally(Slurp(file)).value_or(nullptr));
  EXPECT_FALSE(s->GetStampData("CAMP1", "S1")->IsScanned);  // progress starts empty
  EXPECT_EQ(Slurp(aside), damaged);
  // A second damaged file does not replace the first one kept aside.
  Put(file, "garbage");
  EXPECT_EQ(s->LoadCampaign(), nullptr);
  EXPECT_EQ(Slurp(aside), damaged);
  EXPECT_EQ(Slurp(file.string() + ".bad.1"), "garbage");
}

TEST_F(StampManagerTest, AnotherDevicesFileIsIgnoredAndOverwritten) {
  NeedFixture();
  if (IsSkipped()) return;
  engine->services().app.deviceUniqueIdentifier = "device-B";
  const std::string before = Slurp(file);
  auto* s = Make();
  EXPECT_EQ(s->GetCampaignData("CAMP1"), nullptr);
  EXPECT_EQ(Slurp(file), before);  // not damaged: left where it is
  EXPECT_FALSE(fs::exists(file.string() + ".bad"));
  s->UpdateStampRally(DecodeClients(kServerClients));
  EXPECT_FALSE(s->GetStampData("CAMP1", "S1")->IsScanned);
  auto stored = DecodeStampRally(Slurp(file)).value_or(nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->DeviceId, "device-B");
}

}  // namespace
}  // namespace arstage::test
