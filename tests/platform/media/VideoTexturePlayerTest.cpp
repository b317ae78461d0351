/*
 * Drives the video player through loading, playing, seeking, looping, failing and reloading, on
 * short clips made once with ffmpeg. Each fixture test gets a new player whose events are appended
 * to events_ as strings, so their order and number can be compared. Decoding goes on in the
 * background, so the tests keep calling Poll or Update until a condition holds or the time limit
 * passes. Playback time moves by the step handed to Update, which makes the expected frame the
 * seconds played times 25.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MediaFiles.h"
#include "engine/Debug.h"
#include "engine/services/VideoTexturePlayer.h"

using namespace arstage;
using arstage::testing::MediaFolder;
using arstage::testing::RunUntil;

namespace {

class VideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!arstage::testing::HaveFfmpeg()) return;
    folder_ = new MediaFolder("video");
    // 25 frames at 25 fps: frames 0-12 red, 13-24 blue; a key frame every 10 frames.
    made_ = folder_->Make("redblue.mp4",
                          "-f lavfi -i \"color=c=red:s=64x48:r=25:d=1,drawbox=c=blue:t=fill:enable='gte(n,13)'\" "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10") &&
            folder_->Make("tone.m4a", "-f lavfi -i sine=duration=0.5 -c:a aac") &&
            folder_->Make("mpeg4.avi", "-f lavfi -i color=c=green:s=32x16:r=10:d=0.5 -c:v mpeg4");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "ffmpeg is not installed or could not make the test videos";
    player_ = std::make_unique<VideoTexturePlayer>();
    player_->OnReady.Add([this] { events_.push_back("ready"); });
    player_->OnFirstFrameReady.Add([this] { events_.push_back("first"); });
    player_->OnEnd.Add([this] { events_.push_back("end"); });
    player_->OnError.Add([this](VideoError a, VideoError b) {
      events_.push_back(std::string("error:") + ToString(a) + "/" + ToString(b));
    });
  }

  // An error ends the wait as well, so true means that the load is settled, not that it worked.
  bool WaitReady() {
    return RunUntil([&] { return player_->IsPrepared() || player_->State() == VideoState::Error; },
                    [&] { player_->Poll(); });
  }
  // Advances the player's clock in 20 ms frames, polling until the worker caught up.
  void Advance(double seconds) {
    // Adding 0.5 rounds to the nearest step; without it a quotient just below 15 would be cut to
    // 14.
    int steps = static_cast<int>(seconds / 0.02 + 0.5);
    for (int i = 0; i < steps; ++i) {
      player_->Update(0.02);
      // Real time for the worker to decode; the playback clock does not count it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Polls instead of updating, so that the wait itself adds no playback time.
  bool WaitPosition(int64_t frame) {
    return RunUntil([&] { return player_->Position() == frame; }, [&] { player_->Poll(); });
  }
  // Waits for the picture of `frame` itself (Position() reports a jump at once).
  bool WaitShown(int64_t frame, char colour) {
    return RunUntil([&] { return player_->Position() == frame && Centre() == colour; }, [&] { player_->Poll(); });
  }
  // Colour of the texture's centre: 'r', 'b', 'g' or '?'.
  char Centre() const {
    const auto& t = player_->Texture();
    int w = player_->TextureWidth(), h = player_->TextureHeight();
    if (t.empty()) return '?';
    // Centre pixel of a row-by-row RGBA picture: for 64x48 it starts at (24 * 64 + 32) * 4 = 6272.
    const uint8_t* p = &t[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
    // The limits are loose because video compression shifts the colours a little.
    if (p[0] > 180 && p[1] < 80 && p[2] < 80) return 'r';
    if (p[2] > 180 && p[0] < 80 && p[1] < 80) return 'b';
    // The lower limit fits ffmpeg's "green", which is 0, 128, 0 and not full green.
    if (p[1] > 90 && p[0] < 80 && p[2] < 80) return 'g';
    return '?';
  }
  int Count(const std::string& e) const { return static_cast<int>(std::count(events_.begin(), events_.end(), e)); }

  static MediaFolder* folder_;
  static bool made_;
  std::unique_ptr<VideoTexturePlayer> player_;
  std::vector<std::string> events_;
};
MediaFolder* VideoTest::folder_ = nullptr;
bool VideoTest::made_ = false;

TEST_F(VideoTest, PreparesShowsTheFirstFrameAndReportsItsSize) {
  player_->Load("file://" + folder_->File("redblue.mp4"));
  // Load does not wait for the file; the state moves on while WaitReady polls.
  EXPECT_EQ(player_->State(), VideoState::NotReady);
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(player_->State(), VideoState::Ready);
  EXPECT_EQ(player_->Width(), 64);
  EXPECT_EQ(player_->Height(), 48);
  EXPECT_DOUBLE_EQ(player_->FrameRate(), 25);
  EXPECT_NEAR(player_->Duration(), 1.0, 1e-6);
  EXPECT_EQ(player_->FrameCount(), 25);
  // The first picture has its own event, which may come some polls after "ready", so it needs its
  // own wait.
  ASSERT_TRUE(RunUntil([&] { return Count("first") == 1; }, [&] { player_->Poll(); }));
  EXPECT_EQ(events_, (std::vector<std::string>{"ready", "first"}));
  EXPECT_EQ(player_->TextureWidth(), 64);
  EXPECT_EQ(player_->Texture().size(), 64u * 48 * 4);
  EXPECT_EQ(Centre(), 'r');
  EXPECT_EQ(player_->Position(), 0);
  // Not playing: time stands still.
  Advance(0.5);
  EXPECT_EQ(player_->Position(), 0);
}

TEST_F(VideoTest, PlaysOnItsClockAndEndsKeepingTheLastFrame) {
  player_->Load(folder_->File("redblue.mp4"));
  player_->Play();  // before ready: starts as soon as it is
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(player_->State(), VideoState::Playing);
  Advance(0.3);
  EXPECT_TRUE(WaitPosition(7)) << player_->Position();  // 0.3 s * 25 fps = 7.5 -> frame 7
  EXPECT_EQ(Centre(), 'r');
  uint64_t version = player_->TextureVersion();
  // Now 0.6 s in all: 0.6 * 25 = 15, past the change to blue at frame 13.
  Advance(0.3);
  EXPECT_TRUE(WaitPosition(15)) << player_->Position();
  EXPECT_EQ(Centre(), 'b');
  // Only growth is checked, as the number of pictures shown on the way is not fixed here.
  EXPECT_GT(player_->TextureVersion(), version);

  player_->Pause();
  EXPECT_EQ(player_->State(), VideoState::Paused);
  Advance(1.0);
  EXPECT_EQ(player_->Position(), 15);
  player_->Play();
  // The pause added no time, so this runs from 0.6 s to 1.2 s, past the clip's 1.0 s. The position
  // must then hold at 24, the last of 25 frames counted from 0.
  Advance(0.6);
  ASSERT_TRUE(RunUntil([&] { return Count("end") == 1; }, [&] { player_->Poll(); }));
  EXPECT_EQ(player_->State(), VideoState::End);
  EXPECT_EQ(player_->Position(), 24);
  EXPECT_EQ(Centre(), 'b') << "the last frame stays";
  // Time that passes after the end must not raise the event again.
  Advance(0.5);
  EXPECT_EQ(Count("end"), 1);

  // Play at the end starts over.
  player_->Play();
  EXPECT_TRUE(WaitShown(0, 'r'));
  EXPECT_EQ(player_->State(), VideoState::Playing);
}

TEST_F(VideoTest, LoopsAndRaisesEndAtEveryLoopPoint) {
  player_->Load(folder_->File("redblue.mp4"));
  player_->SetLoop(true);
  ASSERT_TRUE(WaitReady());
  player_->Play();
  for (int loop = 1; loop <= 2; ++loop) {
    // Reaching the loop point takes playback time, so this wait steps with Update. The next one
    // only polls; otherwise playback could run past the first red frames before they were seen.
    ASSERT_TRUE(RunUntil([&] { return Count("end") == loop; }, [&] { player_->Update(0.02); }));
    EXPECT_EQ(player_->State(), VideoState::Playing);
    ASSERT_TRUE(RunUntil([&] { return player_->Position() < 5 && Centre() == 'r'; }, [&] { player_->Poll(); }));
  }
}

TEST_F(VideoTest, SeeksStopsAndResumes) {
  player_->Load(folder_->File("redblue.mp4"));
  player_->Seek(20);  // before ready: applied when ready
  ASSERT_TRUE(WaitReady());
  EXPECT_TRUE(WaitShown(20, 'b'));
  // With a key frame every 10 frames, frame 3 cannot be decoded from where the player stands at
  // 20; decoding has to start again from frame 0.
  player_->Seek(3);  // back, across a key frame
  EXPECT_EQ(player_->Position(), 3) << "the asked position is reported at once";
  // The position already says 3 while the texture may still hold blue frame 20, so the colour is
  // what shows that the decoder has caught up.
  ASSERT_TRUE(RunUntil([&] { return Centre() == 'r'; }, [&] { player_->Poll(); }));
  EXPECT_EQ(player_->Position(), 3);
  player_->Seek(1000);  // clamped to the last frame
  EXPECT_TRUE(WaitShown(24, 'b'));

  // Starts from the last frame, so the 0.1 s may run off the end; Stop must still give Stopped and
  // position 0.
  player_->Play();
  Advance(0.1);
  player_->Stop();
  EXPECT_EQ(player_->State(), VideoState::Stopped);
  EXPECT_EQ(player_->Position(), 0);
  ASSERT_TRUE(RunUntil([&] { return Centre() == 'r'; }, [&] { player_->Poll(); }));
  Advance(0.2);
  EXPECT_EQ(player_->Position(), 0);
  player_->Play();
  // The 0.2 s spent stopped do not count, so this is 0.6 * 25 = frame 15 from the start.
  Advance(0.6);
  EXPECT_TRUE(WaitPosition(15));
}

TEST_F(VideoTest, OtherCodecsDecodeToo) {
  // Container, codec and size all differ from redblue.mp4, so the test cannot pass on handling
  // that suits H.264 in MP4 alone.
  player_->Load(folder_->File("mpeg4.avi"));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(player_->Width(), 32);
  EXPECT_EQ(player_->Height(), 16);
  ASSERT_TRUE(RunUntil([&] { return Count("first") == 1; }, [&] { player_->Poll(); }));
  EXPECT_EQ(Centre(), 'g');
}

TEST_F(VideoTest, UnreadableFilesRaiseTheErrorEvent) {
  folder_->Write("noise.mp4", std::string(20000, '\x33'));
  folder_->Write("text.mp4", std::string("this is not a video\n"));
  folder_->Write("empty.mp4", std::string());
  auto mp4 = folder_->Read("redblue.mp4");
  mp4.resize(mp4.size() / 2);  // the index sits at the end of an mp4: cut off
  folder_->Write("cut.mp4", mp4);
  struct Case {
    std::string file;
    std::string event;
  };
  for (const Case& c :
       {Case{"missing.mp4", "error:LoadFailed/FileNotFound"}, Case{"noise.mp4", "error:LoadFailed/InvalidData"},
        Case{"text.mp4", "error:LoadFailed/InvalidData"}, Case{"empty.mp4", "error:LoadFailed/InvalidData"},
        Case{"cut.mp4", "error:LoadFailed/InvalidData"}, Case{"tone.m4a", "error:LoadFailed/NoVideoStream"}}) {
    SCOPED_TRACE(c.file);
    // One player goes through the whole table, so each later Load also has to leave the Error
    // state of the row before. Clearing the events and the log keeps an earlier row's failure from
    // passing for this one.
    events_.clear();
    Debug::Clear();
    player_->Load("file://" + folder_->File(c.file));
    ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }, [&] { player_->Poll(); }));
    // Comparing the whole list also proves that no "ready" was raised before the error.
    EXPECT_EQ(events_, std::vector<std::string>{c.event});
    EXPECT_EQ(player_->State(), VideoState::Error);
    EXPECT_TRUE(Debug::Contains("Video error", LogLevel::Error));
    // After a failed load, Play, Seek and passing time must neither change the state nor raise a
    // second event.
    player_->Play();
    player_->Seek(3);
    Advance(0.1);
    EXPECT_EQ(player_->State(), VideoState::Error);
    EXPECT_EQ(events_.size(), 1u);
  }
}

TEST_F(VideoTest, ANewLoadDropsTheOldFilesEvents) {
  player_->Load(folder_->File("missing.mp4"));
  // The first load may already have failed in the background, but its error must not be reported
  // once a second load has replaced it.
  player_->Load(folder_->File("redblue.mp4"));
  ASSERT_TRUE(WaitReady());
  ASSERT_TRUE(RunUntil([&] { return Count("first") == 1; }, [&] { player_->Poll(); }));
  EXPECT_EQ(events_, (std::vector<std::string>{"ready", "first"}));

  // A handler may reload the player from inside an event.
  events_.clear();
  // Without this flag the handler would load again when mpeg4.avi itself becomes ready, and so on
  // without end.
  bool reloaded = false;
  int token = player_->OnReady.Add([&] {
    if (!reloaded) player_->Load(folder_->File("mpeg4.avi"));
    reloaded = true;
  });
  player_->Load(folder_->File("redblue.mp4"));
  // Width 32 belongs to mpeg4.avi and 64 to redblue.mp4, so this holds only once the load made
  // inside the handler has taken over.
  ASSERT_TRUE(RunUntil([&] { return player_->IsPrepared() && player_->Width() == 32; }, [&] { player_->Poll(); }));
  // The handler refers to the local variable reloaded, so it must be gone before the test body
  // returns.
  player_->OnReady.Remove(token);
  player_->Unload();
  EXPECT_EQ(player_->State(), VideoState::NotReady);
  EXPECT_TRUE(player_->Texture().empty());
}

TEST_F(VideoTest, DestroyingWhileDecodingIsClean) {
  // Each pass destroys its player at the closing brace: even passes straight after Play, odd ones
  // after two updates with a short sleep between, so that the worker is met at different stages.
  // Nothing is asserted; the test passes by neither crashing nor hanging.
  for (int i = 0; i < 5; ++i) {
    VideoTexturePlayer p;
    p.Load(folder_->File("redblue.mp4"));
    p.Play();
    if (i % 2) {
      p.Update(0.02);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      p.Update(0.02);
    }
  }
}

}  // namespace
