#include "scenes/QRScreen.h"

#include "engine/UIBuilder.h"
#include "qr/QRCameraController.h"
#include "qr/ScanAnimation.h"
#include "qr/SwithCamera.h"
#include "ui/Easing.h"

namespace arstage {

namespace {
Image* Mark(Transform* parent, const std::string& name, float y) {
  // An end mark of the sweep: where the bar turns, never drawn.
  Image* mark = ui::MakeImage(parent, name, {0, y, 1080, 2}, false);
  mark->color.a = 0;
  mark->transform()->localPosition = Vector3(0, y, 0);
  return mark;
}
}  // namespace

QRScreenParts AddScanBarAndCameraSwitch(Transform* canvas) {
  QRScreenParts parts;
  GameObject* scanObj = GameObject::Create("ScanAnimation", canvas);
  auto* scan = scanObj->AddComponent<ScanAnimation>();
  scan->m_TopPosition = Mark(scanObj->transform(), "Top", 1500);
  scan->m_BottomPosition = Mark(scanObj->transform(), "Bottom", 420);
  Image* bar = ui::MakeImage(scanObj->transform(), "Bar", {0, 1500, 1080, 6}, false);
  Image* down = ui::MakeImage(bar->transform(), "GlowDown", {0, 1420, 1080, 80}, false);
  Image* up = ui::MakeImage(bar->transform(), "GlowUp", {0, 1506, 1080, 80}, false);
  down->color.a = up->color.a = 0.5f;
  scan->m_ImageBar = bar;
  scan->m_Speed = 1.5f;
  scan->m_AnimCurve = [](float t) { return Easing::GetEasingFunction(Easing::Type::EaseInOutSine, t); };
  scan->m_EffCurve = [](float t) { return Easing::GetEasingFunction(Easing::Type::EaseOutCubic, t); };
  parts.scan = scan;

  Button* button = ui::MakeButton(canvas, "SwitchCameraButton", {900, 1720, 140, 140}, "Switch");
  GameObject* effect = ui::MakeImage(canvas, "SwitchCameraEffect", {}, false)->gameObject();
  auto* switcher = button->gameObject()->AddComponent<SwithCamera>();
  switcher->m_ImageEffect = effect;
  button->onClick.Add([switcher] { switcher->SwitchCameraDevice(); });
  parts.switcher = switcher;
  return parts;
}

QRScreenParts AddQRScanning(Transform* canvas, GameObject* sessionObject, QRMarkerSession* session,
                            ProgressCanvas* progress) {
  QRScreenParts parts = AddScanBarAndCameraSwitch(canvas);
  // The frame marks the middle of the camera view, where codes are read.
  parts.frame = ui::MakeImage(canvas, "QRFrame", {290, 710, 500, 500}, false)->gameObject();
  parts.frame->SetActive(false);
  auto* controller = (sessionObject ? sessionObject : canvas->gameObject())->AddComponent<QRCameraController>();
  controller->m_MarkerController = session;
  controller->m_QRFrame = parts.frame;
  controller->m_ProgressCanvas = progress;
  parts.controller = controller;
  return parts;
}

}  // namespace arstage
