#include "analytics/AnalyticsSender.h"
#include "analytics/AnalyticsUploader.h"
#include "ar/markerdb/LogSystem.h"
#include "ar/markerdb/MarkerChecker.h"
#include "ar/tracker/ARCameraTracker.h"
#include "capture/CameraScreenshotTaker.h"
#include "drivers/DriverRig.h"
#include "engine/Camera.h"
#include "engine/UIBuilder.h"
#include "library/ContentManager.h"
#include "notices/PushNotificationController.h"
#include "onboarding/DeeplinksController.h"
#include "onboarding/UserManager.h"
#include "qr/QRCodeManager.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "server/client/MigrationManager.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/LoadingIndicators.h"
#include "shell/MenuManager.h"
#include "shell/PopupScreenManager.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "shell/startup/StartupFlow.h"
#include "stamp/StampManager.h"
#include "ui/EZLerp.h"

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
    layout->m_Description = Label(g->transform(), "Description", "", ui::Centered({792, 300}), type::Body, palette::Ink,
                                  TextAnchor::MiddleCenter);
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
    Button* cancel =
        SecondaryButton(g->transform(), "Button1", ui::Centered({384, size::Button}), "Cancel", "POPUP/CANCEL");
    layout->AddButton(ok);
    layout->AddButton(cancel);
    fit->m_Buttons = {cancel->GetComponent<RectTransform>(), ok->GetComponent<RectTransform>()};
  }
  g->SetActive(false);
  return layout;
}
}  // namespace

namespace {
// A menu entry's look follows the picture the menu manager gives its button: the entry
// of the screen shown ("...Active") is drawn in the accent, the others in grey.
class MenuEntryLook : public Component {
 public:
  Image* m_Button = nullptr;
  Image* m_Icon = nullptr;
  Text* m_Label = nullptr;

 protected:
  void LateUpdate() override {
    if (!m_Button) return;
    const std::string& s = m_Button->sprite;
    bool active = s.size() > 6 && s.compare(s.size() - 6, 6, "Active") == 0;
    Color c = active ? palette::Accent : palette::InkSecondary;
    if (m_Icon) m_Icon->color = c;
    if (m_Label) {
      m_Label->color = c;
      m_Label->fontStyle = active ? FontStyle::Bold : FontStyle::Normal;
    }
  }
};
}  // namespace

void BuildMenuBar(Transform* parent) {
  auto* menu = parent->gameObject()->AddComponent<MenuManager>();
  // Inside the safe area: the bar sits over the home indicator's strip, not under it.
  GameObject* layout = ui::MakeRect(parent, "MenuLayout", ui::Fill());
  layout->AddComponent<SafeArea>();
  auto* group = layout->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->blocksRaycasts = false;
  menu->m_MenuLayout = layout;
  menu->m_MenuAnimator = layout->AddComponent<Animator>();
  // A tap beside the bar closes it; the shade reaches past the safe area to the edges.
  constexpr float kBeyond = 4000;
  Image* shade = ui::MakeImage(layout->transform(), "Shade", ui::Fill(-kBeyond, -kBeyond, -kBeyond, -kBeyond),
                               palette::Scrim, true);
  shade->gameObject()->AddComponent<Button>()->onClick.Add([menu] { menu->CloseMenu(); });
  constexpr float kBar = 204;
  Image* bar =
      ui::MakeImage(layout->transform(), "Bar", ui::BottomBand(kBar + kBeyond, -kBeyond), palette::Surface, true);
  bar->cornerRadius = size::RadiusLarge;
  DividerLine(bar->transform(), "Divider", ui::TopBand(2));
  struct Entry {
    const char* name;
    const char* icon;   // the menu manager's picture names
    const char* shape;  // what is drawn
    const char* term;
    void (MenuManager::*go)();
  };
  static const Entry kEntries[] = {
      {"PhotoButton", "MenuCamera", "Tap", "MENU/CAMERA", &MenuManager::GoToPhoto},
      {"StampButton", "MenuStamp", "Check", "MENU/STAMP_RALLY", &MenuManager::GoToStamp},
      {"MarkerlessButton", "MenuMarkerless", "Plus", "MENU/MARKERLESS", &MenuManager::GoToMarkerless},
      {"NoticeButton", "MenuNotice", "Menu", "MENU/NOTICE", &MenuManager::GoToNotice},
      {"SettingButton", "MenuSetting", "Spinner", "MENU/SETTINGS", &MenuManager::GoToSetting},
  };
  const int n = static_cast<int>(std::size(kEntries));
  for (int i = 0; i < n; ++i) {
    const Entry& e = kEntries[i];
    // Equal shares of the bar's width.
    ui::Place place;
    place.anchorMin = {static_cast<float>(i) / n, 0};
    place.anchorMax = {static_cast<float>(i + 1) / n, 0};
    place.pivot = {0.5f, 0};
    place.size = {0, kBar};
    GameObject* g = ui::MakeRect(layout->transform(), e.name, place);
    Image* hit = g->AddComponent<Image>();
    hit->color = Color(1, 1, 1, 0);  // the whole share takes the tap; the icon and label show
    hit->sprite = e.icon;
    Button* b = g->AddComponent<Button>();
    Image* icon = ui::MakeImage(g->transform(), "Icon", ui::At({0.5f, 1}, {0, -space::S}, {size::Icon, size::Icon}),
                                palette::InkSecondary, false);
    icon->sprite = e.shape;
    Text* label = TermLabel(g->transform(), "Text", e.term, ui::BottomBand(60, space::M, space::XS, space::XS),
                            type::Small, palette::InkSecondary, TextAnchor::MiddleCenter);
    label->horizontalOverflow = HorizontalWrapMode::Overflow;
    label->ellipsis = true;
    b->targetGraphic = icon;
    auto* look = g->AddComponent<MenuEntryLook>();
    look->m_Button = hit;
    look->m_Icon = icon;
    look->m_Label = label;
    auto go = e.go;
    b->onClick.Add([menu, go] { (menu->*go)(); });
    menu->m_MenuButtonList.push_back(b);
    menu->m_DefaultIcon.push_back(e.icon);
    menu->m_ActiveIconList.push_back(std::string(e.icon) + "Active");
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
  auto* analytics = app->AddComponent<AnalyticsSender>();
  // Push registration starts with the analytics service.
  analytics->ServiceStarted += [] {
    if (auto* push = PushNotificationController::Instance) push->InitializePush();
  };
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
