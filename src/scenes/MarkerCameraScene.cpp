// The marker camera screen "05.marker.camera": the progress overlay that brings every
// marker set into the tracker, then the session controller with the content root (one
// driver of every type and the stamp intro under it), the layers and buttons of the
// screen, the touch hints and the stamp panel.
#include <cmath>
#include <filesystem>

#include "ar/MarkerCanvas.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "ar/TouchCanvas.h"
#include "ar/TouchContentCanvas.h"
#include "ar/TrackerController.h"
#include "ar/TwistGasture.h"
#include "ar/markerdb/ProgressCanvas.h"
#include "drivers/AudioSourceComponent.h"
#include "drivers/DriverRig.h"
#include "drivers/DriverSupport.h"
#include "drivers/SurfaceDriver.h"
#include "drivers/VideoPlayer.h"
#include "engine/Debug.h"
#include "engine/FileLoader.h"
#include "engine/Mesh.h"
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/QRScreen.h"
#include "scenes/QRSessionBridge.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "server/client/BuildSettings.h"
#include "shell/GlobalManager.h"
#include "shell/AnimMenuState.h"
#include "shell/LoadingIndicators.h"
#include "shell/MainMenu.h"
#include "shell/MenuButtonController.h"
#include "stamp/StampBehavior.h"
#include "stamp/StampIntroController.h"
#include "stamp/StampModeController.h"

namespace arstage {

// The flat surfaces of the camera screens are ten units across, the plane the placement's
// numbers are made for (the flat drivers' distance factor of 10, models of 300 units on a
// marker): a driver's scale of (w, 1, h) then shows a picture 10w by 10h.
constexpr float PLANE_SIZE = 10;

std::shared_ptr<Mesh> MakePlaneMesh() {
  auto m = MakeSurfaceMesh();
  m->name = "Plane";
  std::vector<Vector3> v = m->vertices();
  for (auto& p : v) p = p * PLANE_SIZE;
  m->SetVertices(std::move(v));
  return m;
}

void UsePlane(GameObject* surface, const std::shared_ptr<Mesh>& plane) {
  if (auto* filter = surface ? surface->GetComponent<MeshFilter>() : nullptr) filter->mesh = plane;
}

namespace {

std::string StampIntroPath() { return std::string(ARSTAGE_SCENE_ASSETS_DIR) + "/stamp/stamp-intro.mp4"; }
// How long the intro plays (its clip's length).
constexpr float STAMP_INTRO_SECONDS = 1.2f;

// The stamp coming down: a low thud with a short knock on top.
std::shared_ptr<const AudioClip> StampClip() {
  static const std::shared_ptr<const AudioClip> clip = [] {
    auto c = std::make_shared<AudioClip>();
    c->name = "stamp";
    const int frames = AudioClip::kSampleRate * 2 / 5;
    c->samples.resize(static_cast<size_t>(frames) * AudioClip::kChannels);
    for (int i = 0; i < frames; ++i) {
      const float t = static_cast<float>(i) / AudioClip::kSampleRate;
      const float thud = 0.7f * std::sin(2 * 3.14159265f * 120 * t) * std::exp(-t * 14);
      const float knock = 0.3f * std::sin(2 * 3.14159265f * 900 * t) * std::exp(-t * 90);
      c->samples[static_cast<size_t>(i) * 2] = c->samples[static_cast<size_t>(i) * 2 + 1] = thud + knock;
    }
    c->sourceSampleRate = AudioClip::kSampleRate;
    c->sourceChannels = AudioClip::kChannels;
    return c;
  }();
  return clip;
}

// Starts the stamp with the intro: the placement switches the intro's video object on and
// off, and the stamp and its sound go with it.
class StampIntroStart : public Component {
 public:
  StampIntroController* m_Intro = nullptr;
  AudioSourceComponent* m_Sound = nullptr;

 protected:
  void OnEnable() override {
    if (m_Intro) m_Intro->StartAnimation();
    if (m_Sound) m_Sound->Play();
  }
  void OnDisable() override {
    if (m_Intro && m_Intro->m_StampObject) m_Intro->m_StampObject->SetActive(false);
    if (m_Sound) m_Sound->Stop();
  }
  bool WantsUpdate() const override { return false; }
};

// The stamp of the intro, in the camera's sensor space in front of the camera (beside the
// content root, so it stands still while the marker moves): a red stamp over the camera
// picture, shown while its state plays.
void BuildStampIntro(Transform* space, GameObject* introVideo) {
  GameObject* obj = GameObject::Create("StampIntro", space);
  auto* intro = obj->AddComponent<StampIntroController>();
  GameObject* model = GameObject::Create("StampModel", obj->transform());
  model->AddComponent<MeshFilter>()->mesh = MakeBoxMesh({0, 0, 0}, {1, 0.25f, 1}, "Stamp");
  auto material = std::make_shared<Material>(Shaders::STANDARD, "Stamp");
  material->color = Color::FromBytes(230, 31, 25);
  model->AddComponent<MeshRenderer>()->sharedMaterial = material;
  auto* animator = model->AddComponent<Animator>();
  model->AddComponent<StampBehavior>()->m_StateLength = STAMP_INTRO_SECONDS;
  model->SetActive(false);
  intro->m_StampObject = model;
  intro->m_StampAnimation = animator;
  auto* sound = obj->AddComponent<AudioSourceComponent>();
  sound->set_clip(StampClip());
  // The intro's video object is off until the intro plays.
  auto* start = introVideo->AddComponent<StampIntroStart>();
  start->m_Intro = intro;
  start->m_Sound = sound;
}

// The content root lives in the tracker camera's sensor space: the tracker camera stays at
// the origin facing +z, and the sensor space is turned a quarter about its view axis (see
// MarkerTransform.h).
MarkerTransform* BuildContentRoot(DriverRig& rig) {
  GameObject* space = GameObject::Create("SensorSpace");
  space->transform()->localRotation = MarkerTransform::SensorSpaceRotation();
  GameObject* root = GameObject::Create("ContentRoot", space->transform());
  auto* placement = root->AddComponent<MarkerTransform>();
  rig = BuildDriverRig(root->transform());
  auto plane = MakePlaneMesh();
  UsePlane(rig.video->gameObject(), plane);
  UsePlane(rig.video->m_BackSide, plane);
  UsePlane(rig.image->gameObject(), plane);
  // Models turn and scale by hand.
  rig.model->m_OnPivotCreated = [](GameObject* pivot) { pivot->AddComponent<TwistGasture>(); };
  rig.obj->m_OnPivotCreated = [](GameObject* pivot) { pivot->AddComponent<TwistGasture>(); };

  // The stamp intro: a video surface on the marker, inactive except while it plays.
  GameObject* stampCanvas = GameObject::Create("StampCanvas", root->transform());
  placement->m_CanvasStamp = stampCanvas->AddComponent<Canvas>();
  GameObject* video = GameObject::Create("StampVideo", stampCanvas->transform());
  video->AddComponent<MeshFilter>()->mesh = plane;
  auto* renderer = video->AddComponent<MeshRenderer>();
  renderer->sharedMaterial = std::make_shared<Material>(Shaders::VIDEO_REGULAR, "Stamp Intro");
  video->transform()->localScale = {24, 1, 24};  // on a marker like a picture fitted to it
  auto* player = video->AddComponent<VideoPlayer>();
  const std::string intro = StampIntroPath();
  if (std::filesystem::exists(intro))
    player->native().Load(FileUrl(intro));
  else
    Debug::LogWarning("Stamp intro video missing: " + intro);
  video->SetActive(false);
  placement->m_StampVideo = video;
  BuildStampIntro(space->transform(), video);
  return placement;
}

Image* Hint(Transform* parent, const std::string& name, const ui::Place& place, bool showOnAwake) {
  Image* img = ui::MakeImage(parent, name, place, Color::White(), false);
  img->sprite = "Tap";
  img->gameObject()->AddComponent<TouchContentCanvas>()->m_ShowOnAwake = showOnAwake;
  img->gameObject()->SetActive(false);
  return img;
}

// A layer of the screen: spans it, kept inside the safe area.
GameObject* Layer(Transform* canvas, const std::string& name) {
  GameObject* g = ui::MakeRect(canvas, name, ui::Fill());
  g->AddComponent<SafeArea>();
  return g;
}

// A caption over the camera picture: white text on a dark rounded plate.
Text* OverlayCaption(Transform* parent, const std::string& name, const std::string& text, const ui::Place& place) {
  Image* plate = kit::Card(parent, name + "Plate", place, place.size.y / 2);
  plate->color = kit::palette::OverlayShade;
  return kit::Label(plate->transform(), name, text, ui::Fill(kit::space::M, 0, kit::space::M, 0), kit::type::Body,
                    kit::palette::OverlayInk, TextAnchor::MiddleCenter);
}

// A round button over the camera picture.
Button* OverlayIconButton(Transform* parent, const std::string& name, const ui::Place& place, const std::string& icon) {
  Button* b = kit::IconButton(parent, name, place, icon, kit::palette::OverlayInk);
  b->GetComponent<Image>()->color = kit::palette::OverlayShade;
  return b;
}

// The home menu of the scanning layer: a round button at the bottom left that slides a
// dock with the main destinations up from under the screen's edge (and fades the scan
// hint away while it is up); tapping it again, or coming back to scanning, puts the dock
// away.
constexpr float kDockHeight = 264;
constexpr float kDockBottom = kit::space::XXL + 30 + kit::size::Button + kit::space::S;
constexpr float kDockAway = -(kDockBottom + kDockHeight + kit::space::XL);  // below the screen's edge
constexpr float kHomeMenuSeconds = 0.25f;

AnimationClip DockMotion(float from, float to, float seconds) {
  AnimationClip clip;
  clip.tracks.push_back({"HomeMenuDock", AnimationTrack::Property::PositionY,
                         seconds > 0 ? AnimationCurve::EaseOut(0, from, seconds, to)
                                     : AnimationCurve::Constant(0, 0, to)});
  return clip;
}

AnimationClip Fade(float from, float to, float seconds) {
  AnimationClip clip;
  clip.tracks.push_back({"", AnimationTrack::Property::Alpha, AnimationCurve::Linear(0, from, seconds, to)});
  return clip;
}

MainMenu* BuildHomeMenu(Transform* layer, GameObject* scanHint) {
  using namespace kit;
  GameObject* root = ui::MakeRect(layer, "HomeMenu", ui::Fill());
  auto* home = root->AddComponent<MainMenu>();
  Animator* animator = root->AddComponent<Animator>();
  animator->SetStateClip(AnimMenuStateName(AnimMenuState::OpenMenu), DockMotion(kDockAway, kDockBottom, kHomeMenuSeconds));
  animator->SetStateClip(AnimMenuStateName(AnimMenuState::CloseMenu),
                         DockMotion(kDockBottom, kDockAway, kHomeMenuSeconds));
  // Back on the scanning layer (after a marker's content, say), the dock is put away and
  // the hint shown again.
  AnimationClip reset = DockMotion(kDockAway, kDockAway, 0);
  reset.tracks.push_back({scanHint->name, AnimationTrack::Property::Alpha, AnimationCurve::Constant(0, 0, 1)});
  animator->SetStateClip(AnimMenuStateName(AnimMenuState::OnClose), std::move(reset));
  home->m_MenuAnimator = animator;
  home->m_ResetOnEnable = true;

  // The scan hint gives way to the dock.
  scanHint->transform()->SetParent(root->transform(), false);
  scanHint->AddComponent<CanvasGroup>();
  Animator* hint = scanHint->AddComponent<Animator>();
  hint->SetStateClip(AnimMenuStateName(AnimMenuState::OpenMenu), Fade(1, 0, kHomeMenuSeconds));
  hint->SetStateClip(AnimMenuStateName(AnimMenuState::CloseMenu), Fade(0, 1, kHomeMenuSeconds));
  home->m_ListToHide.push_back(hint);

  Image* dock = Card(root->transform(), "HomeMenuDock", ui::BottomBand(kDockHeight, kDockAway, space::L, space::L),
                     size::RadiusLarge);
  dock->raycastTarget = true;
  home->m_HiddenMenu = dock->gameObject();
  struct Entry {
    const char* name;
    const char* icon;
    const char* term;
    void (MainMenu::*go)();
  };
  // The menu bar's destinations, in its order.
  static const Entry kEntries[] = {
      {"HomeScanButton", "Tap", "MENU/CAMERA", &MainMenu::ScanButton},
      {"HomeStampButton", "Check", "MENU/STAMP_RALLY", &MainMenu::StampButton},
      {"HomeMarkerlessButton", "Plus", "MENU/MARKERLESS", &MainMenu::MarkerlessButton},
      {"HomeNoticeButton", "Menu", "MENU/NOTICE", &MainMenu::NoticeHistoryButton},
      {"HomeSettingButton", "Spinner", "MENU/SETTINGS", &MainMenu::SettingButon},
  };
  const int n = static_cast<int>(std::size(kEntries));
  for (int i = 0; i < n; ++i) {
    const Entry& e = kEntries[i];
    ui::Place place;
    place.anchorMin = {static_cast<float>(i) / n, 0};
    place.anchorMax = {static_cast<float>(i + 1) / n, 1};
    place.pivot = {0.5f, 0.5f};
    place.size = {0, 0};
    GameObject* g = ui::MakeRect(dock->transform(), e.name, place);
    Image* hit = g->AddComponent<Image>();
    hit->color = Color(1, 1, 1, 0);
    Button* b = g->AddComponent<Button>();
    Image* icon = ui::MakeImage(g->transform(), "Icon", ui::At({0.5f, 1}, {0, -space::L}, {size::Icon, size::Icon}),
                                palette::Accent, false);
    icon->sprite = e.icon;
    Text* label = TermLabel(g->transform(), "Text", e.term, ui::BottomBand(60, space::L, space::XS, space::XS),
                            type::Small, palette::Ink, TextAnchor::MiddleCenter);
    label->horizontalOverflow = HorizontalWrapMode::Overflow;
    label->ellipsis = true;
    b->targetGraphic = icon;
    auto go = e.go;
    b->onClick.Add([home, go] { (home->*go)(); });
  }

  Button* toggle = OverlayIconButton(layer, "HomeMenuButton",
                                     ui::At({0, 0}, {space::L, space::XXL + 30}, {size::Button, size::Button}), "Plus");
  toggle->onClick.Add([home, animator] {
    if (animator->currentState() == AnimMenuStateName(AnimMenuState::OpenMenu))
      home->HideMenu();
    else
      home->ShowMenu();
  });
  return home;
}

}  // namespace

void BuildMarkerCameraScreen() {
  using namespace kit;
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  // Over the camera picture: a shaded band at the top with the screen's name.
  Image* band = ui::MakeImage(canvas->transform(), "TopShade", ui::TopBand(size::TopBar + 96), palette::OverlayShade);
  band->color.a = 0.35f;
  TermLabel(canvas->transform(), "Title", "MENU/CAMERA", ui::TopBand(size::TopBar, 60), type::Title,
            palette::OverlayInk, TextAnchor::MiddleCenter, true);

  DriverRig rig;
  MarkerTransform* placement = BuildContentRoot(rig);
  // Zipped models unpack within the configured cap.
  if (rig.obj)
    rig.obj->m_MaxUnpackedBytes =
        static_cast<uint64_t>(std::max<int64_t>(1, BuildSettings::Current().limits.maxUnpackedBytes));

  // The session controller starts only once every marker set is in the tracker.
  GameObject* controllerObj = GameObject::Create("MarkerController");
  controllerObj->SetActive(false);
  auto* controller = controllerObj->AddComponent<MarkerController>();
  controller->m_VideoDriver = rig.video;
  controller->m_ModelDriver = rig.model;
  controller->m_ObjDriver = rig.obj;
  controller->m_AudioDriver = rig.audio;
  controller->m_ImageDriver = rig.image;
  controller->m_TextDriver = rig.text;
  controller->m_UrlDriver = rig.url;
  controller->m_MarkerTransform = placement;

  // Scanning: the scan frame and the menu layer, while nothing is locked.
  GameObject* scan = Layer(canvas->transform(), "CanvasScan");
  // The frame to hold a marker in: a rounded outline, nothing over the picture inside.
  Image* frame = ui::MakeImage(scan->transform(), "ScanFrame", ui::Centered({744, 744}, {0, 60}), Color::Clear());
  frame->cornerRadius = 56;
  frame->outlineWidth = 6;
  frame->outlineColor = Color(1, 1, 1, 0.85f);
  controller->m_CanvasScan = scan;
  GameObject* menu = Layer(canvas->transform(), "CanvasMenu");
  Text* hint =
      OverlayCaption(menu->transform(), "ScanHint", "Point the camera at a marker", ui::Centered({816, 108}, {0, -420}));
  // The way to every other screen: the menu bar's button at the top left (where the
  // close button of shown content is), the home menu at the bottom.
  OverlayIconButton(menu->transform(), "MenuButton", ui::At({0, 1}, {space::L, -space::L}, {size::Button, size::Button}),
                    "Menu")
      ->gameObject()
      ->AddComponent<MenuButtonController>();
  BuildHomeMenu(menu->transform(), hint->transform()->parent()->gameObject());
  controller->m_CanvasMenu = menu;

  // Shown content: its close and capture buttons (hidden by the intro of a stamp).
  GameObject* marker = Layer(canvas->transform(), "CanvasMarker");
  placement->m_CanvasMarker = marker->AddComponent<CanvasGroup>();
  controller->m_CanvasMarker = marker;
  controller->m_BtnBack = OverlayIconButton(
      marker->transform(), "BtnBack", ui::At({0, 1}, {space::L, -space::L}, {size::Button, size::Button}), "Close");
  controller->m_BtnBack->onClick.Add([controller] { controller->OnCloseButton(); });
  controller->m_BtnBack->gameObject()->SetActive(false);
  controller->m_BtnCapture = MakeShutterButton(marker->transform());
  controller->m_BtnCapture->gameObject()->SetActive(false);
  AddCapture(canvas->transform(), controller->m_BtnCapture, placement->transform());
  marker->SetActive(false);

  // The content layer with the touch hints, faded in while a marker is locked.
  GameObject* layer = Layer(canvas->transform(), "ContentLayer");
  layer->AddComponent<CanvasGroup>()->alpha = 0;
  layer->AddComponent<MarkerCanvas>()->m_MarkerTransform = placement;
  auto* touch = layer->AddComponent<TouchCanvas>();
  touch->m_MarkerController = controller;
  touch->m_MarkerTransform = placement;
  touch->m_TouchIcon =
      Hint(layer->transform(), "TouchIcon", ui::At({1, 0.5f}, {-space::XL, 0}, {168, 168}), true)->gameObject();
  touch->m_TouchContentIcon =
      Hint(layer->transform(), "TouchContentIcon", ui::Centered({240, 240}), false)->gameObject();

  // Quick launch: the notice, its later warning, and the ways back to normal launch.
  GameObject* quick = Layer(canvas->transform(), "QuickLaunchCanvas");
  controller->m_QuickLaunchCanvas = quick->AddComponent<CanvasGroup>();
  {
    // A pill at the top right: quick launch is on; tapping it offers the normal launch.
    Button* pill = ui::MakeButton(quick->transform(), "NormalLaunchButton",
                                  ui::At({1, 1}, {-space::L, -space::L}, {336, 108}), "Quick launch");
    Image* img = pill->GetComponent<Image>();
    img->color = palette::Accent;
    img->cornerRadius = 54;
    Text* t = pill->GetComponentInChildren<Text>(true);
    t->color = palette::OnAccent;
    t->fontSize = type::Caption;
    t->fontStyle = FontStyle::Bold;
    controller->m_BtnNormalLaunchPopups.push_back(pill);
  }
  GameObject* warning = ui::MakeRect(quick->transform(), "QuickLaunchWarning", ui::Fill());
  auto* warningGroup = warning->AddComponent<CanvasGroup>();
  warningGroup->alpha = 0;
  warningGroup->interactable = false;
  warningGroup->blocksRaycasts = false;
  controller->m_QuickLaunchWarningCanvas = warningGroup;
  {
    // A card at the bottom: what quick launch means, and the way back to normal launch.
    // The message and the button sit over the card as its siblings.
    Image* panel = Card(warning->transform(), "Panel", ui::BottomBand(360, 324, space::L, space::L), size::RadiusLarge);
    panel->raycastTarget = true;
    Text* message =
        Label(warning->transform(), "Message", "Only the markers of your quick-launch publishers are scanned.",
              ui::BottomBand(156, 324 + size::Button + space::L, space::XXL, space::XXL), type::Body, palette::Ink,
              TextAnchor::MiddleCenter);
    message->ellipsis = true;
    controller->m_BtnNormalLaunchPopups.push_back(
        PrimaryButton(warning->transform(), "NormalLaunchWarningButton",
                      ui::BottomBand(size::Button, 324 + space::M, space::XXL, space::XXL), "Normal launch"));
  }

  // The stamp panel of this screen, and the overlay of a running download.
  controller->m_StampController = BuildStampPanel(canvas->transform());
  BuildLoadingContent(controller, placement);
  // The tracker in marker mode while this screen is up: a screen before it may have left
  // it stopped or on the floor (the markerless screen stops it when it ends, and the
  // tracker camera stays on when that screen goes straight here).
  GameObject::Create("TrackerController")->AddComponent<TrackerController>()->m_TrackerMode = TrackerMode::MARKER;

  // While the marker sets load: a calm sheet with the progress.
  GameObject* overlay = ui::MakeCanvas("ProgressCanvas", 100);
  overlay->AddComponent<CanvasGroup>();
  ui::MakeImage(overlay->transform(), "Background", ui::Fill(), palette::Background, true);
  auto* progress = overlay->AddComponent<ProgressCanvas>();
  progress->m_Controller = controllerObj;
  kit::Spinner(overlay->transform(), "Spinner", ui::Centered({120, 120}, {0, 240}))
      ->gameObject()
      ->AddComponent<UIRotator>();
  progress->m_Amount = Label(overlay->transform(), "Amount", "", ui::Centered({900, 84}, {0, 72}), type::Headline,
                             palette::Ink, TextAnchor::MiddleCenter, true);
  progress->m_Progress = ProgressBar(overlay->transform(), "Bar", ui::Centered({792, 24}, {0, -36}));
  progress->m_QuickLaunchStatus =
      Label(overlay->transform(), "QuickLaunchStatus", "Quick launch: ", ui::Centered({900, 60}, {0, -132}),
            type::Caption, palette::InkSecondary, TextAnchor::MiddleCenter);
  // QR codes in the same camera pictures open their marker through the session.
  auto* bridge = controllerObj->AddComponent<QRSessionBridge>();
  bridge->m_Controller = controller;
  AddQRScanning(canvas->transform(), controllerObj, bridge, progress);
  AddCameraPermissionNotice(canvas->transform());
}

}  // namespace arstage
