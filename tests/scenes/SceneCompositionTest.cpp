// Every screen as the player builds it (the builders of src/scenes, loaded through the
// router), and the components it is made of: one row per screen, each component found in
// that screen's own objects, switched on or not.
#include <functional>
#include <string>
#include <vector>

#include "analytics/AnalyticsSender.h"
#include "ar/MarkerCanvas.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "ar/MarkererlessEvents.h"
#include "ar/MarkerlessController.h"
#include "ar/TouchCanvas.h"
#include "ar/TrackerController.h"
#include "ar/markerdb/ProgressCanvas.h"
#include "capture/CaptureController.h"
#include "capture/ShareCanvas.h"
#include "capture/WebviewController.h"
#include "engine/SceneManager.h"
#include "library/browser/ContentDetail.h"
#include "library/browser/ContentScrollingManager.h"
#include "ar/LoadingContent.h"
#include "notices/NoticeContentCanvas.h"
#include "onboarding/DeeplinksController.h"
#include "onboarding/DeviceSettingCanvas.h"
#include "onboarding/DeviceSettingToggle.h"
#include "onboarding/LocalizationCanvas.h"
#include "onboarding/LocalizeButton.h"
#include "onboarding/QuickLaunchCanvas.h"
#include "onboarding/QuickLaunchSettingCanvas.h"
#include "onboarding/RegisterCanvas.h"
#include "onboarding/SettingCanvas.h"
#include "onboarding/TutorialCanvas.h"
#include "qr/QRCameraController.h"
#include "qr/QRCodeManager.h"
#include "shell/LoadingIndicators.h"
#include "shell/MainMenu.h"
#include "shell/MenuButtonController.h"
#include "shell/MenuManager.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "shell/startup/StartupFlow.h"
#include "stamp/StampBehavior.h"
#include "stamp/StampIntroController.h"
#include "stamp/StampModeController.h"
#include "stamp/StampRallyCanvas.h"
#include "support/AppFixture.h"
#include "ui/ButtonEffect.h"
#include "ui/HighlightButton.h"
#include "ui/SafeAreaChecker.h"

namespace arstage::test {
namespace {

// How many components of one type the screen's own objects hold (inactive ones too).
struct Part {
  std::string type;
  // The scene is an argument and not captured, so a Part can be built before its screen exists and
  // asked later about whichever scene is active. The app-wide check below wraps this same
  // signature.
  std::function<size_t(Scene*)> count;
  // A lower bound, compared with EXPECT_GE: a screen may hold more than this and still pass. With
  // 8 button effects asked for, 9 pass and 7 fail.
  size_t atLeast = 1;
};

// The template argument decides what is counted, while the text is only printed in failure
// messages. Nothing ties the two together, so a row with mismatched names would still compile and
// then report the wrong component.
template <typename T>
Part Of(const char* type, size_t atLeast = 1) {
  return {type,
          [](Scene* scene) {
            size_t n = 0;
            // The search is not limited to one screen, so each hit is compared with the scene
            // asked about. Without that test, a component living in another loaded scene would be
            // credited to this screen.
            for (T* c : FindObjectsOfType<T>(true))
              if (c->gameObject()->scene() == scene) ++n;
            return n;
          },
          atLeast};
}

// One row of the table. The scene name serves three times: as the name to load, as the screen to
// wait for and as the name the active scene must then have.
struct Screen_ {
  const char* scene;
  // Passed negated as the third argument of LoadScene. It is true for the marker camera,
  // markerless camera and share rows.
  bool trackerCamera;
  std::vector<Part> parts;
};

class SceneCompositionTest : public AppFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so that the value is already in place while the base class brings
    // up the app. Set afterwards, it would come too late for anything done there.
    placeholderScreens = false;
    AppFixture::SetUp();
  }
};

// All rows run within one app, so each screen is loaded on top of what the row before it left, in
// table order. A screen that is not reached ends the whole test, while a missing component is only
// noted and the walk goes on.
TEST_F(SceneCompositionTest, EachScreenHoldsTheComponentsPlacedThere) {
  using G = GlobalManager;
  // Every screen made on the kit's page has the development builds' safe-area guide.
  const Part guide = Of<SafeAreaChecker>("SafeAreaChecker");
  const Screen_ screens[] = {
      {G::SCENE_DEVELOPMENT, false, {Of<DevelopmentCanvas>("DevelopmentCanvas"), guide,
                                     Of<HighlightButton>("HighlightButton", 3), Of<ButtonEffect>("ButtonEffect", 3)}},
      {G::SCENE_SPLASH, false, {Of<SplashScreenCanvas>("SplashScreenCanvas"), Of<ApplicationVersion>("ApplicationVersion"),
                                Of<UIRotator>("UIRotator")}},
      {G::SCENE_TUTORIAL, false, {Of<TutorialCanvas>("TutorialCanvas"), guide}},
      {G::SCENE_REGISTER, false, {Of<RegisterCanvas>("RegisterCanvas"), guide, Of<HighlightButton>("HighlightButton"),
                                  Of<ButtonEffect>("ButtonEffect")}},
      {G::SCENE_QUICK_LAUNCH, false, {Of<QuickLaunchCanvas>("QuickLaunchCanvas"), guide,
                                      Of<HighlightButton>("HighlightButton", 2), Of<ButtonEffect>("ButtonEffect", 2)}},
      {G::SCENE_MARKER_CAM, true, {Of<MarkerController>("MarkerController"), Of<MarkerTransform>("MarkerTransform"),
                                   Of<ProgressCanvas>("ProgressCanvas"), Of<QRCameraController>("QRCameraController"),
                                   Of<TrackerController>("TrackerController"), Of<TouchCanvas>("TouchCanvas"),
                                   Of<MarkerCanvas>("MarkerCanvas"), Of<StampModeController>("StampModeController"),
                                   Of<LoadingContent>("LoadingContent"), Of<CaptureController>("CaptureController"),
                                   Of<CameraPermissionChecker>("CameraPermissionChecker"),
                                   Of<StampIntroController>("StampIntroController"), Of<StampBehavior>("StampBehavior"),
                                   Of<ButtonEffect>("ButtonEffect", 2), Of<HighlightButton>("HighlightButton"),
                                   Of<MenuButtonController>("MenuButtonController"), Of<MainMenu>("MainMenu")}},
      {G::SCENE_MARKERLESS_CAM, true, {Of<MarkerlessController>("MarkerlessController"),
                                       Of<MarkerTransform>("MarkerTransform"), Of<TrackerController>("TrackerController"),
                                       Of<MarkererlessEvents>("MarkererlessEvents"),
                                       Of<CaptureController>("CaptureController"),
                                       Of<CameraPermissionChecker>("CameraPermissionChecker"),
                                       Of<ButtonEffect>("ButtonEffect")}},
      {G::SCENE_MARKERLESS_MENU, false, {Of<ContentScrollingManager>("ContentScrollingManager"),
                                         Of<ContentDetail>("ContentDetail"), guide,
                                         Of<HighlightButton>("HighlightButton", 3), Of<ButtonEffect>("ButtonEffect", 4),
                                         Of<MenuButtonController>("MenuButtonController")}},
      {G::SCENE_NOTICE, false, {Of<NoticeContentCanvas>("NoticeContentCanvas"),
                                Of<ContentScrollingManager>("ContentScrollingManager"), guide,
                                Of<MenuButtonController>("MenuButtonController")}},
      {G::SCENE_SETTING, false, {Of<SettingCanvas>("SettingCanvas"), guide, Of<ButtonEffect>("ButtonEffect", 8),
                                 Of<MenuButtonController>("MenuButtonController")}},
      {G::SCENE_WEBVIEW, false, {Of<WebviewController>("WebviewController"), Of<LoadingCanvas>("LoadingCanvas"),
                                 Of<LoadingText>("LoadingText"), Of<LoadingBar>("LoadingBar"), guide,
                                 Of<ButtonEffect>("ButtonEffect")}},
      {G::SCENE_LANGUAGES, false, {Of<LocalizationCanvas>("LocalizationCanvas"), Of<LocalizeButton>("LocalizeButton", 2),
                                   guide, Of<HighlightButton>("HighlightButton", 2), Of<ButtonEffect>("ButtonEffect", 4)}},
      {G::SCENE_DEVICE_SETTINGS, false, {Of<DeviceSettingCanvas>("DeviceSettingCanvas"),
                                         Of<DeviceSettingToggleApp>("DeviceSettingToggleApp", 2),
                                         Of<DeviceSettingToggleNative>("DeviceSettingToggleNative", 4), guide}},
      {G::SCENE_QUICK_LAUNCH_SETTINGS, false, {Of<QuickLaunchSettingCanvas>("QuickLaunchSettingCanvas"),
                                               Of<DeviceSettingToggleApp>("DeviceSettingToggleApp", 2), guide}},
      {G::SCENE_STAMP_RALLY, false, {Of<StampRallyCanvas>("StampRallyCanvas"), guide,
                                     Of<MenuButtonController>("MenuButtonController")}},
      {G::SCENE_SHARE, true, {Of<ShareCanvas>("ShareCanvas"), guide, Of<HighlightButton>("HighlightButton")}},
  };
  // The first scene's app-wide parts live for the run, under every screen (kept across
  // screen changes, so outside any one screen's scene).
  const auto appWide = [](Part p) {
    // The old counter is copied into the lambda before p.count is replaced. Calling p.count from
    // inside instead would make the function call itself. The scene argument is ignored, which is
    // why the caller below can pass nullptr.
    p.count = [f = p.count](Scene*) {
      size_t n = 0;
      // A component's object belongs to one scene, so adding up the counts of the loaded scenes
      // counts each component once.
      for (Scene* s : SceneManager::LoadedScenes()) n += f(s);
      return n;
    };
    return p;
  };
  // Checked before the loop below loads its first screen, so these parts have to come from the
  // start of the app and not from one of the listed screens.
  for (const Part& p : {Of<GlobalManager>("GlobalManager"), Of<PopupScreenManager>("PopupScreenManager"),
                        Of<MenuManager>("MenuManager"), Of<Request>("Request"),
                        Of<DeeplinksController>("DeeplinksController"), Of<QRCodeManager>("QRCodeManager"),
                        Of<AnalyticsSender>("AnalyticsSender")})
    EXPECT_GE(appWide(p).count(nullptr), p.atLeast) << G::SCENE_PRELOAD << ": " << p.type;

  for (const Screen_& s : screens) {
    // Puts the screen's name on the failures of the ASSERT lines below, which do not print it
    // themselves.
    SCOPED_TRACE(s.scene);
    gm->LoadScene(s.scene, false, !s.trackerCamera, false);
    ASSERT_TRUE(ReachScreen(s.scene, 10));
    engine->Tick();  // components made on the first frame (the language rows)
    // Fetched anew for each row, and only after the extra frame, because the scene of the row
    // before is no longer the one to count in.
    Scene* scene = SceneManager::GetActiveScene();
    ASSERT_NE(scene, nullptr);
    // Guards the counts that follow. Several screens share parts such as SafeAreaChecker, so a
    // former screen that was still active could satisfy part of the row by accident.
    ASSERT_EQ(scene->name(), s.scene);
    // EXPECT and not ASSERT, so one run lists every missing component of the screen and still
    // visits the remaining screens.
    for (const Part& p : s.parts) EXPECT_GE(p.count(scene), p.atLeast) << s.scene << ": " << p.type;
  }
}

}  // namespace
}  // namespace arstage::test
