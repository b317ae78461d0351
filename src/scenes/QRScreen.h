#pragma once
// The QR parts of the camera screens, for their builders: the QR frame and the routing
// controller (marker camera screen), the scan bar and the camera switch button.
namespace arstage {

class GameObject;
class ProgressCanvas;
class QRCameraController;
class QRMarkerSession;
class ScanAnimation;
class SwithCamera;
class Transform;

struct QRScreenParts {
  QRCameraController* controller = nullptr;
  GameObject* frame = nullptr;
  ScanAnimation* scan = nullptr;
  SwithCamera* switcher = nullptr;
};

// The scan bar and the camera switch button under `canvas`.
QRScreenParts AddScanBarAndCameraSwitch(Transform* canvas);
// Those, plus the QR frame and the routing controller on `canvas`'s object, tied to the
// screen's marker session and its marker-set overlay.
QRScreenParts AddQRScanning(Transform* canvas, QRMarkerSession* session, ProgressCanvas* progress);

}  // namespace arstage
