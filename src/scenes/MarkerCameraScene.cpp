// The marker camera screen "05.marker.camera": the progress overlay that brings every
// marker set into the tracker, then the session controller with the content root (one
// driver of every type and the stamp intro under it), the layers and buttons of the
// screen, the touch hints and the stamp panel.
#include <filesystem>

#include "ar/MarkerCanvas.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "ar/TouchCanvas.h"
#include "ar/TouchContentCanvas.h"
#include "ar/TwistGasture.h"
#include "ar/markerdb/ProgressCanvas.h"
#include "drivers/DriverRig.h"
#include "drivers/DriverSupport.h"
#include "drivers/SurfaceDriver.h"
#include "drivers/VideoPlayer.h"
#include "engine/Debug.h"
#include "engine/FileLoader.h"
#include "engine/Mesh.h"
#include "engine/UIBuilder.h"
#include "scenes/QRScreen.h"
#include "scenes/QRSessionBridge.h"
#include "server/client/BuildSettings.h"
#include "scenes/Scenes.h"
#include "shell/GlobalManager.h"
#include "stamp/StampModeController.h"

namespace arstage {

namespace {

std::string StampIntroPath() { return std::string(ARSTAGE_SCENE_ASSETS_DIR) + "/stamp/stamp-intro.mp4"; }

// The flat surfaces of this screen are ten units across, the plane the placement's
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
  return placement;
}

Image* Hint(Transform* parent, const std::string& name, Rect r, bool showOnAwake) {
  Image* img = ui::MakeImage(parent, name, r, false);
  img->gameObject()->AddComponent<TouchContentCanvas>()->m_ShowOnAwake = showOnAwake;
  img->gameObject()->SetActive(false);
  return img;
}

}  // namespace

void BuildMarkerCameraScreen() {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeText(canvas->transform(), "Title", GlobalManager::SCENE_MARKER_CAM, {0, sh - 220, sw, 120});

  DriverRig rig;
  MarkerTransform* placement = BuildContentRoot(rig);
  // Zipped models unpack within the configured cap.
  if (rig.obj)
    rig.obj->m_MaxUnpackedBytes = static_cast<uint64_t>(std::max<int64_t>(1, BuildSettings::Current().limits.maxUnpackedBytes));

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
  GameObject* scan = GameObject::Create("CanvasScan", canvas->transform());
  Image* frame = ui::MakeImage(scan->transform(), "ScanFrame", {sw * 0.15f, sh * 0.3f, sw * 0.7f, sw * 0.7f}, false);
  frame->color = Color(1, 1, 1, 0.35f);
  controller->m_CanvasScan = scan;
  GameObject* menu = GameObject::Create("CanvasMenu", canvas->transform());
  ui::MakeText(menu->transform(), "ScanHint", "Point the camera at a marker", {0, sh * 0.22f, sw, 80});
  controller->m_CanvasMenu = menu;

  // Shown content: its close and capture buttons (hidden by the intro of a stamp).
  GameObject* marker = GameObject::Create("CanvasMarker", canvas->transform());
  placement->m_CanvasMarker = marker->AddComponent<CanvasGroup>();
  controller->m_CanvasMarker = marker;
  controller->m_BtnBack = ui::MakeButton(marker->transform(), "BtnBack", {40, sh - 180, 160, 140}, "Close");
  controller->m_BtnBack->onClick.Add([controller] { controller->OnCloseButton(); });
  controller->m_BtnBack->gameObject()->SetActive(false);
  controller->m_BtnCapture = ui::MakeButton(marker->transform(), "BtnCapture", {sw / 2 - 90, 60, 180, 180}, "Capture");
  controller->m_BtnCapture->gameObject()->SetActive(false);
  marker->SetActive(false);

  // The content layer with the touch hints, faded in while a marker is locked.
  GameObject* layer = GameObject::Create("ContentLayer", canvas->transform());
  layer->AddComponent<CanvasGroup>()->alpha = 0;
  layer->AddComponent<MarkerCanvas>()->m_MarkerTransform = placement;
  auto* touch = layer->AddComponent<TouchCanvas>();
  touch->m_MarkerController = controller;
  touch->m_MarkerTransform = placement;
  touch->m_TouchIcon = Hint(layer->transform(), "TouchIcon", {sw - 220, sh * 0.45f, 160, 160}, true)->gameObject();
  touch->m_TouchContentIcon =
      Hint(layer->transform(), "TouchContentIcon", {sw / 2 - 120, sh * 0.5f - 120, 240, 240}, false)->gameObject();

  // Quick launch: the notice, its later warning, and the ways back to normal launch.
  GameObject* quick = GameObject::Create("QuickLaunchCanvas", canvas->transform());
  controller->m_QuickLaunchCanvas = quick->AddComponent<CanvasGroup>();
  controller->m_BtnNormalLaunchPopups.push_back(
      ui::MakeButton(quick->transform(), "NormalLaunchButton", {sw - 340, sh - 180, 300, 120}, "Quick launch"));
  GameObject* warning = GameObject::Create("QuickLaunchWarning", quick->transform());
  auto* warningGroup = warning->AddComponent<CanvasGroup>();
  warningGroup->alpha = 0;
  warningGroup->interactable = false;
  warningGroup->blocksRaycasts = false;
  controller->m_QuickLaunchWarningCanvas = warningGroup;
  ui::MakeImage(warning->transform(), "Panel", {sw * 0.1f, sh * 0.12f, sw * 0.8f, 220}, true)->color =
      Color(0, 0, 0, 0.6f);
  ui::MakeText(warning->transform(), "Message", "Only the markers of your quick-launch publishers are scanned.",
               {sw * 0.12f, sh * 0.12f + 100, sw * 0.76f, 100});
  controller->m_BtnNormalLaunchPopups.push_back(ui::MakeButton(
      warning->transform(), "NormalLaunchWarningButton", {sw * 0.3f, sh * 0.12f + 10, sw * 0.4f, 80}, "Normal launch"));

  // The stamp panel of this screen.
  GameObject* stamp = GameObject::Create("StampPanel", canvas->transform());
  controller->m_StampController = stamp->AddComponent<StampModeController>();

  GameObject* overlay = ui::MakeCanvas("ProgressCanvas", 100);
  overlay->AddComponent<CanvasGroup>();
  ui::MakeImage(overlay->transform(), "Background", {});
  auto* progress = overlay->AddComponent<ProgressCanvas>();
  progress->m_Controller = controllerObj;
  progress->m_Progress = ui::MakeImage(overlay->transform(), "Bar", {140, 900, 800, 40}, false);
  progress->m_Amount = ui::MakeText(overlay->transform(), "Amount", "", {140, 960, 800, 80});
  progress->m_QuickLaunchStatus =
      ui::MakeText(overlay->transform(), "QuickLaunchStatus", "Quick launch: ", {140, 800, 800, 80});
  // QR codes in the same camera pictures open their marker through the session.
  auto* bridge = controllerObj->AddComponent<QRSessionBridge>();
  bridge->m_Controller = controller;
  AddQRScanning(canvas->transform(), controllerObj, bridge, progress);
  AddCameraPermissionNotice(canvas->transform());
}

}  // namespace arstage
