// The image driver on real pictures.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "engine/Input.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Shows small generated PNG files through the image driver and checks its size, texture, errors,
// cancelled loads and taps. Each test has its own folder with a 64 x 32 picture, red on the left
// and blue on the right. Loading finishes after Show returns, so a test waits with Settle until
// its Outcome has a result. The marker size in the entity decides the fit, and a size of zero
// means no marker.
class ImageDriverTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    driver = rig.image;
    ASSERT_TRUE(WritePng(dir.File("poster.png"), 64, 32,
                         [](int x, int) { return x < 32 ? Rgba(255, 0, 0) : Rgba(0, 0, 255); }));
  }
  TempDir dir{"image"};
  ImageDriver* driver = nullptr;
};

TEST_F(ImageDriverTest, LoadedValuesFollowTheMarkerFit) {
  Outcome o;
  auto data = Content("image", 2);
  driver->Show(Entity(data, dir.File("poster.png")), o.Loaded(), o.Error());
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  // The object is active at once but has no size until the picture arrives, so nothing unfinished
  // is seen.
  ExpectVec(driver->transform()->localScale, {0, 0, 0});
  ASSERT_TRUE(Settle(o));
  ASSERT_TRUE(o.errors.empty()) << o.errors.front();
  // 64 x 32 on a 640 x 480 marker: 640 x 320, divisor 20, scale 2.
  ExpectVec(o.values.localRotation, {90, -90, 90});
  // The report puts height first, (32, 0.1, 64), while the object's own scale below puts width
  // first, (64, 0.1, 32).
  ExpectVec(o.values.localScale, {320 * 2.0f / 20, 2.0f / 20, 640 * 2.0f / 20});
  ExpectVec(o.values.orientation, {90, 0, 0});
  EXPECT_FLOAT_EQ(o.values.multiply, 10);
  ExpectVec(driver->transform()->localScale, {640 * 2.0f / 20, 2.0f / 20, 320 * 2.0f / 20});
  auto texture = driver->GetComponent<MeshRenderer>()->sharedMaterial->mainTexture;
  ASSERT_NE(texture, nullptr);
  // The texture keeps the file's pixel size; the fit to the marker is in the scale alone.
  EXPECT_EQ(texture->width, 64);
  EXPECT_EQ(texture->height, 32);
  // A tap can only hit the picture through a collider.
  EXPECT_NE(driver->GetComponent<Collider>(), nullptr);
}

TEST_F(ImageDriverTest, MarkerlessPictureKeepsItsProportions) {
  Outcome o;
  driver->Show(Entity(Content("image"), dir.File("poster.png"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  // With no marker to fit, the pixel size itself is divided by 10: 64 x 32 becomes 6.4 by 3.2.
  ExpectVec(o.values.localScale, {32.0f / 10, 1.0f / 10, 64.0f / 10});
}

TEST_F(ImageDriverTest, PicturesThatCannotBeShownReachTheErrorCallback) {
  dir.Write("junk.png", std::string("not a picture"));
  // Wider than the largest picture the driver takes, though tiny on disk.
  ASSERT_TRUE(WritePng(dir.File("wide.png"), 16385, 1, [](int, int) { return Rgba(1, 2, 3); }));
  for (std::string name : {"missing.png", "junk.png", "wide.png"}) {
    SCOPED_TRACE(name);
    // Clearing in each round means the message found below was logged for this picture.
    Debug::Clear();
    Outcome o;
    driver->Show(Entity(Content("image"), dir.File(name)), o.Loaded(), o.Error());
    ASSERT_TRUE(Settle(o));
    EXPECT_EQ(o.loaded, 0);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_TRUE(Debug::Contains("Image cannot be loaded", LogLevel::Error));
    driver->Hide();
  }
  Outcome none;
  // The path is good, so the missing record alone causes the error. It is checked without running
  // a frame, so it must come from inside Show.
  driver->Show(Entity(nullptr, dir.File("poster.png")), none.Loaded(), none.Error());
  EXPECT_EQ(none.errors.size(), 1u);
}

TEST_F(ImageDriverTest, HideOrAnotherShowBeforeThePictureArrivesDropsTheOldLoad) {
  Outcome hidden;
  driver->Show(Entity(Content("image"), dir.File("poster.png")), hidden.Loaded(), hidden.Error());
  // No frame runs between Show and Hide, so the result cannot have been delivered yet.
  driver->Hide();
  engine.RunFor(1);
  EXPECT_FALSE(hidden.Done());
  EXPECT_FALSE(driver->gameObject()->activeSelf());

  Outcome first, second;
  driver->Show(Entity(Content("image"), dir.File("poster.png")), first.Loaded(), first.Error());
  // Replaces the first showing without a Hide; only this one may report.
  driver->Show(Entity(Content("image"), dir.File("poster.png"), {0, 0}), second.Loaded(), second.Error());
  ASSERT_TRUE(Settle(second));
  // Extra time in which a late result of the first load would show up.
  engine.RunFor(0.5);
  EXPECT_FALSE(first.Done());
  EXPECT_EQ(second.loaded, 1);
}

TEST_F(ImageDriverTest, TapOnThePictureRunsTheActionUnlessAFingerIsOnTheUI) {
  int taps = 0;
  driver->AddListener([&] { ++taps; });
  // Lying on the marker 5 units ahead, turned to face the camera.
  anchor->transform()->localPosition = {0, 0, 5};
  anchor->transform()->localRotation = Quaternion::Euler(-90, 0, 0);
  Outcome o;
  // Scale 0.1 without a marker makes the picture 0.64 by 0.32 units, small enough to be seen whole
  // from 5 units away.
  driver->Show(Entity(Content("image", 0.1f), dir.File("poster.png"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  // Clears the driver's own rotation, so the anchor's turn alone makes the picture face the
  // camera.
  driver->transform()->localRotation = Quaternion::Identity();
  // The middle of the 1080 x 1920 screen looks straight ahead, where the picture lies.
  engine.input().Tap({540, 960});
  engine.Tick();
  EXPECT_EQ(taps, 1);
  // A second finger resting on a button: the tap is the UI's.
  Button* b = ui::MakeButton(ui::MakeCanvas("Canvas", 0)->transform(), "Capture", Rect{0, 0, 200, 200}, "");
  (void)b;
  // Finger 1 rests at (100, 100), inside the 200 x 200 button. The tick after it lets the UI take
  // that touch before the second tap comes.
  engine.input().TouchDown(1, {100, 100});
  engine.Tick();
  engine.input().Tap({540, 960});
  engine.Tick();
  // Same spot as the first tap, yet the count stays at 1.
  EXPECT_EQ(taps, 1);
}

}  // namespace
