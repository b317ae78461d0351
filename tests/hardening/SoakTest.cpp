// Opening and leaving the camera screens many times, as a user going in and out of the
// camera does: each visit of the marker screen shows a content on a marker (a picture, a
// video, a sound, a text in turn) and leaves while it is shown; each visit of the
// markerless screen shows a cached content on the floor. After a warm-up (caches, fonts,
// downloads) the memory in use must come back to where it was, and nothing may leak.
//
// ARSTAGE_SOAK_CYCLES sets the number of measured cycles (a few by default, so the suite
// stays quick; 100 for a soak run). Each test prints its figures as one line:
//   soak <screen>: <n> cycles, live <before> -> <after> bytes, rss <before> -> <after> kB
#include <cstdio>
#include <fstream>

#include "ar/MarkerSessionFixture.h"
#include "ar/MarkerlessController.h"
#include "engine/OutsideWork.h"
#include "engine/ShownContent.h"
#include "support/FloorScreenFixture.h"
#include "support/MemoryUse.h"

namespace arstage::test {
namespace {

int MeasuredCycles() {
  const char* env = std::getenv("ARSTAGE_SOAK_CYCLES");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 8;
}

// Memory before and after the measured cycles. The log kept for tests and the reference
// server's record of the requests it answered (it runs in this process) are emptied first:
// neither is part of what a visit leaves behind in the player.
struct Sample {
  size_t live = 0;
  size_t rssKb = 0;
};
// Work a visit handed to other threads (a cache check, a transfer, a decode) is let
// finish first: what it holds until then is not what the visit leaves behind, and on a
// loaded machine it is often still out when the visit ends.
Sample Measure(Engine& engine, refserver::ContentServer& server) {
  EXPECT_TRUE(engine.RunUntil([] { return OutsideWork::InFlight() == 0; }, 60))
      << "work on other threads still out after the visits: " << OutsideWork::InFlight();
  engine.RunFrames(3);  // what that work posted back is taken and let go
  Debug::Clear();
  ShownContents::Clear();
  server.ClearRecords();
  malloc_trim(0);
  return {LiveBytes(), ResidentKb()};
}

// What a visit may leave in use, on average. Under the sanitizer the count is exact and
// comes back to the byte: the bound is far below one event handler and its record kept
// per visit. Outside it, malloc's count also holds what the threads a visit starts leave
// in their arenas and caches (about 16 KiB a visit in a debug build, flat in the sanitizer
// build), so there only growth of a picture's or a clip's size per visit is caught.
#ifdef ARSTAGE_TEST_ASAN
constexpr double kMaxGrowthPerCycle = 1024;
#else
constexpr double kMaxGrowthPerCycle = 64 * 1024;
#endif

void PrintFigures(const char* screen, int cycles, const Sample& before, const Sample& after) {
  std::printf("soak %s: %d cycles, live %zu -> %zu bytes (%+.0f per cycle), rss %zu -> %zu kB\n", screen, cycles,
              before.live, after.live, (double(after.live) - double(before.live)) / cycles, before.rssKb, after.rssKb);
  std::fflush(stdout);
}

// Unreachable blocks at this point are the visits' (the sanitizer's check at exit would
// report them too, but without saying which test made them).
void ExpectNoLeak() { EXPECT_EQ(LeaksFoundNow(), 0) << "LeakSanitizer found leaks (report above)"; }

// Warm-up cycles (caches filled, pools grown), then the measured ones: the live bytes
// after must be those before, within the bound, and nothing leaked.
template <typename Cycle>
void Soak(const char* screen, int warmUp, Engine& engine, refserver::ContentServer& server, Cycle&& cycle) {
  for (int i = 0; i < warmUp; ++i) {
    cycle(i);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const Sample before = Measure(engine, server);
  const int cycles = MeasuredCycles();
  for (int i = 0; i < cycles; ++i) {
    cycle(warmUp + i);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const Sample after = Measure(engine, server);
  PrintFigures(screen, cycles, before, after);
  EXPECT_LT(double(after.live) - double(before.live), kMaxGrowthPerCycle * cycles);
  ExpectNoLeak();
}

// The last lines of the developer log, for a visit that went wrong.
std::string LogTail() {
  std::string out;
  for (const auto& line : Debug::Tail(30)) out += Debug::Format(line) + "\n";
  return out;
}

class CameraSoak : public MarkerSessionFixture {
 protected:
  struct Visit {
    const char* image;
    const char* content;
  };
  static constexpr Visit kVisits[] = {
      {"img_ff", "C_FF"}, {"img_video", "C_VIDEO"}, {"img_audio", "C_AUDIO"}, {"img_text", "C_TEXT"}};

  // From the settings screen to the camera, a content shown and followed for a while, and
  // back (the device's back key) while it is still shown.
  void Cycle(int i) {
    const Visit& v = kVisits[i % std::size(kVisits)];
    SCOPED_TRACE(std::string("visit ") + std::to_string(i) + " " + v.image);
    ASSERT_NE(OpenCamera(), nullptr);
    Show(v.image);
    ASSERT_TRUE(WaitShown(v.content)) << LogTail();
    for (int f = 0; f < 15; ++f) {
      Tracker()->ReportUpdate(v.image, MarkerPose());
      engine->Tick();
    }
    engine->input().PressBack();
    engine->Tick();
    engine->input().ReleaseBack();
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING, 10));
    Tracker()->ReportLost(v.image);
    engine->RunFrames(3);
    ASSERT_EQ(StackNames().size(), 0u) << "the back stack is where it was";
  }
};

TEST_F(CameraSoak, OpeningAndLeavingWithContentShownComesBackToItsMemory) {
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  Soak("marker camera", int(std::size(kVisits)) * 2, *engine, *server, [this](int i) { Cycle(i); });
}

const fs::path& FloorContent() {
  static fs::path dir;
  if (!dir.empty()) return dir;
  dir = arstage::testing::TempDir("soak-floor");
  WriteFloorMedia(dir, 4, 2);
  arstage::testing::WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.0.0"},
  "Clients": [{"ClientId": 2, "MarkerlessData": [
    {"Code": "ML_IMAGE", "Name": "Picture", "ContentData": [{"ContentCode": "C_IMAGE", "Type": "image", "Content": "media/blue.png", "Scale": 1}]},
    {"Code": "ML_VIDEO", "Name": "Clip", "ContentData": [{"ContentCode": "C_VIDEO", "Type": "video", "Content": "media/clip.mp4", "Scale": 1,
       "LoopFlag": true, "VideoSpecification": {"VideoType": "1"}}]},
    {"Code": "ML_AUDIO", "Name": "Tone", "ContentData": [{"ContentCode": "C_AUDIO", "Type": "audio", "Content": "media/tone.m4a", "LoopFlag": true}]}]}]
})");
  return dir;
}

class MarkerlessSoak : public FloorScreenFixture {
 protected:
  fs::path Content() override { return FloorContent(); }
  bool IsShown(const std::string& content) const {
    for (const auto& e : ShownContents::All())
      if (e.content == content) return true;
    return false;
  }

  // From the markerless list to the floor screen on a cached file (as the browser opens
  // it), the content placed and shown, and back with the back key.
  void Cycle(int i) {
    static const char* const kCodes[] = {"ML_IMAGE", "ML_VIDEO", "ML_AUDIO"};
    const std::string code = kCodes[i % std::size(kCodes)];
    SCOPED_TRACE("visit " + std::to_string(i) + " " + code);
    auto content = (*list)[code]->ContentData->front();
    ASSERT_TRUE(OpenOnFloor(code));
    ASSERT_TRUE(engine->RunUntil([&] { return IsShown(content->ContentCode.value_or("")); }, 30)) << LogTail();
    engine->RunFrames(15);
    engine->input().PressBack();
    engine->Tick();
    engine->input().ReleaseBack();
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKERLESS_MENU, 10));
    engine->RunFrames(3);
  }
};

TEST_F(MarkerlessSoak, OpeningAndLeavingTheFloorScreenComesBackToItsMemory) {
  const size_t stack = StackNames().size();
  Soak("markerless camera", 6, *engine, *server, [this](int i) { Cycle(i); });
  if (HasFatalFailure()) return;
  EXPECT_EQ(StackNames().size(), stack);
}

}  // namespace
}  // namespace arstage::test
