// The markerless camera screen "06.markerless.camera": the content root on the floor
// (one driver of every type under it), the tracker switched to markerless tracking behind
// a short fade, the tap hint, and the close and capture buttons.
#include "ar/MarkererlessEvents.h"
#include "ar/MarkerlessController.h"
#include "ar/MarkerTransform.h"
#include "ar/TrackerController.h"
#include "drivers/DriverRig.h"
#include "drivers/SurfaceDriver.h"
#include "engine/Mesh.h"
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/Scenes.h"

namespace arstage {

void BuildMarkerlessCameraScreen() {
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);

  // The content root in the tracker camera's sensor space, as on the marker screen; the
  // floor anchor's pose is turned into it the same way a marker's is.
  GameObject* space = GameObject::Create("SensorSpace");
  space->transform()->localRotation = MarkerTransform::SensorSpaceRotation();
  GameObject* root = GameObject::Create("ContentRoot", space->transform());
  root->tag = MarkererlessEvents::TAG;
  auto* placement = root->AddComponent<MarkerTransform>();
  placement->m_IsMarkerless = true;
  DriverRig rig = BuildDriverRig(root->transform());
  auto plane = MakePlaneMesh();
  UsePlane(rig.video->gameObject(), plane);
  UsePlane(rig.video->m_BackSide, plane);
  UsePlane(rig.image->gameObject(), plane);

  GameObject* controllerObj = GameObject::Create("MarkerlessController");
  auto* controller = controllerObj->AddComponent<MarkerlessController>();
  controller->m_VideoDriver = rig.video;
  controller->m_ModelDriver = rig.model;
  controller->m_ObjDriver = rig.obj;
  controller->m_AudioDriver = rig.audio;
  controller->m_ImageDriver = rig.image;
  controller->m_TextDriver = rig.text;
  controller->m_UrlDriver = rig.url;
  controller->m_MarkerTransform = placement;

  Text* hint = ui::MakeText(canvas->transform(), "TouchText", "", {0, sh * 0.18f, sw, 80});
  hint->gameObject()->AddComponent<Localize>()->Term = "MARKERLESS/LABEL/TAP_TO_PLACE";
  controller->m_TouchText = hint->gameObject();
  Button* close = ui::MakeButton(canvas->transform(), "BtnClose", {40, sh - 180, 160, 140}, "Close");
  close->onClick.Add([controller] { controller->OnClose(); });
  controller->m_BtnCapture = ui::MakeButton(canvas->transform(), "BtnCapture", {sw / 2 - 90, 60, 180, 180}, "Capture");
  controller->m_BtnCapture->gameObject()->SetActive(false);

  // Covers the camera view while the tracker switches to the floor; it takes no touch.
  GameObject* fade = GameObject::Create("LoadingFade", canvas->transform());
  fade->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  ui::MakeImage(fade->transform(), "Cover", {}, false)->color = Color(0, 0, 0, 1);
  auto* tracker = canvas->AddComponent<TrackerController>();
  tracker->m_TrackerMode = TrackerMode::MARKERLESS;
  tracker->m_LoadingFade = fade;

  // The developer log of tracked objects, switched on by hand when needed: it writes a
  // line every frame.
  GameObject::Create("MarkerlessEvents")->AddComponent<MarkererlessEvents>()->set_enabled(false);
  AddCameraPermissionNotice(canvas->transform());
}

}  // namespace arstage
