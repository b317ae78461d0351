#include "scenes/QRScreen.h"

#include "engine/UIBuilder.h"
#include "qr/QRCameraController.h"
#include "qr/ScanAnimation.h"
#include "qr/SwithCamera.h"
#include "scenes/UiKit.h"
#include "ui/Easing.h"

namespace arstage {

namespace {
using namespace kit;

// An end mark of the sweep: where the bar turns (its local position), never drawn. The
// sweep runs over the middle of the screen, from y0 to y1 canvas units above its centre.
Image* Mark(Transform* parent, const std::string& name, float y) {
  Image* mark =
      ui::MakeImage(parent, name, ui::Place{{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, y}, {0, 2}}, Color::Clear());
  return mark;
}
}  // namespace

QRScreenParts AddScanBarAndCameraSwitch(Transform* canvas) {
  QRScreenParts parts;
  GameObject* scanObj = ui::MakeRect(canvas, "ScanAnimation", ui::Fill());
  auto* scan = scanObj->AddComponent<ScanAnimation>();
  scan->m_TopPosition = Mark(scanObj->transform(), "Top", 540);
  scan->m_BottomPosition = Mark(scanObj->transform(), "Bottom", -540);
  // The bar: a thin bright line across the view, with a soft glow in front of it (below it
  // going down, above it going up) that grows as it sweeps.
  Image* bar =
      ui::MakeImage(scanObj->transform(), "Bar", ui::Place{{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 540}, {-96, 6}},
                    Color(0.75f, 0.85f, 1.0f, 0.95f));
  bar->sprite = "Circle";
  Image* down = ui::MakeImage(bar->transform(), "GlowDown", ui::Place{{0, 0}, {1, 0}, {0.5f, 1}, {0, 0}, {0, 96}},
                              Color(0.55f, 0.72f, 1.0f, 0.45f));
  down->sprite = "FadeDown";
  Image* up = ui::MakeImage(bar->transform(), "GlowUp", ui::Place{{0, 1}, {1, 1}, {0.5f, 0}, {0, 0}, {0, 96}},
                            Color(0.55f, 0.72f, 1.0f, 0.45f));
  up->sprite = "FadeUp";
  scan->m_ImageBar = bar;
  scan->m_Speed = 1.5f;
  scan->m_AnimCurve = [](float t) { return Easing::GetEasingFunction(Easing::Type::EaseInOutSine, t); };
  scan->m_EffCurve = [](float t) { return Easing::GetEasingFunction(Easing::Type::EaseOutCubic, t); };
  parts.scan = scan;

  // The camera switch: a round button at the bottom right of the view.
  Button* button = kit::IconButton(canvas, "SwitchCameraButton",
                                   ui::At({1, 0}, {-space::L, space::XXL + 30}, {size::Button, size::Button}),
                                   "SwitchCamera", palette::OverlayInk);
  button->GetComponent<Image>()->color = palette::OverlayShade;
  // While the camera switches, the view dims.
  GameObject* effect =
      ui::MakeImage(canvas, "SwitchCameraEffect", ui::Fill(), Color(0, 0, 0, 0.55f), false)->gameObject();
  auto* switcher = button->gameObject()->AddComponent<SwithCamera>();
  switcher->m_ImageEffect = effect;
  button->onClick.Add([switcher] { switcher->SwitchCameraDevice(); });
  parts.switcher = switcher;
  // The sweep's ends are read from the marks' local positions when it starts: lay them out.
  uilayout::RebuildSubtree(scanObj);
  return parts;
}

QRScreenParts AddQRScanning(Transform* canvas, GameObject* sessionObject, QRMarkerSession* session,
                            ProgressCanvas* progress) {
  QRScreenParts parts = AddScanBarAndCameraSwitch(canvas);
  // The frame marks the middle of the camera view, where codes are read.
  // Where the marker screen has its scan frame, the two outlines coincide.
  Image* frame = ui::MakeImage(canvas, "QRFrame", ui::Centered({744, 744}, {0, 60}), Color::Clear());
  frame->cornerRadius = 56;
  frame->outlineWidth = 6;
  frame->outlineColor = Color(1, 1, 1, 0.85f);
  parts.frame = frame->gameObject();
  parts.frame->SetActive(false);
  auto* controller = (sessionObject ? sessionObject : canvas->gameObject())->AddComponent<QRCameraController>();
  controller->m_MarkerController = session;
  controller->m_QRFrame = parts.frame;
  controller->m_ProgressCanvas = progress;
  parts.controller = controller;
  return parts;
}

}  // namespace arstage
