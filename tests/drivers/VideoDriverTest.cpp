// The video driver on real files made with ffmpeg, played by the real video texture player.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "drivers/MainThreadDispatcher.h"
#include "engine/Input.h"

using namespace arstage;
using namespace arstage::test;

namespace {

class VideoDriverTest : public DriverFixture {
 protected:
  static void SetUpTestSuite() {
    if (!HaveFfmpeg()) return;
    dir_ = new TempDir("video");
    // Half a second of 64x48 at 10 fps; an alpha-packed 1920x2160 (two 1920x1080 halves); a
    // chroma-key frame: green with a red box in the middle.
    made_ =
        MakeWithFfmpeg(dir_->File("small.mp4"),
                       "-f lavfi -i color=c=blue:s=64x48:r=10:d=0.5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p") &&
        MakeWithFfmpeg(
            dir_->File("packed.mp4"),
            "-f lavfi -i color=c=white:s=1920x2160:r=5:d=0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p") &&
        MakeWithFfmpeg(dir_->File("key.mp4"),
                       "-f lavfi -i \"color=c=0x00FF00:s=64x48:r=10:d=3,drawbox=x=16:y=12:w=32:h=24:c=red:t=fill\" "
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "ffmpeg is not installed or could not make the test videos";
    DriverFixture::SetUp();
    driver = rig.video;
    driver->AddListener([this] { ++taps; });
  }
  std::shared_ptr<ContentData> Video(const char* type) {
    auto c = Content("video");
    c->VideoSpecification = std::make_shared<SpecificVideo>();
    if (type) c->VideoSpecification->VideoType = type;
    return c;
  }
  bool FrontOn() const { return driver->GetComponent<Renderer>()->enabled(); }
  bool BackOn() const { return driver->m_BackSide->GetComponent<Renderer>()->enabled(); }

  static TempDir* dir_;
  static bool made_;
  VideoDriver* driver = nullptr;
  int taps = 0;
};
TempDir* VideoDriverTest::dir_ = nullptr;
bool VideoDriverTest::made_ = false;

TEST_F(VideoDriverTest, AnAlphaPackedVideoIsFittedOnHalfItsHeight) {
  Outcome o;
  driver->Show(Entity(Video("2"), dir_->File("packed.mp4")), o.Loaded(), o.Error());
  // Nothing is seen before the size is known.
  ExpectVec(driver->transform()->localScale, {0, 0, 0});
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  ASSERT_TRUE(Settle(o));
  ASSERT_TRUE(o.errors.empty()) << o.errors.front();
  EXPECT_EQ(o.loaded, 1);
  // 1920 x 1080 into a 640 x 480 marker: 640 x 360, divisor 640 * 32 / 1024 = 20.
  ExpectVec(o.values.localRotation, {90, -90, 90});
  ExpectVec(o.values.localScale, {360.0f / 20, 1.0f / 20, 640.0f / 20});
  ExpectVec(o.values.orientation, {90, 0, 0});
  EXPECT_FLOAT_EQ(o.values.multiply, 10);
  ExpectVec(driver->transform()->localScale, {640.0f / 20, 1.0f / 20, 360.0f / 20});
  EXPECT_EQ(driver->GetComponent<Renderer>()->sharedMaterial, driver->m_Materials[1]);
  EXPECT_EQ(driver->m_BackSide->GetComponent<Renderer>()->sharedMaterial, driver->m_Materials[1]);
  EXPECT_NE(driver->GetComponent<Collider>(), nullptr);
  EXPECT_NE(driver->m_BackSide->GetComponent<Collider>(), nullptr);
  EXPECT_TRUE(driver->Player->isPlaying());
  EXPECT_TRUE(FrontOn() && BackOn());
}

TEST_F(VideoDriverTest, MarkerlessVideoKeepsItsOwnPixelSize) {
  Outcome o;
  auto data = Video("1");
  data->Scale = 0.5f;
  driver->Show(Entity(data, dir_->File("small.mp4"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  ASSERT_EQ(o.loaded, 1);
  // No marker: 64 x 48 as it is, divisor 10.
  ExpectVec(o.values.localScale, {48 * 0.5f / 10, 0.5f / 10, 64 * 0.5f / 10});
  ExpectVec(driver->transform()->localScale, {64 * 0.5f / 10, 0.5f / 10, 48 * 0.5f / 10});
}

TEST_F(VideoDriverTest, AVideoTypeOutsideOneToThreeFails) {
  for (const char* type : {"", "abc", "0", "4", "-1", "2.5"}) {
    SCOPED_TRACE(type);
    Outcome o;
    driver->Show(Entity(Video(type), dir_->File("small.mp4")), o.Loaded(), o.Error());
    ASSERT_EQ(o.errors.size(), 1u);
    engine.RunFrames(10);
    EXPECT_EQ(o.loaded, 0);
    EXPECT_EQ(o.errors.size(), 1u);
    driver->Hide();
  }
  // No VideoSpecification record at all, and no content record: the same path.
  Outcome none;
  driver->Show(Entity(Content("video"), dir_->File("small.mp4")), none.Loaded(), none.Error());
  EXPECT_EQ(none.errors.size(), 1u);
  Outcome empty;
  driver->Show(Entity(nullptr, dir_->File("small.mp4")), empty.Loaded(), empty.Error());
  EXPECT_EQ(empty.errors.size(), 1u);
  EXPECT_EQ(VideoDriver::ParseVideoType(std::string(" 3 ")), 3);
  EXPECT_EQ(VideoDriver::ParseVideoType(std::nullopt), 0);
}

TEST_F(VideoDriverTest, ChromaKeyMaterialTakesTheServerValuesUnchanged) {
  auto data = Video("3");
  data->VideoSpecification->Mask = std::make_shared<Mask>();
  data->VideoSpecification->Mask->Color = std::make_shared<Matrix>(Matrix{0, 255, 0});
  data->VideoSpecification->Mask->Treshold = 0.4f;
  Outcome o;
  driver->Show(Entity(data, dir_->File("key.mp4")), o.Loaded(), o.Error());
  auto& m = driver->m_Materials[2];
  EXPECT_EQ(m->GetColor("_keyingColor", Color::Clear()), Color(0, 255, 0, 1));
  EXPECT_FLOAT_EQ(m->GetFloat("_thresh"), 0.4f);
  EXPECT_EQ(driver->GetComponent<Renderer>()->sharedMaterial, m);
  ASSERT_TRUE(Settle(o));
  EXPECT_EQ(o.loaded, 1);
  // Type 3 without its mask record fails like any other bad record.
  driver->Hide();
  Outcome bad;
  driver->Show(Entity(Video("3"), dir_->File("key.mp4")), bad.Loaded(), bad.Error());
  EXPECT_EQ(bad.errors.size(), 1u);
}

TEST_F(VideoDriverTest, AFileThePlayerCannotOpenReachesTheErrorCallback) {
  TempDir junk("video-junk");
  junk.Write("broken.mp4", std::string("this is not a video"));
  for (std::string path : {junk.File("broken.mp4"), junk.File("missing.mp4")}) {
    SCOPED_TRACE(path);
    Outcome o;
    driver->Show(Entity(Video("1"), path), o.Loaded(), o.Error());
    ASSERT_TRUE(Settle(o));
    EXPECT_EQ(o.loaded, 0);
    ASSERT_EQ(o.errors.size(), 1u);
    // The player's two codes, joined by a line feed.
    EXPECT_NE(o.errors[0].find('\n'), std::string::npos) << o.errors[0];
    driver->Hide();
  }
}

TEST_F(VideoDriverTest, AutoPlayRunsTheTapActionAtTheEndAndLoopingDoesNot) {
  Outcome o;
  auto entity = Entity(Video("1"), dir_->File("small.mp4"));
  entity.IsAuto = true;
  driver->Show(entity, o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  ASSERT_TRUE(RunUntil([&] { return taps > 0; }, 10));
  EXPECT_EQ(taps, 1);
  driver->Hide();

  // Not auto and not looping: at the end the last frame stays and nothing else happens.
  taps = 0;
  Outcome plain;
  driver->Show(Entity(Video("1"), dir_->File("small.mp4")), plain.Loaded(), plain.Error());
  ASSERT_TRUE(Settle(plain));
  ASSERT_TRUE(RunUntil([&] { return driver->Player->state() == VideoState::End; }, 10));
  engine.RunFor(0.5);
  EXPECT_EQ(taps, 0);
  EXPECT_TRUE(FrontOn());
  EXPECT_TRUE(driver->gameObject()->activeSelf());
}

TEST_F(VideoDriverTest, ShowWhilePlayingReportsNothingAndHideWhilePausedLoadsAgain) {
  Outcome first;
  driver->Show(Entity(Video("1"), dir_->File("key.mp4")), first.Loaded(), first.Error());
  ASSERT_TRUE(Settle(first));
  ASSERT_TRUE(driver->Player->isPlaying());
  Outcome again;
  driver->Show(Entity(Video("1"), dir_->File("key.mp4")), again.Loaded(), again.Error());
  engine.RunFor(0.5);
  EXPECT_FALSE(again.Done());

  // Paused (the interactive menu), then hidden: the player is not stopped, the surface goes.
  driver->Player->Pause();
  driver->Hide();
  EXPECT_EQ(driver->Player->state(), VideoState::Paused);
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  EXPECT_FALSE(FrontOn() || BackOn());
  Outcome reload;
  driver->Show(Entity(Video("1"), dir_->File("key.mp4")), reload.Loaded(), reload.Error());
  ASSERT_TRUE(Settle(reload));
  EXPECT_EQ(reload.loaded, 1);
}

TEST_F(VideoDriverTest, HideBeforeThePreparedStepRunsDropsIt) {
  Outcome o;
  driver->Show(Entity(Video("1"), dir_->File("small.mp4")), o.Loaded(), o.Error());
  // Ready is reported in a frame; its prepared step waits for the next frame's dispatcher.
  ASSERT_TRUE(RunUntil([&] { return driver->Player->state() == VideoState::Ready; }));
  driver->Hide();
  engine.RunFrames(5);
  EXPECT_FALSE(o.Done());
  EXPECT_FALSE(driver->Player->isPlaying());
}

TEST_F(VideoDriverTest, FrameRoundTripAndPoses) {
  Outcome o;
  auto data = Video("1");
  data->Offset = std::make_shared<Matrix>(Matrix{10, 20, 30});
  data->Rotation = std::make_shared<Matrix>(Matrix{0, 90, 0});
  driver->Show(Entity(data, dir_->File("key.mp4")), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  engine.RunFor(0.5);
  // The decoder runs on real time beside the virtual clock: on a busy machine the first
  // frames may need a little longer than half a virtual second.
  RunUntil([&] { return driver->GetFrame() > 0; }, 30);
  int frame = driver->GetFrame();
  EXPECT_GT(frame, 0);
  driver->SetFrame(1);
  EXPECT_EQ(driver->GetFrame(), 1);
  driver->Unpin();
  ExpectVec(driver->transform()->localPosition, DriverPose::MarkerOffset(*data));
  driver->Pin(DeviceOrientation::Portrait);
  ExpectVec(driver->transform()->localPosition, {0, 0, 0});
  ExpectVec(driver->transform()->localEulerAngles(), Quaternion::Euler(0, -90, 0).EulerAngles());
}

}  // namespace
