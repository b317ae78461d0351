// The audio driver and its volume fader on real sound files.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Plays a short real tone through the audio driver and checks, as engine time advances, the
// reported values, the panel's alpha, the volume and the taps. The tone is made once for the
// suite, while each test gets a fresh scene and driver from the fixture. A test passes callbacks
// that write into an Outcome to Show, then runs the engine so that loading and fades can progress.
// The last test needs no tone file: it drives AudioManager and AudioPlayer directly on a silent
// clip.
class AudioDriverTest : public DriverFixture {
 protected:
  static void SetUpTestSuite() {
    // Leaving here keeps dir_ null and made_ false, and SetUp then skips before a test can use
    // dir_.
    if (!HaveFfmpeg()) return;
    dir_ = new TempDir("audio");
    made_ = MakeWithFfmpeg(dir_->File("tone.wav"), "-f lavfi -i sine=frequency=440:duration=0.5");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    // The skip returns from SetUp before the rig is built, and the test body does not run, so the
    // null driver is not used.
    if (!made_) GTEST_SKIP() << "ffmpeg is not installed or could not make the test sound";
    DriverFixture::SetUp();
    // The rig is filled by the base SetUp, so this has to come after it.
    driver = rig.audio;
    driver->AddListener([this] { ++taps; });
  }
  // The Interactive record is present even when both flags are false; a test that wants none uses
  // Content directly.
  std::shared_ptr<ContentData> Audio(bool loop, bool enable, bool autoPlay) {
    auto c = Content("audio");
    c->LoopFlag = loop;
    c->Interactive = std::make_shared<Interactive>();
    c->Interactive->EnableFlag = enable;
    c->Interactive->AutoPlayFlag = autoPlay;
    return c;
  }
  float PanelAlpha() const { return driver->Panel()->GetComponent<CanvasGroup>()->alpha; }
  AudioSourceComponent* Source() const { return driver->m_AudioSource; }
  // Show returns before the sound is loaded, so playback has to be awaited; the result is false if
  // it has not begun within 30 seconds.
  bool Playing() {
    return RunUntil([&] { return Source()->isPlaying(); }, 30);
  }

  static TempDir* dir_;
  static bool made_;
  AudioDriver* driver = nullptr;
  int taps = 0;
};
TempDir* AudioDriverTest::dir_ = nullptr;
bool AudioDriverTest::made_ = false;

TEST_F(AudioDriverTest, ReportsAtOnceThenFadesInWithTheSound) {
  Outcome o;
  // No frame runs between Show and the first checks, so the report must come from inside Show
  // itself.
  driver->Show(Entity(Audio(false, false, false), dir_->File("tone.wav")), o.Loaded(), o.Error());
  // Before the sound has arrived.
  ASSERT_EQ(o.loaded, 1);
  ExpectVec(o.values.localRotation, {0, 0, 0});
  ExpectVec(o.values.localScale, {10, 10, 10});
  ExpectVec(o.values.orientation, {0, 0, 0});
  EXPECT_FLOAT_EQ(o.values.multiply, 1);
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  EXPECT_TRUE(driver->VisualElement()->activeSelf());
  EXPECT_FLOAT_EQ(PanelAlpha(), 0);
  ASSERT_TRUE(Playing());
  // Volume from 0 at 0.8 per second; the panel at 3.5 per second.
  EXPECT_LT(Source()->volume(), 0.1f);
  // At 3.5 per second the panel needs about 0.29 s to reach 1, so 0.4 s is enough, while the
  // volume is only near 0.32. The tolerance allows for the frames already played.
  engine.RunFor(0.4);
  EXPECT_FLOAT_EQ(PanelAlpha(), 1);
  EXPECT_NEAR(Source()->volume(), 0.8f * 0.4f, 0.05f);
  EXPECT_TRUE(o.errors.empty());
}

TEST_F(AudioDriverTest, LoopAndAutoPlayRules) {
  // Loop set, auto play on: the sound does not loop; at its end the tap action runs once.
  Outcome a;
  driver->Show(Entity(Audio(true, true, true), dir_->File("tone.wav")), a.Loaded(), a.Error());
  ASSERT_TRUE(Playing());
  EXPECT_FALSE(Source()->loop());
  ASSERT_TRUE(RunUntil([&] { return taps > 0; }, 5));
  // A further second is twice the tone's length, so a repeated sound or a repeated end report
  // would raise the count above 1.
  engine.RunFor(1);
  EXPECT_EQ(taps, 1);
  driver->Hide();
  // Lets the panel's fade-out finish before the driver is shown again.
  engine.RunFor(0.5);

  // Loop set, no interactive flags: it loops until Hide; taps only from the panel's button.
  taps = 0;
  Outcome b;
  auto plain = Content("audio");
  plain->LoopFlag = true;
  driver->Show(Entity(plain, dir_->File("tone.wav")), b.Loaded(), b.Error());
  ASSERT_TRUE(Playing());
  EXPECT_TRUE(Source()->loop());
  // Two seconds is four times the tone's length, so it can still be playing only because it loops.
  engine.RunFor(2);
  EXPECT_TRUE(Source()->isPlaying());
  EXPECT_EQ(taps, 0);
  driver->m_BtnClick->onClick.Raise();
  EXPECT_EQ(taps, 1);
}

TEST_F(AudioDriverTest, APausedSoundIsNotItsEnd) {
  Outcome o;
  driver->Show(Entity(Audio(false, true, true), dir_->File("tone.wav")), o.Loaded(), o.Error());
  ASSERT_TRUE(Playing());
  // The one-second pause outlasts the half-second tone, so an end judged by elapsed time would
  // show up as a tap.
  Source()->Pause();
  engine.RunFor(1);
  EXPECT_EQ(taps, 0);
  Source()->UnPause();
  ASSERT_TRUE(RunUntil([&] { return taps > 0; }, 5));
  EXPECT_EQ(taps, 1);
}

TEST_F(AudioDriverTest, HideFadesThePanelThenStopsTheSound) {
  Outcome o;
  // Looping matters here: the tone lasts 0.5 s and would otherwise end by itself before the check
  // that it still plays during the fade.
  driver->Show(Entity(Audio(true, false, false), dir_->File("tone.wav")), o.Loaded(), o.Error());
  ASSERT_TRUE(Playing());
  engine.RunFor(0.5);
  driver->Hide();
  // The two checks fall 0.15 s and 0.4 s after Hide; a fade from 1 at 3.5 per second takes about
  // 0.29 s and so ends between them.
  engine.RunFor(0.15);
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  EXPECT_TRUE(Source()->isPlaying());
  EXPECT_GT(PanelAlpha(), 0);
  engine.RunFor(0.25);
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(PanelAlpha(), 0);
  EXPECT_FALSE(Source()->isPlaying());
  // Hidden already: nothing more happens.
  driver->Hide();
  EXPECT_FALSE(driver->gameObject()->activeSelf());
}

TEST_F(AudioDriverTest, HideBeforeTheSoundArrivesKeepsItHidden) {
  Outcome o;
  driver->Show(Entity(Audio(false, false, false), dir_->File("tone.wav")), o.Loaded(), o.Error());
  driver->Hide();
  // One second gives the pending load time to arrive. The loaded count is not checked, because the
  // audio driver has already reported inside Show.
  engine.RunFor(1);
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  EXPECT_FALSE(Source()->isPlaying());
  EXPECT_TRUE(o.errors.empty());
}

TEST_F(AudioDriverTest, ASoundThatCannotBeLoadedReachesTheErrorCallback) {
  TempDir junk("audio-junk");
  junk.Write("noise.wav", std::string("RIFF but nothing more"));
  // One path exists but holds no usable sound, the other does not exist; both must end in a single
  // error.
  for (std::string path : {junk.File("noise.wav"), junk.File("missing.wav")}) {
    SCOPED_TRACE(path);
    Outcome o;
    driver->Show(Entity(Audio(false, false, false), path), o.Loaded(), o.Error());
    ASSERT_TRUE(RunUntil([&] { return !o.errors.empty(); }));
    EXPECT_EQ(o.errors.size(), 1u);
    EXPECT_TRUE(Debug::Contains("Audio cannot be loaded", LogLevel::Error));
    // The callbacks point into this round's Outcome, so the showing is closed before that object
    // goes out of scope.
    driver->Hide();
    engine.RunFor(0.5);
  }
}

TEST(AudioPlayerTest, FadesInAndOutOnTheirOwnSpeeds) {
  Engine engine;
  SceneManager::Register("main", 1, [](Scene&) {});
  SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
  GameObject* g = GameObject::Create("Marker Sound");
  auto* source = g->AddComponent<AudioSourceComponent>();
  auto clip = std::make_shared<AudioClip>();
  // Samples for two channels are interleaved, hence the factor 2. Ten seconds outlast the 3.25 s
  // that the test runs, so the clip's end cannot affect the last check.
  clip->samples.assign(AudioClip::kSampleRate * 2 * 10, 0.0f);  // ten seconds of silence
  source->set_clip(clip);
  auto* player = g->AddComponent<AudioPlayer>();
  auto* manager = g->AddComponent<AudioManager>();
  manager->m_MarkerAudio = player;
  ASSERT_EQ(AudioManager::Instance, manager);
  manager->Play();
  EXPECT_TRUE(source->isPlaying());
  engine.RunFor(0.5);
  // Half a second at 0.8 per second gives 0.4; after 1.5 s the sum would be 1.2, and the volume is
  // held at 1.
  EXPECT_NEAR(source->volume(), 0.4f, 0.03f);
  engine.RunFor(1);
  EXPECT_FLOAT_EQ(source->volume(), 1);
  manager->Stop();
  engine.RunFor(0.75);
  // The fade-out is slower: 0.75 s takes off 0.5, about 0.67 per second. One more second would
  // pass zero, where the volume is held.
  EXPECT_NEAR(source->volume(), 0.5f, 0.03f);
  engine.RunFor(1);
  EXPECT_FLOAT_EQ(source->volume(), 0);
  // Faded out, not stopped.
  EXPECT_TRUE(source->isPlaying());
}

}  // namespace
