// The driver contract as the content anchor uses it; the tap rule is tested in
// SurfaceTapTest.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/DriverEntity.h"
#include "drivers/DriverPose.h"
#include "drivers/DriverSet.h"
#include "drivers/SurfaceDriver.h"
#include "drivers/TransformHelper.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/SceneManager.h"
#include "server/ServerRecords.h"
#include "support/RecordingDriver.h"

using namespace arstage;

namespace {

// Checks what a content anchor and its drivers may expect of each other, from the record that
// describes the content to the pose on screen. The plain tests cover picking a driver by keyword,
// filling a DriverEntity and the pose arithmetic. The fixture tests give a ContractAnchor one
// driver: its Show registers the tap listener, then hands over the loaded and error callbacks, and
// its LateUpdate chooses between Pin and Unpin from two flags. RecordingDriver reports when the
// test tells it to, while StillPictureDriver reports inside Show, so late and immediate loading
// both pass through the same anchor.
std::shared_ptr<ContentData> Content(const char* type) {
  auto c = std::make_shared<ContentData>();
  c->Type = type;
  c->ContentName = "Intro";
  c->Scale = 1;
  return c;
}

// A placement component reduced to the contract: it knows its driver only as IDriver and
// drives it in the documented order. It keeps the reported values and turns them into the
// full-screen pose as the real anchor does.
class ContractAnchor : public Component {
 public:
  // Not owned. It may stay null while frames run, since LateUpdate checks it, but must be set
  // before Show or Close.
  IDriver* driver = nullptr;
  bool fullscreen = false;
  bool tracking = false;
  int clicks = 0;
  std::vector<std::string> errors;
  bool loaded = false;
  Vector3 rotation, scale, orientation;
  float multiply = 0;
  Vector3 fullscreenPosition;
  Quaternion fullscreenRotation;

  // The callbacks capture this, so the anchor has to outlive the showing. Each call adds one more
  // tap listener, and none is removed here.
  void Show(const DriverEntity& entity) {
    driver->AddListener([this] { ++clicks; });
    driver->Show(
        entity,
        [this](Vector3 r, Vector3 s, Vector3 o, float m) {
          loaded = true;
          rotation = r;
          scale = s;
          orientation = o;
          multiply = m;
          // Comes after the four values are stored because it reads them back from the fields; the
          // last two arguments receive the result.
          TransformHelper::SetFullScreenPosition(2, 4, 0, FittingType::FitInParent, rotation, scale, orientation,
                                                 multiply, fullscreenPosition, fullscreenRotation);
        },
        [this](const std::string& message) { errors.push_back(message); });
  }
  void Close() { driver->Hide(); }

 protected:
  void LateUpdate() override {
    if (!driver) return;
    // Full screen is tested first, so with both flags set the driver is pinned and not unpinned.
    // With neither set it gets no pose call at all.
    if (fullscreen)
      driver->Pin(Input::deviceOrientation());
    else if (tracking)
      driver->Unpin();
  }
};

// A picture driver built on the shared surface rules: it reports its values at once.
class StillPictureDriver : public SurfaceDriver {
 public:
  Vector2 pixels{1920, 1080};
  // Exactly one outcome is reported, and before Show returns. A missing record gives the error
  // alone and leaves the object as it was, still hidden if it was hidden.
  void Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) override {
    if (!entity.Data) {
      if (error) error("no content record");
      return;
    }
    // Stored now, applied later: the object moves to this offset and rotation when the anchor
    // calls Unpin.
    SetMarkerPose(*entity.Data);
    gameObject()->SetActive(true);
    int w = 0, h = 0;
    // The smaller ratio decides the fit. On a 640 x 480 marker, 640 / 1920 is 1/3 and 480 / 1080
    // is 4/9, so w = 640 and h = 1080 / 3 = 360, with f = 20.
    float f = TransformHelper::FitScale2D(pixels, entity.MarkerSize, w, h);
    // Width goes on x and height on z: (640, 1, 360) * 1 / 20 = (32, 0.05, 18). The values
    // reported below hold the two the other way round.
    transform()->localScale = Vector3{static_cast<float>(w), 1, static_cast<float>(h)} * entity.Data->Scale / f;
    // The check keeps a repeated Show from stacking a second collider on the same object.
    if (!GetComponent<Collider>()) gameObject()->AddComponent<BoxCollider>();
    // Reported last because the callback runs right here, and the anchor should find the object
    // active, scaled and with its collider.
    DriverPose::Flat(w, h, entity.Data->Scale, f).ReportTo(loaded);
  }
  void Hide() override { gameObject()->SetActive(false); }
};

// googletest builds a new fixture for each test, so every test starts with its own engine and an
// anchor that has no driver yet.
class DriverContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    // The scene has to be registered before it can be loaded by name. Its builder is empty, so the
    // objects in it are those the tests create.
    SceneManager::Register("main", 1, [](Scene&) {});
    // Made active before the first Create, so that the root has a scene to go into.
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    root = GameObject::Create("Content Root");
    anchor = root->AddComponent<ContractAnchor>();
  }
  Engine engine;
  GameObject* root = nullptr;
  ContractAnchor* anchor = nullptr;
};

}  // namespace

TEST(DriverSetTest, KeywordsPickDriversExactly) {
  // Distinct addresses stand in for the seven drivers; Pick never calls them.
  std::vector<std::unique_ptr<IDriver>> owned;
  struct Dummy : IDriver {
    void Pin(DeviceOrientation) override {}
    void Unpin() override {}
    void Show(const DriverEntity&, DriverLoadedCallback, DriverErrorCallback) override {}
    void Hide() override {}
    void AddListener(std::function<void()>) override {}
  };
  for (int i = 0; i < 7; ++i) owned.push_back(std::make_unique<Dummy>());
  // The braces fill the members in their declared order, but the table below reads the expected
  // pointers back from the named members, so it does not depend on that order.
  DriverSet set{owned[0].get(), owned[1].get(), owned[2].get(), owned[3].get(),
                owned[4].get(), owned[5].get(), owned[6].get()};
  struct Case {
    // Optional, so that a record without a type can be told from one whose type is empty.
    std::optional<std::string> type;
    IDriver* expected;
    bool known;
  } cases[] = {
      {"video", set.m_VideoDriver, true},
      {"image", set.m_ImageDriver, true},
      {"model", set.m_ModelDriver, true},
      {"obj", set.m_ObjDriver, true},
      {"audio", set.m_AudioDriver, true},
      {"text", set.m_TextDriver, true},
      {"url", set.m_UrlDriver, true},
      {"Video", nullptr, false},
      {"VIDEO", nullptr, false},
      {" video", nullptr, false},
      {"", nullptr, false},
      {std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so Pick has to write the flag for known and
    // unknown types alike. For "video" it starts false and must come back true.
    bool known = !c.known;
    EXPECT_EQ(set.Pick(c.type, &known), c.expected) << c.type.value_or("<null>");
    EXPECT_EQ(known, c.known) << c.type.value_or("<null>");
    EXPECT_EQ(DriverSet::IsDriverType(c.type.value_or("")), c.known) << c.type.value_or("<null>");
  }
  // A known keyword on a screen that lacks that driver: no driver, but the type is known.
  DriverSet partial;
  bool known = false;
  // A null driver alone could mean an unknown type or a driver this screen lacks; the flag tells
  // the two apart.
  EXPECT_EQ(partial.Pick("obj", &known), nullptr);
  EXPECT_TRUE(known);
}

TEST(DriverEntityTest, TheThreeCallersFillTheRecordAsDocumented) {
  auto content = Content("video");
  content->Interactive = std::make_shared<Interactive>();
  content->Interactive->EnableFlag = true;
  content->Interactive->AutoPlayFlag = true;
  // The list itself is optional, so no list and an empty list are separate cases, and both are
  // tried below.
  Array<ContentData> followUps = std::vector<std::shared_ptr<ContentData>>{Content("image")};

  auto marker = DriverEntity::ForMarker("M1", "Poster", {640, 480}, content, followUps, "/cache/a.mp4", true);
  EXPECT_EQ(marker.Code, "M1");
  EXPECT_EQ(marker.Name, "Poster");
  EXPECT_EQ(marker.MarkerSize, (Vector2{640, 480}));
  // Compares the shared pointers: the record refers to the same content object and not to a copy.
  EXPECT_EQ(marker.Data, content);
  EXPECT_EQ(marker.Path, "/cache/a.mp4");
  EXPECT_TRUE(marker.IsLocal);
  EXPECT_TRUE(marker.IsInteractive);
  EXPECT_TRUE(marker.HasNext);
  EXPECT_TRUE(marker.IsAuto);

  // Interactive needs the enabled record and a non-empty follow-up list; auto play only the flag.
  EXPECT_FALSE(DriverEntity::ForMarker("M1", "P", {1, 1}, content, std::nullopt, "p", false).IsInteractive);
  // A list that is present but empty counts as no follow-up, just like an absent one.
  EXPECT_FALSE(
      DriverEntity::ForMarker("M1", "P", {1, 1}, content, std::vector<std::shared_ptr<ContentData>>{}, "p", false)
          .HasNext);
  // Auto play holds without any follow-up, unlike the interactive flag.
  EXPECT_TRUE(DriverEntity::ForMarker("M1", "P", {1, 1}, content, std::nullopt, "p", false).IsAuto);
  // The change is made on the shared content, so the next record built from it sees the flag off
  // while the follow-ups are still there.
  content->Interactive->EnableFlag = false;
  EXPECT_FALSE(DriverEntity::ForMarker("M1", "P", {1, 1}, content, followUps, "p", false).IsInteractive);
  // This content has no Interactive record at all, so the null pointer must be accepted and read
  // as both flags off.
  auto plain = DriverEntity::ForMarker("M1", "P", {1, 1}, Content("image"), followUps, "p", false);
  EXPECT_FALSE(plain.IsInteractive);
  EXPECT_FALSE(plain.IsAuto);

  auto followUp = DriverEntity::ForFollowUp("M1", {640, 480}, (*followUps)[0], "/cache/b.png");
  EXPECT_EQ(followUp.Code, "M1");
  EXPECT_EQ(followUp.Name, "Intro");  // the follow-up's ContentName
  EXPECT_EQ(followUp.MarkerSize, (Vector2{640, 480}));
  EXPECT_TRUE(followUp.IsLocal);
  // Its content has no Interactive record either, so the flag comes from being a follow-up and not
  // from the data.
  EXPECT_TRUE(followUp.IsInteractive);
  EXPECT_FALSE(followUp.HasNext);
  EXPECT_FALSE(followUp.IsAuto);

  auto markerless = DriverEntity::ForMarkerless("L7", "Chair", content, "/cache/c.zip", false);
  EXPECT_EQ(markerless.Code, "L7");
  EXPECT_EQ(markerless.Name, "Chair");
  EXPECT_EQ(markerless.MarkerSize, (Vector2{0, 0}));
  EXPECT_FALSE(markerless.IsLocal);
  EXPECT_FALSE(markerless.IsInteractive);
  EXPECT_FALSE(markerless.HasNext);
  // The content still has AutoPlayFlag set, so it is the markerless caller that turns auto play
  // off.
  EXPECT_FALSE(markerless.IsAuto);
}

TEST(DriverPoseTest, OnMarkerPoseAndLoadedValuesPerDriverKind) {
  ContentData data;
  // Offset and Rotation are null in a fresh record, and that has to read as zero on every axis.
  EXPECT_EQ(DriverPose::MarkerOffset(data), (Vector3{0, 0, 0}));
  EXPECT_EQ(DriverPose::MarkerRotation(data), (Vector3{0, 0, 0}));
  EXPECT_EQ(DriverPose::ModelMarkerRotation(data), (Vector3{0, 0, 0}));
  // Three different numbers, so that a swapped axis or a lost sign changes the result.
  data.Offset = std::make_shared<Matrix>(Matrix{1, 2, 3});
  data.Rotation = std::make_shared<Matrix>(Matrix{10, 20, 30});
  // Offset (x, y, z) becomes (-x, -z, -y) in engine axes.
  EXPECT_EQ(DriverPose::MarkerOffset(data), (Vector3{-1, -3, -2}));
  // Rotation (x, y, z) becomes (y, -z, -x) for flat content, but (x, -z, y) for models on the next
  // line. With (10, 20, 30) that gives (20, -30, -10) and (10, -30, 20).
  EXPECT_EQ(DriverPose::MarkerRotation(data), (Vector3{20, -30, -10}));
  EXPECT_EQ(DriverPose::ModelMarkerRotation(data), (Vector3{10, -30, 20}));

  // A 1920 x 1080 video on a 640 x 480 marker: fitted 640 x 360, divisor 20.
  int w = 0, h = 0;
  float f = TransformHelper::FitScale2D({1920, 1080}, {640, 480}, w, h);
  auto flat = DriverPose::Flat(w, h, 2, f);
  EXPECT_EQ(flat.localRotation, (Vector3{90, -90, 90}));
  EXPECT_EQ(flat.localScale, (Vector3{36, 0.1f, 64}));  // (h, 1, w) * 2 / 20
  EXPECT_EQ(flat.orientation, (Vector3{90, 0, 0}));
  EXPECT_EQ(flat.multiply, 10);

  auto panel = DriverPose::Panel();
  EXPECT_EQ(panel.localRotation, (Vector3{0, 0, 0}));
  EXPECT_EQ(panel.localScale, (Vector3{10, 10, 10}));
  EXPECT_EQ(panel.orientation, (Vector3{0, 0, 0}));
  EXPECT_EQ(panel.multiply, 1);

  // A model 2 high on a footprint of 1 is fitted by its height; on a footprint of 3 it is not.
  auto tall = DriverPose::Model(3, 1, 2);
  EXPECT_EQ(tall.localRotation, (Vector3{180, 0, 90}));
  // Height over footprint, 2 / 1, goes on x alone; the other two axes stay at 1.
  EXPECT_EQ(tall.localScale, (Vector3{2, 1, 1}));
  EXPECT_EQ(tall.orientation, (Vector3{0, 0, -90}));
  // 3 * 1 * 1.2: the model's scale times its footprint times a fixed factor. The float comparison
  // allows for 3.6 having no exact binary form.
  EXPECT_FLOAT_EQ(tall.multiply, 3.6f);
  // A height of 1 on a footprint of 3 is a ratio below 1, which must not shrink the scale.
  EXPECT_EQ(DriverPose::Model(3, 3, 1).localScale, (Vector3{1, 1, 1}));
  // A footprint of 0 must not be divided by, so the scale stays at 1.
  EXPECT_EQ(DriverPose::Model(3, 0, 1).localScale, (Vector3{1, 1, 1}));
}

TEST_F(DriverContractTest, AnchorDrivesARecordingDriverInTheDocumentedOrder) {
  auto* driver = GameObject::Create("Driver", root->transform())->AddComponent<RecordingDriver>();
  anchor->driver = driver;
  auto entity = DriverEntity::ForMarker("M1", "Poster", {640, 480}, Content("video"), std::nullopt, "/c/a.mp4", true);

  anchor->Show(entity);
  // The listener has to be there before the showing starts, so the order of the two calls is
  // compared and not just their presence.
  EXPECT_EQ(driver->calls, (std::vector<std::string>{"AddListener", "Show"}));
  ASSERT_NE(driver->lastEntity, nullptr);
  EXPECT_EQ(driver->lastEntity->Code, "M1");
  EXPECT_EQ(driver->lastEntity->Path, "/c/a.mp4");
  EXPECT_FALSE(anchor->loaded);  // Show returns before the content has loaded

  engine.RunFrames(2);  // neither tracking nor full screen: no pose calls
  EXPECT_EQ(driver->pins + driver->unpins, 0);

  DriverLoadedValues values{{90, -90, 90}, {120, 1, 192}, {90, 0, 0}, 10};
  // The test plays the loader here. The result says whether the report was let through, which is
  // true once per showing.
  ASSERT_TRUE(driver->Loaded(values));
  EXPECT_FALSE(driver->Loaded(values));  // loaded reports once
  EXPECT_TRUE(anchor->loaded);
  EXPECT_EQ(anchor->scale, (Vector3{120, 1, 192}));
  EXPECT_NEAR(anchor->fullscreenPosition.z, 1920, 1e-2f);

  anchor->tracking = true;
  engine.RunFrames(3);
  // LateUpdate runs once a frame, so three frames give exactly three Unpin calls.
  EXPECT_EQ(driver->unpins, 3);
  // tracking stays true on purpose: the two pins below show that full screen wins over it.
  anchor->fullscreen = true;
  engine.input().SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
  engine.RunFrames(2);
  EXPECT_EQ(driver->pins, 2);
  EXPECT_EQ(driver->lastOrientation, DeviceOrientation::LandscapeLeft);
  // The recorded text carries the orientation as its number, and LandscapeLeft is 3.
  EXPECT_EQ(driver->calls.back(), "Pin(3)");

  EXPECT_TRUE(driver->Tap());
  EXPECT_EQ(anchor->clicks, 1);
  anchor->Close();
  EXPECT_EQ(driver->calls.back(), "Hide");
  EXPECT_FALSE(driver->shown);
}

TEST_F(DriverContractTest, AFailureReachesOnlyTheErrorCallbackAndHiddenShowingsReportNothing) {
  auto* driver = GameObject::Create("Driver", root->transform())->AddComponent<RecordingDriver>();
  anchor->driver = driver;
  auto entity = DriverEntity::ForMarkerless("L1", "Chair", Content("obj"), "/c/x.zip", true);
  anchor->Show(entity);
  // The failure ends this showing, which is why the Loaded call further down is refused.
  EXPECT_TRUE(driver->Fail("No Obj data found"));
  EXPECT_EQ(anchor->errors, (std::vector<std::string>{"No Obj data found"}));
  EXPECT_FALSE(driver->Loaded({}));  // after the error, no loaded
  EXPECT_FALSE(anchor->loaded);

  // A failed showing does not block the driver: the same one is shown again, and Hide then ends
  // that showing before anything has loaded.
  anchor->Show(entity);
  anchor->Close();
  EXPECT_FALSE(driver->Loaded({}));  // a late load after Hide is dropped
  EXPECT_FALSE(driver->Fail("late"));
  // Still the one message from the first showing, so the late failure added nothing.
  EXPECT_EQ(anchor->errors.size(), 1u);
  EXPECT_FALSE(anchor->loaded);
}

TEST_F(DriverContractTest, TheSameAnchorDrivesASurfaceDriver) {
  auto* obj = GameObject::Create("Picture", root->transform());
  // Hidden first, so that the activeSelf check after Show proves Show turned the object on.
  obj->SetActive(false);
  auto* driver = obj->AddComponent<StillPictureDriver>();
  anchor->driver = driver;
  auto content = Content("image");
  content->Offset = std::make_shared<Matrix>(Matrix{0, 0, 5});
  content->Rotation = std::make_shared<Matrix>(Matrix{0, 30, 0});
  auto entity = DriverEntity::ForMarker("M2", "Card", {640, 480}, content, std::nullopt, "/c/p.png", true);

  anchor->Show(entity);
  ASSERT_TRUE(anchor->loaded);  // this driver reports at once
  EXPECT_TRUE(obj->activeSelf());
  EXPECT_EQ(anchor->rotation, (Vector3{90, -90, 90}));
  EXPECT_EQ(anchor->scale, (Vector3{18, 0.05f, 32}));  // (360, 1, 640) / 20
  // The object's own scale is (w, 1, h), while the anchor was given (h, 1, w), so 32 and 18 change
  // places between the two checks.
  EXPECT_EQ(obj->transform()->localScale, (Vector3{32, 0.05f, 18}));
  EXPECT_NE(obj->GetComponent<BoxCollider>(), nullptr);

  anchor->tracking = true;
  engine.Tick();
  // On the marker: the offset (0, 0, 5) in engine axes, turned by the default (0, -90, 0) plus
  // the content's rotation (30, 0, 0) in engine axes.
  EXPECT_EQ(obj->transform()->localPosition, (Vector3{0, -5, 0}));
  // Compares where a direction ends up and not the rotation itself, because q and -q are the same
  // turn with different numbers.
  Vector3 onMarker = obj->transform()->localRotation * Vector3{0, 0, 1};
  Vector3 expected = Quaternion::Euler(30, -90, 0) * Vector3{0, 0, 1};
  EXPECT_NEAR(onMarker.x, expected.x, 1e-5f);
  EXPECT_NEAR(onMarker.y, expected.y, 1e-5f);
  EXPECT_NEAR(onMarker.z, expected.z, 1e-5f);

  anchor->fullscreen = true;
  engine.Tick();
  // Pinned, the object drops the marker offset of (0, -5, 0) and returns to the origin of its
  // parent.
  EXPECT_EQ(obj->transform()->localPosition, (Vector3{0, 0, 0}));
  Vector3 pinned = obj->transform()->localRotation * Vector3{1, 0, 0};
  EXPECT_NEAR(pinned.x, 0, 1e-5f);
  EXPECT_NEAR(pinned.z, 1, 1e-5f);  // (0, -90, 0): local right turns to forward

  anchor->Close();
  EXPECT_FALSE(obj->activeSelf());
}
