// The download manager and its cache against the reference server, with real files.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "engine/Services.h"
#include "engine/services/UserPrompt.h"

#include "ClientFixture.h"
#include "engine/services/Md5.h"
#include "server/MarkerEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "server/client/MigrationManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage::test {
namespace {

// The tests move time in three ways. Run lets frames pass until an outcome arrives, Seconds jumps
// the virtual clock one second per frame, and ServerSaw waits on real time with the virtual clock
// standing still. The stall tests alternate the last two to tell exactly when a timer fires.
class DownloadTest : public MarkerListFixture {
 protected:
  // Runs until the request has an outcome.
  std::shared_ptr<Outcome> Run(const RequestEventArgsPtr& args, double seconds = 20) {
    // Watching after the request was made loses nothing, because outcomes are reported on a later
    // frame and not from inside the call. For a null request Watch gives a record that stays
    // empty, so the wait below runs out and fails.
    auto o = Watch(args);
    // ASSERT cannot be used in a function that returns a value. After a timeout the caller
    // therefore still gets the record, with its counters at zero.
    EXPECT_TRUE(Wait([o] { return o->done(); }, seconds));
    return o;
  }
  // Moves real time on one second per frame: the stall timer's pace without its wait.
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock is moved before the frame runs, so that frame already sees the new second. Steps
      // of one second let a test check 14 seconds and then 15, on either side of the limit.
      Clock().Skip(1.0);
      engine->Tick();
    }
  }
  // Lets the transport work on real time without running frames, so no timer moves.
  bool ServerSaw(size_t downloads) {
    // The deadline uses the real clock, since the virtual one does not move in this loop. A
    // request that never arrives gives false after ten seconds instead of hanging the test.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Downloads() < downloads && std::chrono::steady_clock::now() < until) {
      Request::Transport().Wait(5);
      Request::Transport().Poll();
    }
    return Downloads() >= downloads;
  }
};

// Follows one download from the request fields to the final file, then checks where each other
// kind of file is stored and which lookups give no request at all.
TEST_F(DownloadTest, MissingFileIsDownloadedIntoTheCacheLayout) {
  const size_t before = Downloads();
  auto o = Run(Request::LoadMarker(3, false));
  ASSERT_EQ(o->finished, 1) << o->message;
  EXPECT_EQ(o->path, (Data() / "client" / "marker" / "3.set").string());
  EXPECT_EQ(ReadFile(o->path), ReadFile(content / "sets/c3.set"));
  EXPECT_EQ(Downloads(), before + 1);
  // The download's fields, in the protocol's order.
  auto last = server->Requests().back();
  ASSERT_EQ(last.Path, "content/get_content");
  // The names are compared as a sequence, so swapped fields fail even when each value is right.
  // The indexed checks below rely on the same order.
  std::vector<std::string> names;
  for (auto& [k, v] : last.Fields) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"api_key", "id", "type", "format", "platform"}));
  EXPECT_EQ(last.Fields[1].second, "3");
  EXPECT_EQ(last.Fields[2].second, "client");
  EXPECT_EQ(last.Fields[3].second, "marker");
  EXPECT_TRUE(PartFiles().empty());
  EXPECT_FALSE(Request::Downloading()->HasLoading());

  // The other layouts: stamp-rally sets, content files, list images.
  auto stamp = Run(Request::LoadMarker(3, true));
  EXPECT_EQ(stamp->path, (Data() / "stamp_rally" / "marker" / "3.set").string());
  // The cached file is named after the content code C3, not the marker code M3, and takes its
  // extension from media/small.bin. The list image further down is the other way round: it is
  // named after the marker code.
  auto file = Run(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false));
  EXPECT_EQ(file->path, (Data() / "content" / "C3.bin").string());
  EXPECT_TRUE(Debug::Contains("no null :  code :C3", LogLevel::Log));
  EXPECT_TRUE(Debug::Contains("interactive null", LogLevel::Log));
  auto thumb = Run(Request::LoadThumbnail(MarkerType::MARKER, "M3"));
  EXPECT_EQ(thumb->path, (Data() / "marker_condition" / "thumbnail" / "M3.png").string());
  EXPECT_EQ(Md5OfBytes(ReadFile(thumb->path)), *markers->GetThumbnail("M3")->Checksum);
  // No marker set for that client, no list image for that code, no list of that kind.
  EXPECT_EQ(Request::LoadMarker(7, false), nullptr);
  // M5 has no Thumbnail entry in the fixture's manifest.
  EXPECT_EQ(Request::LoadThumbnail(MarkerType::MARKER, "M5"), nullptr);
  // L7 does have a list image, but the fixture has fetched only the marker list, so there is no
  // markerless list to find it in.
  EXPECT_EQ(Request::LoadThumbnail(MarkerType::MARKERLESS, "L7"), nullptr);
}

TEST_F(DownloadTest, CurrentCachedFileIsNotDownloadedAgain) {
  ASSERT_EQ(Run(Request::LoadMarker(5, false))->finished, 1);
  const size_t before = Downloads();
  auto args = Request::LoadMarker(5, false);
  auto o = Watch(args);
  EXPECT_EQ(o->finished, 0);  // never from inside the call
  // The key is registered while the cached copy is being checked, although no transfer will
  // follow. It is given up once the outcome is reported.
  EXPECT_TRUE(Request::Downloading()->IsLoading("marker", "5"));
  ASSERT_TRUE(Wait([o] { return o->done(); }));
  EXPECT_EQ(o->finished, 1);
  EXPECT_EQ(Downloads(), before);
  EXPECT_FALSE(Request::Downloading()->IsLoading("marker", "5"));
  // The checksum is compared without regard to case.
  auto upper = *markers->MarkerClients.At(5).Checksum;
  // The cast matters: toupper is undefined for negative values, which a plain char can hold.
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // GetPath takes the extension last, while CheckSum below takes it right after the name. The
  // arguments here are all strings, so a swapped pair would compile.
  auto path = Request::GetPath(std::string("5"), std::string("client"), std::string("marker"), std::string("set"));
  // The size 22 is the length of the text "marker set of client 5", which the fixture writes as
  // this set.
  auto same = Run(Request::CheckSum("5", std::string("5"), std::string("set"), 5, std::string("client"),
                                    std::string("marker"), upper, 22, false, 15, 3));
  EXPECT_EQ(same->finished, 1);
  EXPECT_EQ(Downloads(), before);
  EXPECT_EQ(same->path, *path);
}

TEST_F(DownloadTest, ChangedFileIsDownloadedAgainWithoutAQuestion) {
  ASSERT_EQ(Run(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false))->finished, 1);
  const std::string path = (Data() / "content" / "C3.bin").string();
  const std::string old = ReadFile(path);
  ASSERT_TRUE(server->SetFault("file:media/small.bin", "changed"));
  // The new checksum reaches the app only with a new list. With the old list the cached file would
  // still match and nothing would be downloaded.
  auto answer = GetList(MarkerType::MARKER);
  ASSERT_TRUE(answer.updated);
  // ContentOf reads through this pointer, so the request below and the final checksum comparison
  // both use the changed entry.
  markers = std::dynamic_pointer_cast<MarkerEntity>(answer.list);
  const size_t before = Downloads();
  auto o = Run(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false));
  ASSERT_EQ(o->finished, 1) << o->message;
  EXPECT_EQ(Downloads(), before + 1);
  const std::string now = ReadFile(path);
  EXPECT_NE(now, old);
  EXPECT_EQ(Md5OfBytes(now), *ContentOf("M3")->Content->Checksum);
}

TEST_F(DownloadTest, UnreadableOrUncheckableCachedFileCountsAsChanged) {
  // A cached file that cannot be read (reading the process's own memory at offset 0
  // fails for every user, root included).
  fs::create_directories(Data() / "client" / "marker");
  // The link makes the cached file exist while reading it fails, which is a different case from a
  // missing file. The request must then fall back to a download.
  fs::create_symlink("/proc/self/mem", Data() / "client" / "marker" / "3.set");
  const size_t before = Downloads();
  auto o = Run(Request::LoadMarker(3, false));
  ASSERT_EQ(o->finished, 1) << o->message;
  EXPECT_EQ(Downloads(), before + 1);
  EXPECT_TRUE(Debug::Contains("Cached file cannot be read", LogLevel::Warning));
  // The download has to replace the link itself. Writing through it would leave the link in place
  // and send the bytes to its target.
  EXPECT_FALSE(fs::is_symlink(Data() / "client" / "marker" / "3.set"));
  EXPECT_EQ(ReadFile(Data() / "client" / "marker" / "3.set"), ReadFile(content / "sets/c3.set"));

  // A request without a server checksum for a file that is there.
  const auto& set = markers->MarkerClients.At(3);
  // Without a checksum the cached copy cannot be shown to be current, so it is fetched again even
  // though its bytes are right. That is the second download counted from the start of the test.
  auto again = Run(Request::CheckSum("3", std::string("3"), set.Extension, 3, set.LinkType, set.LinkFormat,
                                     std::nullopt, set.Bytes, false, 15, 3));
  EXPECT_EQ(again->finished, 1);
  EXPECT_EQ(Downloads(), before + 2);
  EXPECT_TRUE(Debug::Contains("No server checksum for", LogLevel::Warning));
}

// One first transfer and three restarts make four requests. Each gets 15 seconds without progress,
// so the error comes after 60 virtual seconds.
TEST_F(DownloadTest, StalledListImageRestartsThreeTimesThenTimesOut) {
  ASSERT_TRUE(server->SetFault("file:thumbs/t3.png", "stall:0"));
  const size_t before = Downloads();
  auto o = Watch(Request::LoadThumbnail(MarkerType::MARKER, "M3"));
  engine->Tick();  // the missing file is decided on the next frame: the transfer starts
  for (int restart = 1; restart <= 3; ++restart) {
    // The clock may move only once the server has this attempt's request. Otherwise part of the 15
    // seconds would pass before the attempt had got that far.
    ASSERT_TRUE(ServerSaw(before + size_t(restart))) << restart;
    Seconds(14);
    // Before the last second of the first round the count is 0, and after it 1. In the third round
    // it goes from 2 to 3.
    EXPECT_EQ(Debug::Count("re-download"), size_t(restart - 1)) << "restarted before its 15 seconds";
    Seconds(1);
    EXPECT_EQ(Debug::Count("re-download"), size_t(restart));
    EXPECT_FALSE(o->done());
  }
  const auto& link = *markers->GetThumbnail("M3")->Link;
  EXPECT_TRUE(Debug::Contains("re-download " + std::to_string(link.Id) + ":marker_condition:thumbnail", LogLevel::Log));
  ASSERT_TRUE(ServerSaw(before + 4));
  Seconds(14);
  EXPECT_FALSE(o->done());
  Seconds(1);
  ASSERT_EQ(o->errors, 1);
  EXPECT_EQ(o->status, WebExceptionStatus::Timeout);
  EXPECT_EQ(o->message, "");
  EXPECT_EQ(o->finished, 0);
  EXPECT_FALSE(Request::Downloading()->HasLoading());
  engine->RunFor(0.5);
  // The half second of further frames gives a fifth attempt the chance to show up. The count must
  // stay at four.
  EXPECT_EQ(Downloads(), before + 4);
  EXPECT_FALSE(fs::exists(Data() / "marker_condition" / "thumbnail" / "M3.png"));
  EXPECT_TRUE(PartFiles().empty());
}

TEST_F(DownloadTest, StalledContentTimesOutWithoutRestartAndKeepsTheOldFile) {
  // An old copy in the cache; the server has a new one that stalls after some bytes.
  ASSERT_EQ(Run(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false))->finished, 1);
  const fs::path path = Data() / "content" / "C5.bin";
  const std::string old = ReadFile(path);
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "changed"));
  // Both settings hold for the file at once: it has new content, and the transfer stops after
  // 100000 bytes.
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "stall:100000"));
  // Fetched after the change, so that the cached copy no longer matches the listed checksum and a
  // transfer really starts.
  markers = std::dynamic_pointer_cast<MarkerEntity>(GetList(MarkerType::MARKER).list);
  const size_t before = Downloads();
  auto o = Watch(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false));
  ASSERT_TRUE(Wait([&] { return !o->progress.empty() && std::get<2>(o->progress.back()) == 100000; }));
  // The changed file is the 300000 original bytes and a 12-byte line, so the announced total is
  // 300012.
  EXPECT_EQ(std::get<3>(o->progress.back()), 300000 + int64_t(std::string("\n#changed 1\n").size()));
  EXPECT_TRUE(Request::IsDownloading("M5"));
  // Progress gave a fresh allowance; it runs out 15 seconds later.
  Seconds(14);
  EXPECT_FALSE(o->done());
  // After the 14 seconds above this makes 16, past the 15 allowed since the last progress. Content
  // gets no restart, so the error comes at once.
  Seconds(2);
  ASSERT_EQ(o->errors, 1);
  EXPECT_EQ(o->status, WebExceptionStatus::Timeout);
  EXPECT_EQ(Debug::Count("re-download"), 0u);
  EXPECT_EQ(Downloads(), before + 1);
  EXPECT_FALSE(Request::IsDownloading("M5"));
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_TRUE(PartFiles().empty());
}

TEST_F(DownloadTest, CancelStopsTheTransferQuietlyAndLeavesNothingBehind) {
  // Slowed down so that the transfer is still under way when it is cancelled.
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "slow:20000"));
  auto o = Watch(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false));
  ASSERT_TRUE(Wait([&] { return !o->progress.empty() && std::get<2>(o->progress.back()) > 0; }));
  EXPECT_TRUE(Request::IsDownloading("M5"));
  // The type argument makes no difference here: the marker type and an empty text find the same
  // event by format and code.
  EXPECT_EQ(Request::GetEvent(MarkerType::MARKER, FormatType::CONTENT, "M5"), Request::GetEvent("", "content", "M5"));
  // Two null results would also compare equal, so this check is what gives the line above its
  // meaning.
  EXPECT_NE(Request::GetEvent("", "content", "M5"), nullptr);
  Request::CancelDownload(FormatType::CONTENT, "M5");
  // Checked with no frame in between: the key is free again as soon as CancelDownload returns.
  EXPECT_FALSE(Request::IsDownloading("M5"));
  EXPECT_EQ(Request::GetEvent("", "content", "M5"), nullptr);
  engine->RunFor(1.0);
  // Carries the clock beyond the 15 second allowance. A stall timer left running after the cancel
  // would report a timeout, and the record would then be done.
  Seconds(20);
  EXPECT_FALSE(o->done());
  EXPECT_FALSE(fs::exists(Data() / "content" / "C5.bin"));
  EXPECT_TRUE(PartFiles().empty());
  // Nothing registered under the key: nothing happens.
  Request::CancelDownload(FormatType::CONTENT, "M5");
  Request::CancelDownload(FormatType::CONTENT, "nothing");

  // Cancelled while its cached copy is still being checked: no outcome either.
  server->ClearFaults();
  // The file has to be in the cache first, so that the next request goes into the check and not
  // straight into a transfer.
  ASSERT_EQ(Run(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false))->finished, 1);
  auto checked = Watch(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false));
  // Cancelled before a frame runs. Even if the hash is already finished, the request has not been
  // decided yet and must report nothing.
  Request::CancelDownload(FormatType::CONTENT, "M5");
  engine->RunFor(0.5);
  EXPECT_FALSE(checked->done());
}

TEST_F(DownloadTest, RegisteredKeyIsSharedAndReportsItsProgressAtOnce) {
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "slow:50000"));
  auto first = Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false);
  auto o = Watch(first);
  ASSERT_TRUE(Wait([&] { return !o->progress.empty() && std::get<2>(o->progress.back()) > 0; }));
  const size_t seen = o->progress.size();
  // The checksum "x" fits no file, but it is not looked at: code M5 is already registered for this
  // format, so the running request is handed back.
  auto second = Request::CheckSum("M5", std::string("C5"), std::string("bin"), 1, std::string("marker_condition"),
                                  std::string("content"), std::string("x"), 300000, false, 15, 0);
  EXPECT_EQ(second, first);
  ASSERT_EQ(o->progress.size(), seen + 1);  // raised from inside the call
  EXPECT_EQ(std::get<1>(o->progress.back()), "M5");
  EXPECT_EQ(std::get<3>(o->progress.back()), 300000);
  Request::CancelDownload("content", "M5");
}

TEST_F(DownloadTest, SequenceReportsOneRisingCountAgainstOneTotal) {
  auto info = (*markers)["M5"];
  auto job = Request::LoadContent("M5", ContentOf("M5"), info->InteractiveData, false);
  EXPECT_TRUE(Request::Downloading()->IsInteractiveDownloading("M5"));
  // The log counts all three follow-ups, including the link CI2, although only two of them are
  // files to fetch.
  EXPECT_TRUE(Debug::Contains("no null : 3", LogLevel::Log));
  // A second call while it runs gets the same job.
  EXPECT_EQ(Request::LoadContent("M5", ContentOf("M5"), info->InteractiveData, false), job);
  // Callers may replace the job's callbacks after the call.
  int finished = 0;
  RequestDataPtr last;
  // Set replaces the callbacks where Add would join them, so the sequence must advance without
  // relying on what was there. No frame has run yet, so no report is missed.
  job->Finished.Set([&](const RequestDataPtr& d) {
    ++finished;
    last = d;
  });
  std::vector<std::pair<int64_t, int64_t>> progress;
  job->ProgressChanged.Set([&](const std::string&, const std::string& code, int64_t received, int64_t total) {
    EXPECT_EQ(code, "M5");
    progress.emplace_back(received, total);
  });
  int errors = 0;
  job->Error.Set([&](const RequestDataPtr&, WebExceptionStatus, const std::string&) { ++errors; });
  ASSERT_TRUE(Wait([&] { return finished + errors > 0; }));
  ASSERT_EQ(finished, 1);
  EXPECT_EQ(errors, 0);
  // The follow-up files have 10 and 20 bytes and the main clip 300000, which makes 300030. The
  // link adds nothing.
  const int64_t total = 10 + 20 + 300000;
  ASSERT_FALSE(progress.empty());
  // Each report carries the total of the whole sequence, even while the first small file is being
  // fetched.
  for (auto [received, t] : progress) EXPECT_EQ(t, total);
  // The received count must not start again at zero when the next file begins, so the bytes of
  // finished files stay in it.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  EXPECT_EQ(last->Path, (Data() / "content" / "C5.bin").string());  // the main content last
  EXPECT_TRUE(fs::exists(Data() / "content" / "CI1.txt"));
  EXPECT_TRUE(fs::exists(Data() / "content" / "CI3.bin"));
  EXPECT_FALSE(fs::exists(Data() / "content" / "CI2"));  // a link, never downloaded
  EXPECT_FALSE(Request::Downloading()->IsInteractiveDownloading("M5"));
  EXPECT_FALSE(Request::Downloading()->HasLoading());

  // Again with everything cached: every element is current, still one Finished.
  finished = 0;
  progress.clear();
  const size_t before = Downloads();
  auto cached = Request::LoadContent("M5", ContentOf("M5"), info->InteractiveData, false);
  cached->Finished.Set([&](const RequestDataPtr&) { ++finished; });
  cached->ProgressChanged.Set(
      [&](const std::string&, const std::string&, int64_t r, int64_t t) { progress.emplace_back(r, t); });
  ASSERT_TRUE(Wait([&] { return finished > 0; }));
  // More frames after the first Finished, so that a second one would be counted before the check
  // below.
  engine->RunFor(0.3);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Downloads(), before);
  // Elements found in the cache count with their full size, so progress still ends at the complete
  // total although nothing was transferred.
  EXPECT_EQ(progress.back(), std::make_pair(total, total));

  // Only links among the follow-ups: just the main content.
  Array<ContentData> links = std::vector<std::shared_ptr<ContentData>>{(*info->InteractiveData)[1]};
  // The list holds only the follow-up at index 1, the link CI2, so the sequence has no extra file
  // to fetch and must still finish exactly once.
  auto onlyMain = Watch(Request::LoadContent("M5", ContentOf("M5"), links, false));
  ASSERT_TRUE(Wait([&] { return onlyMain->done(); }));
  EXPECT_EQ(onlyMain->finished, 1);
}

TEST_F(DownloadTest, UnsafeNamesAreRefusedAndNothingLeavesTheCache) {
  // The parent of the data directory is listed, not the directory itself, so that a file that
  // climbed out would appear in the comparison.
  const fs::path root = Data().parent_path();
  const auto outsideBefore = Tree(root);
  const size_t before = Downloads();
  using O = std::optional<std::string>;
  // The fields are optional because absent and empty are separate inputs. The last two rows use
  // one of each, a missing type and an empty format, and both must be refused.
  struct Case {
    const char* what;
    O name, ext, type, format;
  } cases[] = {
      {"climbing name", O("../../outside"), O("bin"), O("marker_condition"), O("content")},
      {"absolute name", O("/tmp/abs"), O("bin"), O("marker_condition"), O("content")},
      {"separator", O("a/b"), O("bin"), O("marker_condition"), O("content")},
      {"backslash", O("a\\b"), O("bin"), O("marker_condition"), O("content")},
      {"dot dot", O(".."), O(""), O("marker_condition"), O("content")},
      {"dots inside", O("x..y"), O("bin"), O("marker_condition"), O("content")},
      {"NUL", O(std::string("a\0b", 3)), O("bin"), O("marker_condition"), O("content")},
      {"control", O("a\x01z"), O("bin"), O("marker_condition"), O("content")},
      {"empty", O(""), O("bin"), O("marker_condition"), O("content")},
      {"too long", O(std::string(300, 'x')), O("bin"), O("marker_condition"), O("content")},
      {"extension climbs", O("ok"), O("/../../x"), O("marker_condition"), O("content")},
      {"extension control", O("ok"), O("b\nin"), O("marker_condition"), O("content")},
      {"type climbs", O("ok"), O("png"), O("../.."), O("thumbnail")},
      {"format climbs", O("ok"), O("png"), O("marker_condition"), O("../../../x")},
      {"no type", O("ok"), O("png"), std::nullopt, O("thumbnail")},
      {"no format", O("ok"), O("png"), O("marker_condition"), O("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that the refusal found below belongs to this case and not to the
    // one before.
    Debug::Clear();
    auto args = Request::CheckSum("K", c.name, c.ext, 1, c.type, c.format, std::string("abc"), 10, false, 15, 0);
    auto o = Watch(args);
    EXPECT_EQ(o->errors, 0);  // reported on a later frame
    ASSERT_TRUE(Wait([o] { return o->done(); }, 2));
    EXPECT_EQ(o->errors, 1);
    EXPECT_EQ(o->status, WebExceptionStatus::ReceiveFailure);
    EXPECT_NE(o->message.find("File request refused"), std::string::npos) << o->message;
    EXPECT_TRUE(Debug::Contains("File request refused", LogLevel::Error));
  }
  // The same through the server's own list: a content code that climbs.
  auto evil = Watch(Request::LoadContent("EVIL", ContentOf("EVIL"), std::nullopt, false));
  ASSERT_TRUE(Wait([evil] { return evil->done(); }, 2));
  EXPECT_EQ(evil->errors, 1);
  EXPECT_NE(evil->message.find("contains \"..\""), std::string::npos) << evil->message;

  engine->RunFor(0.5);
  // The count has not moved since the start, so the refusals came before anything was asked of the
  // server.
  EXPECT_EQ(Downloads(), before);
  EXPECT_FALSE(Request::Downloading()->HasLoading());
  // Nothing was created anywhere but in folders of the data directory.
  auto after = Tree(root);
  std::vector<std::string> added;
  // set_difference needs both ranges sorted, which Tree takes care of. What remains are the files
  // that are there now and were not before.
  std::set_difference(after.begin(), after.end(), outsideBefore.begin(), outsideBefore.end(),
                      std::back_inserter(added));
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // path begins with the data folder's name.
  for (const auto& f : added) EXPECT_EQ(f.rfind(Data().filename().string() + "/", 0), 0u) << f;
  EXPECT_FALSE(fs::exists(root / "outside.bin"));
  EXPECT_FALSE(fs::exists("/tmp/abs.bin"));

  // Ordinary codes keep the layout, dots of the extension dropped.
  using S = std::string;
  // An expected value of nullopt means that no path is given. The rows also show that content goes
  // into one folder whatever its type, that a missing name becomes stamp_data, and that "m.p.4"
  // ends up as "mp4".
  struct PathCase {
    O name, ext, type, format;
    O expected;
  } paths[] = {
      {S("A7"), S(".png"), S("marker_condition"), S("thumbnail"),
       (Data() / "marker_condition/thumbnail/A7.png").string()},
      {S("A7"), S("png"), S("marker_condition"), S("thumbnail"),
       (Data() / "marker_condition/thumbnail/A7.png").string()},
      {S("A7"), S(""), S("markerless_condition"), S("content"), (Data() / "content/A7").string()},
      {S("A7"), std::nullopt, S("client"), S("marker"), (Data() / "client/marker/A7").string()},
      {std::nullopt, S("dat"), S("stamp_rally"), S("marker"), (Data() / "stamp_rally/marker/stamp_data.dat").string()},
      {S("code-1_x.y"), S("m.p.4"), S("x"), S("content"), (Data() / "content/code-1_x.y.mp4").string()},
      {S("A7"), S("png"), S(""), S("thumbnail"), std::nullopt},
      {S("A7"), S("png"), S("marker_condition"), std::nullopt, std::nullopt},
  };
  // The table lists the extension second, while GetPath wants it last, hence the changed order.
  for (const auto& p : paths) EXPECT_EQ(Request::GetPath(p.name, p.type, p.format, p.ext), p.expected);
  // No list image was downloaded in this test, so the folder was made by asking for the path.
  EXPECT_TRUE(fs::is_directory(Data() / "marker_condition/thumbnail"));
}

TEST_F(DownloadTest, WriteFailureEndsInReceiveFailureWithNothingHalfWritten) {
  // An old copy of the content in the cache.
  ASSERT_EQ(Run(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false))->finished, 1);
  const fs::path path = Data() / "content" / "C5.bin";
  const std::string old = ReadFile(path);
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "changed"));
  markers = std::dynamic_pointer_cast<MarkerEntity>(GetList(MarkerType::MARKER).list);

  // The disk fills up in the middle of the transfer: files may not grow beyond 100 kB.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of this signal ends the process. Ignored, it lets the write beyond the
  // limit fail with an ordinary error that the download can report.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. At 100000 bytes
  // it stops the changed clip of 300012 about a third of the way.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto o = Run(Request::LoadContent("M5", ContentOf("M5"), std::nullopt, false));
  // Put back before the first ASSERT, which could leave the function. The limit holds for the
  // whole process, so the in-process server and later tests would keep it.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_EQ(o->errors, 1);
  EXPECT_EQ(o->status, WebExceptionStatus::ReceiveFailure);
  EXPECT_EQ(o->finished, 0);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_TRUE(PartFiles().empty());
  const std::string id = std::to_string(ContentOf("M5")->Content->Link->Id);
  EXPECT_TRUE(Debug::Contains("ID: " + id + "\nTYPE: marker_condition\nFORMAT :content\nERROR: ", LogLevel::Error));
  // The alert travels to the server as a request of its own and may arrive after the outcome, so
  // it is waited for.
  ASSERT_TRUE(Wait([&] { return !server->Alerts().empty(); }, 5));
  const std::string alert = server->Alerts().back();
  EXPECT_EQ(alert.rfind("ERROR: " + id + "  , Message : ", 0), 0u) << alert;
  EXPECT_EQ(alert.back(), ' ');
  EXPECT_FALSE(Request::IsDownloading("M5"));

  // A cache folder that cannot be made (a file is in its way): the same outcome.
  fs::create_directories(Data());
  // The list image belongs in marker_condition/thumbnail, and a plain file of that name keeps the
  // folder from being made. The file must survive the attempt unchanged.
  WriteFile(Data() / "marker_condition", "not a folder");
  auto blocked = Run(Request::LoadThumbnail(MarkerType::MARKER, "M3"));
  ASSERT_EQ(blocked->errors, 1);
  EXPECT_EQ(blocked->status, WebExceptionStatus::ReceiveFailure);
  EXPECT_EQ(ReadFile(Data() / "marker_condition"), "not a folder");
  EXPECT_TRUE(Debug::Contains("cannot be created", LogLevel::Warning));

  // A read-only cache folder (only meaningful without root's override).
  if (geteuid() != 0) {
    fs::create_directories(Data() / "client" / "marker");
    // Read and execute still allow the folder to be listed and entered, but no file can be created
    // in it.
    fs::permissions(Data() / "client" / "marker", fs::perms::owner_read | fs::perms::owner_exec);
    auto readOnly = Run(Request::LoadMarker(3, false));
    fs::permissions(Data() / "client" / "marker", fs::perms::owner_all);
    EXPECT_EQ(readOnly->errors, 1);
    EXPECT_EQ(readOnly->status, WebExceptionStatus::ReceiveFailure);
    EXPECT_TRUE(Tree(Data() / "client" / "marker").empty());
  }
}

TEST_F(DownloadTest, ServerErrorLeavesTheOldFileAndFailsOnce) {
  ASSERT_EQ(Run(Request::LoadMarker(5, false))->finished, 1);
  const fs::path path = Data() / "client" / "marker" / "5.set";
  const std::string old = ReadFile(path);
  ASSERT_TRUE(server->SetFault("file:sets/c5.set", "changed"));
  markers = std::dynamic_pointer_cast<MarkerEntity>(GetList(MarkerType::MARKER).list);
  struct Case {
    const char* fault;
  } cases[] = {{"error:500"}, {"truncate:5"}};
  // Both rounds start alike: a failed transfer leaves the old file, which still differs from the
  // listed checksum, so the next request downloads again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(server->SetFault("file:sets/c5.set", c.fault));
    auto o = Run(Request::LoadMarker(5, false));
    // Leaves room for a second report of the same failure, which would raise the error count above
    // one.
    engine->RunFor(0.3);
    EXPECT_EQ(o->errors, 1);
    EXPECT_EQ(o->status, WebExceptionStatus::ReceiveFailure);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_TRUE(PartFiles().empty());
  }
  // A throwing Finished handler is a failure too; the written file stays.
  server->ClearFaults();
  auto args = Request::LoadMarker(5, false);
  // Added before the handlers of Run. The exception has to come back as the request's error with
  // its text kept, and not escape into the frame loop.
  args->Finished.Add([](const RequestDataPtr&) { throw std::runtime_error("handler broke"); });
  auto o = Run(args);
  EXPECT_EQ(o->errors, 1);
  EXPECT_NE(o->message.find("handler broke"), std::string::npos);
  EXPECT_EQ(Md5OfBytes(ReadFile(path)), *markers->MarkerClients.At(5).Checksum);
}

TEST_F(DownloadTest, CheckedRequestsAreDecidedOnePerFrameOutsideTheQueueLock) {
  // Three current cached files.
  ASSERT_EQ(Run(Request::LoadMarker(3, false))->finished, 1);
  ASSERT_EQ(Run(Request::LoadMarker(5, false))->finished, 1);
  ASSERT_EQ(Run(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false))->finished, 1);
  const size_t before = Downloads();
  std::vector<std::shared_ptr<Outcome>> outcomes = {
      Watch(Request::LoadMarker(3, false)), Watch(Request::LoadMarker(5, false)),
      Watch(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false))};
  // A Finished handler that looks at the queue and asks for more: it runs after the lock
  // was released, or this would hang.
  size_t seenQueued = 99;
  RequestEventArgsPtr followUp;
  // Found by format and code, this is the request for client 5 made just above, so the handler
  // runs in the middle of deciding the queue.
  Request::GetEvent("", "marker", "5")->Finished.Add([&](const RequestDataPtr&) {
    seenQueued = Request::QueuedChecks();
    followUp = Request::LoadThumbnail(MarkerType::MARKER, "M3");
  });
  // Let every hash finish before a frame runs, so the queue holds all three.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // No frame runs in this loop, so finished checks pile up instead of being decided. The real-time
  // limit keeps a lost check from hanging the test.
  while (Request::QueuedChecks() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(Request::QueuedChecks(), 3u);
  int decided = 0;
  for (int frame = 1; frame <= 3; ++frame) {
    engine->Tick();
    int now = 0;
    for (const auto& o : outcomes) now += o->finished;
    // The sum over the three requests must go 1, 2, 3. The list image asked for by the handler is
    // not among them and does not disturb the count.
    EXPECT_EQ(now, decided + 1) << "frame " << frame;
    decided = now;
  }
  // Three were queued and at least the one being reported has been taken off, so two is the most
  // the handler can see. The start value of 99 fails here if the handler never ran.
  EXPECT_LE(seenQueued, 2u);
  ASSERT_NE(followUp, nullptr);
  auto thumb = Watch(followUp);
  ASSERT_TRUE(Wait([thumb] { return thumb->done(); }));
  EXPECT_EQ(thumb->finished, 1);
  EXPECT_EQ(Downloads(), before + 1);  // only the list image was fetched
}

TEST_F(DownloadTest, WithoutAPopupOverlayTheQuestionIsTakenAsConfirmed) {
  // Takes away the service that would show the question, so nobody can tap an answer.
  engine->services().Reset<IUserPrompt>();
  auto reach = std::make_shared<ControllableReachability>();
  reach->value = 1;  // mobile data: a large content would be asked about
  engine->services().reachability = reach;
  auto c = ContentOf("M5");
  // Large enough to be asked about: the file and filler, without a checksum to match.
  ASSERT_TRUE(server->SetFault("file:media/clip.bin", "extra:" + std::to_string((8 << 20) - c->Content->FileBytes)));
  // 8 << 20 is 8388608 bytes, so the server adds 8088608 bytes of filler to the 300000 of the
  // clip. The filler would break the checksum, so none is passed.
  auto o =
      Run(Request::CheckSum("M5", c->ContentCode, c->Content->Extension, c->Content->Link->Id, c->Content->Link->Type,
                            c->Content->Link->Format, std::nullopt, 8 << 20, false, 15, 0));
  EXPECT_EQ(o->finished, 1);
  EXPECT_TRUE(Debug::Contains("No popup overlay for the question", LogLevel::Warning));
}

TEST_F(DownloadTest, MarkerTransfersReportTheirTime) {
  std::vector<std::pair<std::string, double>> timed;
  // The handler writes into timed by reference. Declared after it, the subscription is destroyed
  // first.
  auto sub = Subscription(Request::MarkerDownloadTimed(),
                          [&](const RequestDataPtr& d, double ms) { timed.emplace_back(d->Code, ms); });
  ASSERT_EQ(Run(Request::LoadMarker(3, false))->finished, 1);
  ASSERT_EQ(Run(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false))->finished, 1);
  // Two files were fetched, but only the marker set is timed. Its code is the client number as
  // text.
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].first, "3");
  EXPECT_GE(timed[0].second, 0.0);
}

// Files and model folders move into one shared content folder. Where the target already has the
// name, the target wins and the old copy stays where it was.
TEST(CacheMigration, MovesOldContentFoldersWithoutOverwriting) {
  const fs::path data = TempDir("migration");
  WriteFile(data / "marker_condition/content/a.mp4", "old a");
  WriteFile(data / "marker_condition/content/keep.mp4", "old keep");
  WriteFile(data / "markerless_condition/content/b.glb", "old b");
  WriteFile(data / "obj/model1/model.obj", "obj");
  WriteFile(data / "obj/model2/model.obj", "old obj 2");
  WriteFile(data / "content/keep.mp4", "new keep");
  WriteFile(data / "content/model2/model.obj", "new obj 2");
  MigrationManager::Migrate(data.string());
  EXPECT_EQ(ReadFile(data / "content/a.mp4"), "old a");
  EXPECT_EQ(ReadFile(data / "content/b.glb"), "old b");
  EXPECT_EQ(ReadFile(data / "content/model1/model.obj"), "obj");
  EXPECT_EQ(ReadFile(data / "content/keep.mp4"), "new keep");
  EXPECT_EQ(ReadFile(data / "marker_condition/content/keep.mp4"), "old keep");  // stays in place
  EXPECT_EQ(ReadFile(data / "content/model2/model.obj"), "new obj 2");
  EXPECT_EQ(ReadFile(data / "obj/model2/model.obj"), "old obj 2");
  // The file was moved and not copied, so the old place no longer has it.
  EXPECT_FALSE(fs::exists(data / "marker_condition/content/a.mp4"));
  EXPECT_TRUE(fs::is_directory(data / "marker_condition/content"));  // sources are not deleted
  // Nothing to migrate: nothing happens, not even the target.
  const fs::path empty = TempDir("migration-empty");
  MigrationManager::Migrate(empty.string());
  EXPECT_FALSE(fs::exists(empty / "content"));
}

TEST(CacheHash, FileDigestIsLowerCaseHex) {
  const fs::path dir = TempDir("hash");
  WriteFile(dir / "hello.txt", "hello\n");
  WriteFile(dir / "empty", "");
  EXPECT_EQ(Request::GetHashCode((dir / "hello.txt").string()), "b1946ac92492d2347c6235b4d2611184");
  // An empty file has a digest of its own, so it cannot be confused with the empty text given for
  // a path that cannot be read.
  EXPECT_EQ(Request::GetHashCode((dir / "empty").string()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Request::GetHashCode((dir / "missing").string()), "");
  EXPECT_EQ(Request::GetHashCode(dir.string()), "");  // a folder cannot be read as a file
}

}  // namespace
}  // namespace arstage::test
