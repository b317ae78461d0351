// The markerless camera screen "06.markerless.camera": the content root on the floor
// (one driver of every type under it), the tracker switched to markerless tracking behind
// a short fade, the tap hint, and the close and capture buttons.
#include "ar/FloorScale.h"
#include "ar/MarkerTransform.h"
#include "ar/MarkererlessEvents.h"
#include "ar/MarkerlessController.h"
#include "ar/TouchControl.h"
#include "ar/TrackerController.h"
#include "drivers/DriverRig.h"
#include "drivers/SurfaceDriver.h"
#include "engine/Mesh.h"
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/Scenes.h"
#include "scenes/UiKit.h"
#include "shell/LoadingIndicators.h"
#include "ui/ActivatedScript.h"

namespace arstage {

namespace {
using namespace kit;

// A caption over the camera picture: white text on a dark rounded plate.
Text* OverlayCaption(Transform* parent, const std::string& name, const std::string& term, const ui::Place& place) {
  Image* plate = Card(parent, name + "Plate", place, place.size.y / 2);
  plate->color = palette::OverlayShade;
  return TermLabel(plate->transform(), name, term, ui::Fill(space::M, 0, space::M, 0), type::Body, palette::OverlayInk,
                   TextAnchor::MiddleCenter);
}
}  // namespace

void BuildMarkerlessCameraScreen() {
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  // Over the camera picture: a shaded band at the top with the screen's name.
  Image* band = ui::MakeImage(canvas->transform(), "TopShade", ui::TopBand(size::TopBar + 96), palette::OverlayShade);
  band->color.a = 0.35f;
  TermLabel(canvas->transform(), "Title", "MARKERLESS/TITLE", ui::TopBand(size::TopBar, 60), type::Title,
            palette::OverlayInk, TextAnchor::MiddleCenter, true);

  // The content root in the tracker camera's sensor space, as on the marker screen; the
  // floor anchor's pose is turned into it the same way a marker's is.
  GameObject* space = GameObject::Create("SensorSpace");
  space->transform()->localRotation = MarkerTransform::SensorSpaceRotation();
  GameObject* root = GameObject::Create("ContentRoot", space->transform());
  root->tag = MarkererlessEvents::TAG;
  auto* placement = root->AddComponent<MarkerTransform>();
  placement->m_IsMarkerless = true;
  // The drivers hang under the floor scale: floor content is larger than content on a print.
  GameObject* floor = GameObject::Create("FloorScale", root->transform());
  floor->AddComponent<FloorScale>()->m_MarkerTransform = placement;
  DriverRig rig = BuildDriverRig(floor->transform());
  auto plane = MakePlaneMesh();
  UsePlane(rig.video->gameObject(), plane);
  UsePlane(rig.video->m_BackSide, plane);
  UsePlane(rig.image->gameObject(), plane);
  // A model on the floor turns with a drag, scales with a pinch, and a tap sets it spinning
  // or stops it. The control sits between the driver's pivot and the model (the driver
  // squares the pivot up on every tracked frame); the spinner first, as the control takes
  // it when it starts.
  auto touchable = [](GameObject* pivot) {
    GameObject* touch = GameObject::Create("TouchControl", pivot->transform());
    std::vector<Transform*> models;
    for (size_t i = 0; i < pivot->transform()->childCount(); ++i)
      if (Transform* t = pivot->transform()->GetChild(i); t != touch->transform()) models.push_back(t);
    for (Transform* t : models) t->SetParent(touch->transform(), false);
    touch->AddComponent<ActivatedScript>();
    touch->AddComponent<TouchControl>();
  };
  rig.model->m_OnPivotCreated = touchable;
  rig.obj->m_OnPivotCreated = touchable;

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

  GameObject* controls = ui::MakeRect(canvas->transform(), "Controls", ui::Fill());
  controls->AddComponent<SafeArea>();
  Text* hint = OverlayCaption(controls->transform(), "TouchText", "MARKERLESS/LABEL/TAP_TO_PLACE",
                              ui::BottomBand(108, 336, 132, 132));
  controller->m_TouchText = hint->transform()->parent()->gameObject();
  Button* close =
      IconButton(controls->transform(), "BtnClose", ui::At({0, 1}, {space::L, -space::L}, {size::Button, size::Button}),
                 "Close", palette::OverlayInk);
  close->GetComponent<Image>()->color = palette::OverlayShade;
  close->onClick.Add([controller] { controller->OnClose(); });
  controller->m_BtnCapture = MakeShutterButton(controls->transform());
  controller->m_BtnCapture->gameObject()->SetActive(false);
  AddCapture(canvas->transform(), controller->m_BtnCapture, placement->transform());

  // Covers the camera view while the tracker switches to the floor; it takes no touch.
  GameObject* fade = ui::MakeRect(canvas->transform(), "LoadingFade", ui::Fill());
  fade->AddComponent<CanvasGroup>()->blocksRaycasts = false;
  ui::MakeImage(fade->transform(), "Cover", ui::Fill(), palette::Background);
  Spinner(fade->transform(), "Spinner", ui::Centered({120, 120}))->gameObject()->AddComponent<UIRotator>();
  auto* tracker = canvas->AddComponent<TrackerController>();
  tracker->m_TrackerMode = TrackerMode::MARKERLESS;
  tracker->m_LoadingFade = fade;

  // The developer log of tracked objects, switched on by hand when needed: it writes a
  // line every frame.
  GameObject::Create("MarkerlessEvents")->AddComponent<MarkererlessEvents>()->set_enabled(false);
  AddCameraPermissionNotice(canvas->transform());
}

}  // namespace arstage
