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
// Those, plus the QR frame (hidden until scanning starts) and the routing controller on
// the session controller's object `sessionObject` (so scanning starts and stops with the
// session), tied to the session and the screen's marker-set overlay.
QRScreenParts AddQRScanning(Transform* canvas, GameObject* sessionObject, QRMarkerSession* session,
                            ProgressCanvas* progress);

}  // namespace arstage
