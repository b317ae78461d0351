// The history store as the screens use it: against the reference server's lists, with
// real cache files in the app's data directory and the real history file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/PlayerPrefs.h"
#include "engine/services/AtomicFile.h"
#include "library/FileTime.h"
#include "library/LibraryFixture.h"
#include "server/MarkerEntity.h"
#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"
#include "server/client/APIString.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/startup/DevelopmentCanvas.h"

using namespace arstage;
using arstage::test::LibraryFixture;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Tests record items in the running app's history store and check three things together: the
// entries in memory, the cache files on disk and the saved MetaData.txt. A test usually fetches a
// list from the reference server, records an item from it, writes small files at the entry's
// paths, then deletes, reconciles, resets or relaunches. The store hands out shared entries, so a
// pointer taken before a delete or a reconcile shows the result afterwards. Tests that write
// MetaData.txt by hand shut the engine down first and launch again, because the file is read at
// launch.
constexpr const char* MARKER = MarkerType::MARKER;
constexpr const char* MARKERLESS = MarkerType::MARKERLESS;

// The save flag decides what IsHistoryShouldDelete answers for an entry: with it on the answer is
// false, with it off true. MB is the marker that has it off.
Json Content(const std::string& code, const std::string& file, bool saveFlag = true) {
  return {{"ContentCode", code}, {"Type", "video"}, {"Content", file}, {"Info", {{"SaveFlag", saveFlag}}}};
}

// The cached thumbnail is named by the marker code, not by this server path, so all markers can
// name the same t.png and still get separate cached files.
Json Marker(const std::string& code, Json contents, Json interactive = nullptr, bool thumbnail = true) {
  Json m = {{"Code", code}, {"target_name", "img_" + code},      {"Name", "Marker " + code}, {"Width", 100},
            {"Height", 50}, {"ContentData", std::move(contents)}};
  if (thumbnail) m["Thumbnail"] = "thumbs/t.png";
  // Null leaves the key out altogether, so such an item has no interactive part at all rather than
  // an empty one.
  if (!interactive.is_null()) m["InteractiveData"] = std::move(interactive);
  return m;
}

struct Variant {
  bool withMB = true;  // the item MB is listed
  bool withX2 = true;  // MX still offers its second content
};

// Two clients with marker sets, items of every shape the history meets, and markerless
// items whose availability ended, ends later and has no end.
std::string HistoryManifest(Variant v = {}) {
  Json client1 = Json::array();
  client1.push_back(Marker("MA", {Content("CA", "media/a.mp4")},
                           Json::array({{{"ContentCode", "CIA"}, {"Type", "text"}, {"Content", "media/c.txt"}}})));
  if (v.withMB) client1.push_back(Marker("MB", {Content("CB", "media/b.mp4", false)}));
  // Both markers carry content CS and interactive content CIS. Cached content is named by the
  // content code, so the two entries point at one file, while their thumbnails, named by marker
  // code, stay apart.
  for (const char* shared : {"SA", "SB"})
    client1.push_back(Marker(shared, {Content("CS", "media/a.mp4")},
                             Json::array({{{"ContentCode", "CIS"}, {"Type", "text"}, {"Content", "media/c.txt"}}})));
  // A link has no file to download, and this marker has no thumbnail either, so its entry ends up
  // with empty paths.
  client1.push_back(Marker(
      "MU", Json::array({{{"ContentCode", "CU"}, {"Type", "url"}, {"Url", "https://example.org/"}}}), nullptr, false));
  Json mx = Json::array({Content("X1", "media/a.mp4")});
  if (v.withX2) mx.push_back(Content("X2", "media/c.txt"));
  client1.push_back(Marker("MX", mx));
  Json pv = Marker("PV", {Content("CPV", "media/c.txt")});
  // This flag keeps PV out of the marker list; a test gets it through the preview request instead.
  pv["PreviewOnly"] = true;
  client1.push_back(pv);

  Json markerless = Json::array();
  auto item = [&](const std::string& code, Json end) {
    Json l = {{"Code", code},
              {"Name", "Item " + code},
              {"Thumbnail", "thumbs/t.png"},
              {"ContentData", {Content("C" + code, "media/b.mp4")}}};
    if (!end.is_null()) l["Usage"] = {{"End", end}};
    markerless.push_back(l);
  };
  // The fixture's server time is 2024-05-10 12:00:00, so L1 ended nine days before the first list
  // arrives, while L2 runs until the end of the year. L3 carries the all-zero date text, which
  // must be read as having no end.
  item("L1", "2024-05-01 00:00:00");
  item("L2", "2024-12-31 00:00:00");
  item("L3", "0000-00-00 00:00:00");

  Json manifest = {{"Clients",
                    {{{"ClientId", 1}, {"MarkerSet", "sets/c1.set"}, {"Markers", client1}},
                     {{"ClientId", 2},
                      {"MarkerSet", "sets/c2.set"},
                      {"Markers", {Marker("M2A", {Content("C2A", "media/a.mp4")})}},
                      {"MarkerlessData", markerless}}}}};
  return manifest.dump();
}

class HistoryTest : public LibraryFixture {
 protected:
  // SetUp asks for the manifest after the object is built, so the virtual call reaches this
  // override, or the one in a class derived from it.
  std::string Manifest() const override { return HistoryManifest(); }

  // The marker-set file that holds a marker, as the marker screen names it.
  static std::string MarkerPathOf(const ContentEntity& list, const std::string& code) {
    // The list arrives as its base type, and only a marker list knows marker sets. Another kind of
    // list, or an unknown code, gives an empty path.
    const auto* markers = dynamic_cast<const MarkerEntity*>(&list);
    if (!markers) return {};
    const MarkerDataInfo* set = markers->MarkerCodes.Find(code);
    if (!set) return {};
    // The file is named by the client's id, so all markers of one client share it: MA and SA both
    // name client/marker/1.set.
    return Request::GetPath(std::to_string(set->ClientId), set->LinkType, set->LinkFormat, set->Extension).value_or("");
  }

  // Records the item's content number `which` as the marker screen does after a draw.
  std::shared_ptr<History> Play(const std::shared_ptr<ContentEntity>& list, const std::string& type,
                                const std::string& code, size_t which = 0,
                                DateTime date = DateTime{2024, 5, 10, 12, 0, 0}) {
    EXPECT_TRUE(list && list->ContainsKey(code)) << code;
    // The expectation above only records a failure. This return keeps a missing item from being
    // looked up, and the caller gets null.
    if (!list || !list->ContainsKey(code)) return nullptr;
    const auto& item = (*list)[code];
    // Markerless items belong to no marker set, so their marker path is empty.
    const std::string markerPath = type == std::string(MARKER) ? MarkerPathOf(*list, code) : std::string();
    Manager().UpdateHistory(type, date, markerPath, item, (*item->ContentData)[which], false);
    return Manager().GetHistory(type, code);
  }

  // The entry's files as the cache would hold them after a play.
  static void CacheFilesOf(const History& h) {
    // An empty path means the item has no such file. Touch fails the test on an empty path, so
    // each one is checked first.
    if (!h.thumbnailPath.empty()) Touch(h.thumbnailPath);
    if (!h.contentPath.empty()) Touch(h.contentPath);
    if (!h.markerPath.empty()) Touch(h.markerPath);
  }
  static std::string InteractivePath(const std::string& contentCode) {
    // The extension is fixed, so this fits only interactive contents whose file is a .txt, as with
    // CIA, CIS and CI01.
    return Request::GetPath(contentCode, std::string(MARKER), std::string("content"), std::string("txt")).value_or("");
  }

  // Decoding builds new entries that share nothing with the store. Compare them by code or by
  // their encoded text, not by pointer.
  Histories FileOnDisk() {
    std::string text;
    EXPECT_TRUE(ReadWholeFile((dataDir / "MetaData.txt").string(), text));
    Histories h;
    std::string error;
    EXPECT_TRUE(DecodeHistories(text, h, &error)) << error;
    return h;
  }
  static std::shared_ptr<History> FindIn(const std::vector<std::shared_ptr<History>>& list, const std::string& code) {
    for (const auto& h : list)
      if (h->code == code) return h;
    return nullptr;
  }
  // Keeps the order of the list, so a test can check the order along with the members.
  static std::vector<std::string> Codes(const std::vector<std::shared_ptr<History>>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(h->code);
    return out;
  }
};

TEST_F(HistoryTest, RecordingFillsTheEntryFromTheServerAndSavesIt) {
  auto list = Fetch(MARKER);
  auto h = Play(list, MARKER, "MA");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name.value_or(""), "Marker MA");
  EXPECT_EQ(h->imageCode.value_or(""), "img_MA");
  EXPECT_EQ(h->markerWidth, 100);
  EXPECT_EQ(h->markerHeight, 50);
  EXPECT_EQ(h->markerPath, (dataDir / "client/marker/1.set").string());
  EXPECT_EQ(h->thumbnailPath, (dataDir / "marker_condition/thumbnail/MA.png").string());
  EXPECT_EQ(h->contentPath, (dataDir / "content/CA.mp4").string());
  EXPECT_EQ(h->contentData->ContentCode.value_or(""), "CA");
  ASSERT_TRUE(h->interactiveData);
  EXPECT_EQ((*h->interactiveData)[0]->ContentCode.value_or(""), "CIA");
  // A new entry is dated by the server's clock, not the date handed in.
  EXPECT_EQ(FileTime::ToLocal(h->createDate), (DateTime{2024, 5, 10, 12, 0, 0}));
  EXPECT_GT(h->lastScanDate, FileTime::FromLocal(DateTime{2020, 1, 1}));
  // MA has no usage period, which is stored as zero.
  EXPECT_EQ(h->expiredDate, 0);
  EXPECT_FALSE(h->isDeleted || h->isPreview || h->isStamp);
  // The lookup goes from the image's target name back to the marker code.
  EXPECT_EQ(Manager().GetExistImageCode("img_MA").value_or(""), "MA");

  // The file holds it with the server's record keys inside.
  auto onDisk = FileOnDisk();
  ASSERT_EQ(onDisk.markers.size(), 1u);
  // The decoded entry is another object than h, so both sides are encoded again and compared as
  // text. The second, empty list is the markerless one.
  EXPECT_EQ(EncodeHistories(onDisk), EncodeHistories(Histories{{h}, {}}));
  std::string text;
  ASSERT_TRUE(ReadWholeFile((dataDir / "MetaData.txt").string(), text));
  EXPECT_NE(text.find("\"ContentCode\""), std::string::npos);
  EXPECT_NE(text.find("\"isDeleted\""), std::string::npos);

  // A content whose file was never fetched has no cached path yet.
  EXPECT_FALSE(Manager().GetHistoryFilePath(MARKER, "MA"));
  // Until now the entry had a path but no file behind it; creating the file is enough for the
  // store to hand the path out.
  Touch(h->contentPath);
  EXPECT_EQ(Manager().GetHistoryFilePath(MARKER, "MA").value_or(""), h->contentPath);
  EXPECT_FALSE(Manager().IsHistoryShouldDelete(MARKER, "MA"));  // SaveFlag on
  Play(list, MARKER, "MB");
  EXPECT_TRUE(Manager().IsHistoryShouldDelete(MARKER, "MB"));
  EXPECT_FALSE(Manager().IsHistoryShouldDelete(MARKER, "nothing"));
}

TEST_F(HistoryTest, TwoLiveEntriesShareOneContentFile) {
  auto list = Fetch(MARKER);
  auto a = Play(list, MARKER, "SA");
  auto b = Play(list, MARKER, "SB");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->contentPath, b->contentPath);
  CacheFilesOf(*a);
  CacheFilesOf(*b);
  const std::string interactive = InteractivePath("CIS");
  Touch(interactive);

  // Of SA's four files only the thumbnail and the marker set may go. The content and the
  // interactive file are still named by SB, which is live.
  Manager().DeleteAll(MARKER, "SA");
  EXPECT_TRUE(a->isDeleted);
  EXPECT_FALSE(Exists(a->thumbnailPath));
  EXPECT_TRUE(Exists(b->thumbnailPath));
  EXPECT_TRUE(Exists(a->contentPath)) << "SB still plays this file";
  EXPECT_TRUE(Exists(interactive)) << "SB's sequence still uses it";
  EXPECT_FALSE(Exists(a->markerPath));  // the marker set is fetched again when needed

  // A deleted entry holds no file: the last live user takes the files with it.
  Manager().DeleteAll(MARKER, "SB");
  // SA still names this file, but it is deleted and no longer counts as a user.
  EXPECT_FALSE(Exists(b->contentPath));
  EXPECT_FALSE(Exists(interactive));
  EXPECT_EQ(Manager().GetAvailableHistories(MARKER, false).size(), 0u);
  // Both stay in the store and the file.
  EXPECT_TRUE(Manager().IsHistoryExist(MARKER, "SA"));
  auto onDisk = FileOnDisk();
  ASSERT_EQ(onDisk.markers.size(), 2u);
  EXPECT_TRUE(onDisk.markers[0]->isDeleted && onDisk.markers[1]->isDeleted);
}

TEST_F(HistoryTest, ReconcileFollowsTheServerList) {
  auto list = Fetch(MARKER);
  // For MX the second content, X2, is recorded, because that is the one the server withdraws
  // below.
  for (const char* code : {"MA", "MB", "MX"}) Play(list, MARKER, code, std::string(code) == "MX" ? 1 : 0);
  // A preview code met this run.
  std::shared_ptr<ContentEntity> preview;
  // The list does not carry PV, so it has to be asked for by its code.
  Request::GetPreviewMarker(
      "PV", MARKER, [&](const std::shared_ptr<ContentEntity>& p) { preview = p; }, nullptr);
  ASSERT_TRUE(engine->RunUntil([&] { return preview != nullptr; }, 10));
  auto pv = Play(preview, MARKER, "PV");
  ASSERT_TRUE(pv);
  EXPECT_TRUE(pv->isPreview);
  for (const char* code : {"MA", "MB", "MX", "PV"}) CacheFilesOf(*Manager().GetHistory(MARKER, code));
  // Taken before the reconcile, which marks and changes these same objects.
  const auto mb = Manager().GetHistory(MARKER, "MB");
  const auto mx = Manager().GetHistory(MARKER, "MX");
  ASSERT_EQ(mx->contentData->ContentCode.value_or(""), "X2");

  // MB leaves the server, and MX no longer offers the content it holds.
  ChangeContent(HistoryManifest({.withMB = false, .withX2 = false}));
  // The list as the server sends it (the app's own list also carries this run's previews).
  bool done = false;
  std::string body;
  // The reply is decoded by hand instead of through Fetch, whose list would also contain PV and so
  // could not show that a preview missing from the list survives.
  Request::SendRequest(
      APIString::GET_MARKER_ALL(),
      [&](const std::string& b) {
        body = b;
        done = true;
      },
      [&](WebExceptionStatus, const std::string&) { done = true; }, std::nullopt);
  ASSERT_TRUE(engine->RunUntil([&] { return done; }, 10));
  auto reply = ServerJson::Decode<JSONContent>(body);
  ASSERT_TRUE(reply) << reply.error().message();
  auto fresh = MarkerEntity::Build(reply.value()).value_or(nullptr);
  ASSERT_TRUE(fresh);
  // If PV were on this list, its survival below would prove nothing.
  ASSERT_FALSE(fresh->ContainsKey("PV"));
  // One call meets four cases: MA is still offered, MB is gone, MX is listed without its recorded
  // content, and PV is a preview that is not listed.
  Manager().UpdateHistories(MARKER, fresh);

  EXPECT_TRUE(mb->isDeleted);
  EXPECT_FALSE(Exists(mb->thumbnailPath));
  EXPECT_FALSE(Exists(mb->contentPath));
  EXPECT_FALSE(pv->isDeleted) << "a preview item is not on the list and stays";
  EXPECT_TRUE(Exists(pv->contentPath));
  // The pick that is no longer offered loses its file and stays the pick.
  EXPECT_FALSE(mx->isDeleted);
  EXPECT_EQ(mx->contentData->ContentCode.value_or(""), "X2");
  EXPECT_FALSE(Exists(mx->contentPath));
  // Everything else of a listed entry is the server's again.
  EXPECT_EQ(Manager().GetHistory(MARKER, "MA")->name.value_or(""), "Marker MA");
  // MB is left out because it is deleted. The others come in the order they were recorded.
  EXPECT_THAT(Codes(Manager().GetAvailableHistories(MARKER, false)), ::testing::ElementsAre("MA", "MX", "PV"));

  // Previews live in memory only.
  auto onDisk = FileOnDisk();
  // The file differs from the live list in both directions: it keeps the deleted MB and leaves out
  // the preview PV.
  EXPECT_THAT(Codes(onDisk.markers), ::testing::ElementsAre("MA", "MB", "MX"));
  EXPECT_TRUE(FindIn(onDisk.markers, "MB")->isDeleted);

  // A null list (no network) changes nothing.
  Manager().UpdateHistories(MARKER, nullptr);
  EXPECT_FALSE(Manager().GetHistory(MARKER, "MA")->isDeleted);
}

TEST_F(HistoryTest, AnItemWhoseAvailabilityEndedKeepsItsPlaceButNotItsFile) {
  auto list = Fetch(MARKERLESS);
  for (const char* code : {"L1", "L2", "L3"}) CacheFilesOf(*Play(list, MARKERLESS, code));
  auto l1 = Manager().GetHistory(MARKERLESS, "L1");
  EXPECT_EQ(FileTime::ToLocal(l1->expiredDate), (DateTime{2024, 5, 1}));
  EXPECT_EQ(Manager().GetHistory(MARKERLESS, "L3")->expiredDate, 0) << "the no-date text is no end";
  EXPECT_TRUE(l1->markerPath.empty());

  // Being on the list does not save L1's content: its end, 2024-05-01, lies before the server's
  // time. The entry and its thumbnail stay, so it can still be shown and downloaded again.
  Manager().UpdateHistories(MARKERLESS, Fetch(MARKERLESS));
  EXPECT_FALSE(Exists(l1->contentPath));
  EXPECT_TRUE(Exists(l1->thumbnailPath));
  EXPECT_FALSE(Manager().GetHistoryFilePath(MARKERLESS, "L1")) << "must be downloaded again";
  EXPECT_TRUE(Manager().GetHistoryFilePath(MARKERLESS, "L2"));
  EXPECT_TRUE(Manager().GetHistoryFilePath(MARKERLESS, "L3"));
  EXPECT_THAT(Codes(Manager().GetAvailableHistories(MARKERLESS, false)), ::testing::ElementsAre("L1", "L2", "L3"));

  // The server's clock passes the second end too.
  SetServerTime("2025-01-01 00:00:00");
  // The new time alone removes nothing; the end dates are compared during a reconcile. L2 ended on
  // 2024-12-31, one day before the new time, and L3 never ends.
  Manager().UpdateHistories(MARKERLESS, Fetch(MARKERLESS));
  EXPECT_FALSE(Manager().GetHistoryFilePath(MARKERLESS, "L2"));
  EXPECT_TRUE(Manager().GetHistoryFilePath(MARKERLESS, "L3"));
}

TEST_F(HistoryTest, UpdatingADeletedEntryRevivesItWithItsPaths) {
  auto list = Fetch(MARKER);
  auto h = Play(list, MARKER, "MA");
  CacheFilesOf(*h);
  // A copy by value, since h itself is changed by the delete and the update that follow.
  const History before = *h;
  Manager().DeleteAll(MARKER, "MA");
  ASSERT_TRUE(h->isDeleted);
  EXPECT_FALSE(Exists(h->contentPath));

  const DateTime later{2024, 5, 11, 9, 30, 0};
  // Called directly instead of through Play, so that the marker path can be empty. The entry must
  // keep the path it had rather than take over the empty one.
  Manager().UpdateHistory(MARKER, later, "", (*list)["MA"], (*(*list)["MA"]->ContentData)[0], false);
  auto again = Manager().GetHistory(MARKER, "MA");
  EXPECT_EQ(again, h) << "the same entry comes back";
  EXPECT_FALSE(h->isDeleted);
  EXPECT_EQ(h->markerPath, before.markerPath) << "an update never moves the paths";
  EXPECT_EQ(h->thumbnailPath, before.thumbnailPath);
  EXPECT_EQ(h->contentPath, before.contentPath);
  // An entry that exists already takes the date handed in, unlike a new one, even when it was
  // deleted in between.
  EXPECT_EQ(FileTime::ToLocal(h->createDate), later);
  // Both scans may fall on the same instant, so equal times are accepted.
  EXPECT_GE(h->lastScanDate, before.lastScanDate);
  EXPECT_EQ(Manager().GetAvailableHistories(MARKER, false).size(), 1u);
  EXPECT_FALSE(FileOnDisk().markers[0]->isDeleted);
}

TEST_F(HistoryTest, ANewPickTakesItsOwnContentPath) {
  auto list = Fetch(MARKER);
  auto h = Play(list, MARKER, "MX", 0);
  // Copied now, because the next play changes h->contentPath in place.
  const std::string first = h->contentPath;
  Touch(first);
  // The entry stays the same object; only its pick and content path change, from X1 with .mp4 to
  // X2 with .txt.
  Play(list, MARKER, "MX", 1);
  EXPECT_EQ(h->contentData->ContentCode.value_or(""), "X2");
  EXPECT_EQ(h->contentPath, (dataDir / "content/X2.txt").string());
  Touch(h->contentPath);
  // Deleting the entry's content takes the file of the pick it holds.
  Manager().DeleteContent(MARKER, "MX");
  EXPECT_FALSE(Exists(h->contentPath));
  // Only the current pick's file is removed. The one recorded earlier stays in the cache.
  EXPECT_TRUE(Exists(first));
}

TEST_F(HistoryTest, ALinkContentWithoutListImageHasNoPaths) {
  auto list = Fetch(MARKER);
  auto h = Play(list, MARKER, "MU");
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->thumbnailPath.empty());
  EXPECT_TRUE(h->contentPath.empty());
  // Messages from launch and recording are dropped, so the checks below see only what the
  // following calls log.
  Debug::Clear();
  // An empty path is refused and logged, although the entry exists.
  EXPECT_FALSE(Manager().GetHistoryFilePath(MARKER, "MU"));
  EXPECT_TRUE(Debug::Contains("Path does not exist"));
  EXPECT_FALSE(Manager().GetHistoryFilePath(MARKER, "unknown"));
  Manager().DeleteAll(MARKER, "MU");
  EXPECT_TRUE(h->isDeleted);
  // Deleting an entry that has no content file is an ordinary case and must not be reported as a
  // missing path.
  EXPECT_FALSE(Debug::Contains("Content path does not exist"));
  // The server still offers the link content: the reconcile finds it without a file id.
  Manager().UpdateHistory(MARKER, DateTime{2024, 5, 10}, "", (*list)["MU"], (*(*list)["MU"]->ContentData)[0], false);
  // The marker set is the only file this entry names, so it shows whether the reconcile wrongly
  // took CU as withdrawn and deleted files for it.
  Touch(h->markerPath.empty() ? (dataDir / "client/marker/1.set").string() : h->markerPath);
  Manager().UpdateHistories(MARKER, Fetch(MARKER));
  EXPECT_EQ(h->contentData->ContentCode.value_or(""), "CU");
  EXPECT_TRUE(Exists((dataDir / "client/marker/1.set").string())) << "nothing to delete for an offered link content";
}

class HistoryLimitTest : public HistoryTest {
 protected:
  std::string Manifest() const override {
    Json markers = Json::array();
    // Runs to 30 inclusive, giving 31 markers, M00 to M30: one more than the 30 live entries the
    // store keeps.
    for (int i = 0; i <= 30; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "M%02d", i);
      Json interactive = nullptr;
      // Only M01, the entry that will be pushed out first, has interactive content, so the test
      // can see that this file goes too.
      if (i == 1) interactive = Json::array({{{"ContentCode", "CI01"}, {"Type", "text"}, {"Content", "media/c.txt"}}});
      // Skipping the first letter turns M07 into content code C07. Each marker thus has its own
      // content file, and removing one entry's file cannot touch another's.
      markers.push_back(Marker(code, {Content(std::string("C") + (code + 1), "media/a.mp4")}, interactive));
    }
    return Json{{"Clients", {{{"ClientId", 1}, {"MarkerSet", "sets/c1.set"}, {"Markers", markers}}}}}.dump();
  }
};

TEST_F(HistoryLimitTest, TheThirtyFirstLiveEntryRemovesTheOldest) {
  auto list = Fetch(MARKER);
  char code[8];
  // M00 to M29 fill the store exactly to its limit, so nothing is removed yet.
  for (int i = 0; i < 30; ++i) {
    std::snprintf(code, sizeof code, "M%02d", i);
    Play(list, MARKER, code);
  }
  // Every entry was made at the same server time; M00 is played again an hour later.
  Play(list, MARKER, "M00", 0, DateTime{2024, 5, 10, 13, 0, 0});
  auto m01 = Manager().GetHistory(MARKER, "M01");
  CacheFilesOf(*m01);
  Touch(InteractivePath("CI01"));
  auto m02 = Manager().GetHistory(MARKER, "M02");
  Touch(m02->contentPath);
  EXPECT_EQ(Manager().GetAvailableHistories(MARKER, false).size(), 30u);

  // The 31st live entry. M01 to M29 all stand at 12:00, so the first of them in the store goes.
  Play(list, MARKER, "M30");
  auto live = Manager().GetAvailableHistories(MARKER, false);
  EXPECT_EQ(live.size(), 30u);
  // The oldest, first in store order among equals: M01 (M00 is newer now).
  EXPECT_TRUE(m01->isDeleted);
  EXPECT_FALSE(Manager().GetHistory(MARKER, "M00")->isDeleted);
  EXPECT_FALSE(Exists(m01->thumbnailPath));
  EXPECT_FALSE(Exists(m01->contentPath));
  EXPECT_FALSE(Exists(InteractivePath("CI01")));
  // The marker set goes as well, although the live entries name the same file.
  EXPECT_FALSE(Exists(m01->markerPath));
  EXPECT_TRUE(Exists(m02->contentPath));
  auto onDisk = FileOnDisk();
  // 30 live entries plus the deleted M01: the limit counts live entries, not stored ones.
  EXPECT_EQ(onDisk.markers.size(), 31u);
  ASSERT_TRUE(FindIn(onDisk.markers, "M01"));
  EXPECT_TRUE(FindIn(onDisk.markers, "M01")->isDeleted);

  // Recording M01 again revives it, and the next oldest makes room.
  Play(list, MARKER, "M01", 0, DateTime{2024, 5, 10, 14, 0, 0});
  EXPECT_FALSE(m01->isDeleted);
  EXPECT_TRUE(Manager().GetHistory(MARKER, "M02")->isDeleted);
  EXPECT_EQ(Manager().GetAvailableHistories(MARKER, false).size(), 30u);
}

TEST_F(HistoryTest, ARestartRestoresEntriesAndTheClientList) {
  auto markers = Fetch(MARKER);
  Play(markers, MARKER, "MA");
  Play(markers, MARKER, "M2A");
  Play(markers, MARKER, "MU");
  Play(Fetch(MARKERLESS), MARKERLESS, "L2");
  // Kept as text, because the restart replaces every entry object.
  const std::string before = EncodeHistories(FileOnDisk());
  // The client list is also a preference; without it the history alone brings the
  // clients back.
  PlayerPrefs::DeleteKey(PlayerPrefSetting::CLIENT_ID_LIST);
  // Reads the list again from the preference just deleted, so the ids in memory are gone too.
  Request::InitClientIdList();
  ASSERT_TRUE(Request::ClientIdList().empty());

  Launch();
  // The ids come from the marker paths: MA names 1.set and M2A names 2.set. L2 has no marker path
  // and adds nothing.
  EXPECT_EQ(Request::ClientIdList(), (std::vector<int>{1, 2}));
  Histories now;
  for (const auto& h : Manager().GetAvailableHistories(MARKER, false)) now.markers.push_back(h);
  for (const auto& h : Manager().GetAvailableHistories(MARKERLESS, false)) now.markerlesses.push_back(h);
  EXPECT_EQ(EncodeHistories(now), before);
  EXPECT_EQ(Manager().GetExistImageCode("img_M2A").value_or(""), "M2A");
  // L2 is markerless, so no image leads to it.
  EXPECT_FALSE(Manager().GetExistImageCode("img_L2"));
}

TEST_F(HistoryTest, AHandWrittenFileIsReadAsFarAsItMakesSense) {
  // The app has to be down while its file is replaced; the next launch reads what is written here.
  engine.reset();
  const std::string set7 = (dataDir / "client/marker/7.set").string();
  const std::string odd = (dataDir / "client/marker/abc.set").string();
  // Keys vary in case and order, and one list is null. The first K1 has no name while the second
  // has one, so the name tells which was kept. K2 has null fields and a marker path without a
  // client number. Of the remaining two entries, one has no code and one is null; neither may stop
  // the others from loading.
  Json file = {
      {"MARKERLESSES", nullptr},
      {"Markers",
       {{{"CODE", "K1"}, {"markerpath", set7}, {"ImageCode", "img_k1"}, {"createdate", 132000000000000000LL}},
        {{"isDeleted", true}, {"code", "K2"}, {"name", nullptr}, {"markerPath", odd}, {"contentData", nullptr}},
        {{"name", "no code"}},
        nullptr,
        {{"code", "K1"}, {"name", "a second K1"}}}}};
  ASSERT_TRUE(WriteFileAtomically((dataDir / "MetaData.txt").string(), file.dump()));
  Launch();
  auto k1 = Manager().GetHistory(MARKER, "K1");
  ASSERT_TRUE(k1);
  EXPECT_FALSE(k1->name) << "the first K1 is kept";
  EXPECT_EQ(k1->createDate, 132000000000000000LL);
  EXPECT_FALSE(k1->isDeleted);
  EXPECT_EQ(Manager().GetExistImageCode("img_k1").value_or(""), "K1");
  EXPECT_TRUE(Manager().GetHistory(MARKER, "K2")->isDeleted);
  // K2 was loaded but is marked deleted, so only K1 is available.
  EXPECT_EQ(Manager().GetAvailableHistories(MARKER, false).size(), 1u);
  EXPECT_EQ(Request::ClientIdList(), (std::vector<int>{7}));
  EXPECT_TRUE(Debug::Contains("abc.set is not named by a client id", LogLevel::Warning));
  EXPECT_TRUE(Debug::Contains("has no code", LogLevel::Warning));
  EXPECT_TRUE(Debug::Contains("K1 appears twice", LogLevel::Warning));
}

TEST_F(HistoryTest, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  Play(Fetch(MARKER), MARKER, "MA");
  engine.reset();
  const fs::path file = dataDir / "MetaData.txt";
  // Two kinds of damage: text that breaks off and is no JSON, and valid JSON in which the markers
  // are a number instead of a list.
  for (const std::string& damaged :
       {std::string("{\"markers\": [{\"code\": \"MA\", "), std::string("{\"markers\": 5}")}) {
    ASSERT_TRUE(WriteFileAtomically(file.string(), damaged));
    // Cleared in each round, so the error found below comes from this launch.
    Debug::Clear();
    Launch();
    EXPECT_TRUE(Debug::Contains("History file", LogLevel::Error));
    EXPECT_FALSE(Manager().IsHistoryExist(MARKER, "MA"));
    // Recording works and writes a fresh file.
    Play(Fetch(MARKER), MARKER, "MB");
    EXPECT_EQ(FileOnDisk().markers.size(), 1u);
    // Shut down before the next round writes its damaged text over the file.
    engine.reset();
  }
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(file.string() + ".bad", kept));
  EXPECT_EQ(kept, "{\"markers\": [{\"code\": \"MA\", ");
  // The second damaged file gets a numbered name, so the first one is not overwritten.
  ASSERT_TRUE(ReadWholeFile(file.string() + ".bad.1", kept));
  EXPECT_EQ(kept, "{\"markers\": 5}");
  Launch();
}

TEST_F(HistoryTest, PathsOutsideTheCacheAreNeverDeleted) {
  engine.reset();
  const fs::path outside = root / "outside.txt";
  // Begins with the cache's content folder, but the two steps up lead from data/content to the
  // test's root. A check that compares only the start of the path would accept it.
  const fs::path sneaky = dataDir / "content" / ".." / ".." / "sneaky.txt";
  // Lies inside a cache folder but is a directory with something in it, not a cached file.
  const fs::path folder = dataDir / "content" / "folder";
  Touch(outside.string());
  Touch((root / "sneaky.txt").string());
  fs::create_directories(folder / "inner");
  // Inside the data directory but in none of the cache's folders.
  const fs::path prefs = dataDir / "prefs.json";
  Touch(prefs.string(), "{}");
  const fs::path inCache = dataDir / "content" / "CE3.mp4";
  Touch(inCache.string());
  auto entry = [&](const std::string& code, const fs::path& thumb, const fs::path& contentPath,
                   const fs::path& marker) {
    Json content = {{"ContentCode", "C" + code},
                    {"Content", {{"Link", {{"Id", 9}, {"Type", "marker_condition"}, {"Format", "content"}}}}}};
    return Json{{"code", code},
                {"thumbnailPath", thumb.string()},
                {"contentPath", contentPath.string()},
                {"markerPath", marker.string()},
                {"contentData", content}};
  };
  // E1 names a file outside, the preferences and the path with steps up; E2 names a folder, the
  // history file itself and a relative path. E3 names proper cache paths.
  Json file = {{"markers",
                {entry("E1", outside, prefs, sneaky), entry("E2", folder, dataDir / "MetaData.txt", "relative/9.set"),
                 entry("E3", dataDir / "marker_condition" / "thumbnail" / "E3.png", inCache, "")}}};
  ASSERT_TRUE(WriteFileAtomically((dataDir / "MetaData.txt").string(), file.dump()));
  Launch();
  Touch((dataDir / "marker_condition/thumbnail/E3.png").string());
  Manager().DeleteAll(MARKER, "E1");
  Manager().DeleteAll(MARKER, "E2");
  EXPECT_TRUE(Exists(outside.string()));
  EXPECT_TRUE(Exists((root / "sneaky.txt").string()));
  EXPECT_TRUE(Exists(prefs.string()));
  EXPECT_TRUE(Exists(folder.string()));
  EXPECT_TRUE(Debug::Contains("it is not a cache file of the data directory", LogLevel::Warning));
  // Shows that the refusals above depend on the path: the files of this equally hand-written entry
  // are deleted as usual.
  Manager().DeleteAll(MARKER, "E3");
  EXPECT_FALSE(Exists(inCache.string()));
  EXPECT_FALSE(Exists((dataDir / "marker_condition/thumbnail/E3.png").string()));
  // Deleting marks entries and keeps them, even those whose files were refused.
  EXPECT_EQ(FileOnDisk().markers.size(), 3u);
}

TEST_F(HistoryTest, TheResetDeletesTheDataDirectoryItselfAndStartsAnEmptyStore) {
  auto list = Fetch(MARKER);
  CacheFilesOf(*Play(list, MARKER, "MA"));
  // Neither this file nor the hidden one belongs to the history, yet the reset must take them too.
  arstage::testing::WriteFile(dataDir / "other" / "deep" / "file.bin", "another part's file");
  arstage::testing::WriteFile(dataDir / ".hidden", "x");
  ASSERT_TRUE(Exists((dataDir / "MetaData.txt").string()));
  // Held open across the reset: a directory that was deleted has no name left.
  const int held = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  Manager().Clear();
  struct stat st {};
  ASSERT_EQ(::fstat(held, &st), 0);
  ::close(held);
  // The path exists again after the reset, so looking at it cannot tell a new directory from an
  // emptied one. The held descriptor still refers to the old directory, whose link count is zero
  // only once it was removed.
  EXPECT_EQ(st.st_nlink, 0u) << "the data directory was kept";
  EXPECT_TRUE(fs::is_directory(dataDir));
  EXPECT_TRUE(fs::is_empty(dataDir));
  EXPECT_FALSE(Manager().IsHistoryExist(MARKER, "MA"));
  // The new store saves into the new directory.
  Play(list, MARKER, "MB");
  EXPECT_TRUE(Exists((dataDir / "MetaData.txt").string()));
  Launch();
  EXPECT_THAT(Codes(Manager().GetAvailableHistories(MARKER, false)), ::testing::ElementsAre("MB"));
}

TEST_F(HistoryTest, TheConsoleResetEmptiesTheDataDirectoryAndTheStore) {
  auto list = Fetch(MARKER);
  CacheFilesOf(*Play(list, MARKER, "MA"));
  // Makes sure the client list has something in it, so finding it empty after the reset means
  // something.
  Request::AddClientIdToList(1);
  // Launching must have set this hook before the console clears anything; checking it first makes
  // a missing hook show here and not as a puzzling failure below.
  ASSERT_TRUE(DevelopmentCanvasHooks::OnDataCleared);
  auto* console = GameObject::Create("Console")->AddComponent<DevelopmentCanvas>();
  console->ClearCache();
  // Here the directory only has to exist and be empty; whether it is the same one is not checked.
  EXPECT_TRUE(fs::is_directory(dataDir));
  EXPECT_TRUE(fs::is_empty(dataDir));
  EXPECT_FALSE(Manager().IsHistoryExist(MARKER, "MA"));
  EXPECT_FALSE(Manager().GetExistImageCode("img_MA"));
  EXPECT_TRUE(Request::ClientIdList().empty());
  // The store goes on as on a first launch.
  Play(list, MARKER, "MB");
  Launch();
  EXPECT_THAT(Codes(Manager().GetAvailableHistories(MARKER, false)), ::testing::ElementsAre("MB"));
}

}  // namespace
