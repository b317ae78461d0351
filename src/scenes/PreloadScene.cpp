#include "analytics/AnalyticsSender.h"
#include "analytics/AnalyticsUploader.h"
#include "ar/markerdb/LogSystem.h"
#include "ar/markerdb/MarkerChecker.h"
#include "ar/tracker/ARCameraTracker.h"
#include "capture/CameraScreenshotTaker.h"
#include "engine/Camera.h"
#include "library/ContentManager.h"
#include "ui/EZLerp.h"
#include "drivers/DriverRig.h"
#include "notices/PushNotificationController.h"
#include "qr/QRCodeManager.h"
#include "server/client/MigrationManager.h"
#include "server/client/Request.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "stamp/StampManager.h"
#include "shell/startup/StartupFlow.h"
#include "engine/UIBuilder.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "shell/GlobalManager.h"
#include "shell/LoadingIndicators.h"
#include "shell/PopupScreenManager.h"
#include "onboarding/DeeplinksController.h"
#include "onboarding/UserManager.h"
#include "scenes/OnboardingScenes.h"
#include "shell/MenuManager.h"

namespace arstage {

namespace {
using namespace kit;

PopupScreenLayout* MakeLayout(Transform* parent, const std::string& name, int buttons, bool longText) {
  GameObject* g = ui::MakeRect(parent, name, ui::Fill());
  auto* group = g->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->blocksRaycasts = false;
  ui::MakeImage(g->transform(), "Shade", ui::Fill(), palette::Scrim, true);  // catches every touch while shown
  Image* panel = Card(g->transform(), "Panel", ui::Centered({912, 600}), size::RadiusLarge);
  auto* layout = g->AddComponent<PopupScreenLayout>();
  auto* fit = g->AddComponent<DialogLayout>();
  fit->m_Panel = panel;
  if (longText) {
    ScrollRect* scroll = ui::MakeScrollView(g->transform(), "Scroll", ui::Centered({792, 960}));
    layout->m_Scroll = scroll;
    fit->m_Scroll = scroll;
    fit->m_MaxTextHeight = 960;
    Text* text = Label(scroll->content->transform(), "Description", "", ui::TopBand(100), type::Body, palette::Ink,
                       TextAnchor::UpperLeft);
    layout->m_Description = text;
  } else {
    layout->m_Description =
        Label(g->transform(), "Description", "", ui::Centered({792, 300}), type::Body, palette::Ink, TextAnchor::MiddleCenter);
  }
  layout->m_Description->lineSpacing = 1.1f;
  layout->m_Description->ellipsis = !longText;
  fit->m_Description = layout->m_Description;
  if (buttons == 1) {
    Button* ok = PrimaryButton(g->transform(), "Button0", ui::Centered({792, size::Button}), "OK", "POPUP/OK");
    layout->AddButton(ok);
    fit->m_Buttons = {ok->GetComponent<RectTransform>()};
  } else {
    // The confirming button on the right, the one that backs out on the left.
    Button* ok = PrimaryButton(g->transform(), "Button0", ui::Centered({384, size::Button}), "OK", "POPUP/OK");
    Button* cancel = SecondaryButton(g->transform(), "Button1", ui::Centered({384, size::Button}), "Cancel", "POPUP/CANCEL");
    layout->AddButton(ok);
    layout->AddButton(cancel);
    fit->m_Buttons = {cancel->GetComponent<RectTransform>(), ok->GetComponent<RectTransform>()};
  }
  g->SetActive(false);
  return layout;
}
}  // namespace

void BuildMenuBar(Transform* parent) {
  auto* menu = parent->gameObject()->AddComponent<MenuManager>();
  GameObject* layout = GameObject::Create("MenuLayout", parent);
  auto* group = layout->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->blocksRaycasts = false;
  menu->m_MenuLayout = layout;
  menu->m_MenuAnimator = layout->AddComponent<Animator>();
  // A tap beside the bar closes it.
  Image* shade = ui::MakeImage(layout->transform(), "Shade", {});
  shade->color = Color{0.05f, 0.06f, 0.09f, 0.45f};
  shade->gameObject()->AddComponent<Button>()->onClick.Add([menu] { menu->CloseMenu(); });
  ui::MakeImage(layout->transform(), "Bar", {0, 0, 1080, 240})->color = Color::White();
  struct Entry {
    const char* name;
    const char* icon;
    const char* term;
    void (MenuManager::*go)();
  };
  static const Entry kEntries[] = {
      {"PhotoButton", "MenuCamera", "MENU/CAMERA", &MenuManager::GoToPhoto},
      {"StampButton", "MenuStamp", "MENU/STAMP_RALLY", &MenuManager::GoToStamp},
      {"MarkerlessButton", "MenuMarkerless", "MENU/MARKERLESS", &MenuManager::GoToMarkerless},
      {"NoticeButton", "MenuNotice", "MENU/NOTICE", &MenuManager::GoToNotice},
      {"SettingButton", "MenuSetting", "MENU/SETTINGS", &MenuManager::GoToSetting},
  };
  float x = 0;
  for (const Entry& e : kEntries) {
    Button* b = ui::MakeButton(layout->transform(), e.name, {x, 0, 216, 240}, "", e.term);
    auto go = e.go;
    b->onClick.Add([menu, go] { (menu->*go)(); });
    menu->m_MenuButtonList.push_back(b);
    menu->m_DefaultIcon.push_back(e.icon);
    menu->m_ActiveIconList.push_back(std::string(e.icon) + "Active");
    x += 216;
  }
  layout->SetActive(false);
}

void BuildPreloadScene(bool startFlow) {
  GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  GameObject* app = GameObject::Create("App");
  app->AddComponent<MigrationManager>();
  app->AddComponent<Request>();
  app->AddComponent<StampManager>();
  app->AddComponent<ContentManager>();
  app->AddComponent<LogSystem>();
  app->AddComponent<AnalyticsSender>();
  app->AddComponent<AnalyticsUploader>();
  app->AddComponent<PushNotificationController>();
  app->AddComponent<DefaultLangController>();
  app->AddComponent<EZLerp>();
  app->AddComponent<UserManager>();
  app->AddComponent<DeeplinksController>();

  // The tracker's camera: off until a screen asks for the tracker camera.
  GameObject* arCamera = GameObject::Create("ARCamera");
  auto* trackerCam = arCamera->AddComponent<Camera>();
  trackerCam->set_enabled(false);
  arCamera->AddComponent<ARCameraTracker>()->set_enabled(false);
  arCamera->AddComponent<MarkerChecker>();
  arCamera->AddComponent<CameraScreenshotTaker>();
  // The QR scanner reads the pictures this camera shows; the marker camera screen
  // switches it on and off.
  arCamera->AddComponent<QRCodeManager>()->set_enabled(false);

  GameObject* gmObj = GameObject::Create("GlobalManager");
  auto* gm = gmObj->AddComponent<GlobalManager>();
  GameObject* bgCam = GameObject::Create("BackgroundCamera", gmObj->transform());
  bgCam->tag = "MainCamera";
  gm->m_BackgroundCamera = bgCam->AddComponent<Camera>();
  GameObject* fade = ui::MakeCanvas("FadeCanvas", 1000, gmObj->transform());
  gm->m_CanvasGroup = fade->AddComponent<CanvasGroup>();
  gm->m_CanvasGroup->alpha = 1;  // the first screen fades in
  // Screens fade through the app's background colour.
  gm->m_Blocker = ui::MakeImage(fade->transform(), "Blocker", ui::Fill(), kit::palette::Background, true);
  GameObject* fps = ui::MakeCanvas("FrameRateChecker", 1001, gmObj->transform());
  kit::Label(fps->transform(), "FPS", "", ui::At({0, 1}, {kit::space::S, -kit::space::S}, {240, 48}), kit::type::Small,
             kit::palette::InkSecondary);
  fps->SetActive(false);
  gm->m_FrameRateChecker = fps;

  GameObject* popupCanvas = ui::MakeCanvas("PopupCanvas", 900);
  auto* psm = popupCanvas->AddComponent<PopupScreenManager>();
  psm->m_OneButtonPopupLayout = MakeLayout(popupCanvas->transform(), "OneButtonPopup", 1, false);
  psm->m_TwoButtonPopupLayout = MakeLayout(popupCanvas->transform(), "TwoButtonPopup", 2, false);
  psm->m_LongTextPopupLayout = MakeLayout(popupCanvas->transform(), "LongTextPopup", 1, true);
  GameObject* loading = ui::MakeRect(popupCanvas->transform(), "LoadingPopup", ui::Fill());
  psm->m_LoadingPopupLayout = loading->AddComponent<CanvasGroup>();
  ui::MakeImage(loading->transform(), "Shade", ui::Fill(), Color(0, 0, 0, 0.28f), true);
  kit::Card(loading->transform(), "Card", ui::Centered({264, 264}), kit::size::RadiusLarge);
  kit::Spinner(loading->transform(), "Spinner", ui::Centered({144, 144}))->gameObject()->AddComponent<UIRotator>();
  loading->SetActive(false);

  // The menu bar: over every screen, under the popups.
  BuildMenuBar(ui::MakeCanvas("MenuCanvas", 850)->transform());

  // The follow-up content chooser: an overlay of its own, closed by the back key too.
  BuildMediaManager(ui::MakeCanvas("ChooserCanvas", 800)->transform());

  // The development console refreshes the content client after its changes; its data
  // reset also starts the history over (before the client list is read again from the
  // emptied preferences).
  DevelopmentCanvasHooks::OnEnvironmentChanged = [] { Request::InitAPI(); };
  DevelopmentCanvasHooks::OnDataCleared = [] {
    if (ContentManager::Instance) ContentManager::Instance->Clear();
    if (Request::Instance) Request::InitClientIdList();
  };

  // Last: it starts the first screen, once everything above exists.
  if (startFlow) GameObject::Create("Preload")->AddComponent<PreloadController>();
}

}  // namespace arstage
