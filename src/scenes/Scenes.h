#pragma once
#include <string>
#include <vector>

namespace arstage {

// Registers every screen with its build index ("00.preload" first, index 0).
// startFlow: the first scene starts the start-up flow (off for tests that drive screens).
void RegisterAllScenes(bool startFlow = true);
// The scene names in build order.
const std::vector<std::string>& SceneNames();

void BuildPreloadScene(bool startFlow);
void BuildSplashScreen();
// "05.marker.camera": the marker session screen.
void BuildMarkerCameraScreen();
class Transform;
void AddCameraPermissionNotice(Transform* canvas);
// "09.notice": the notices and history tabs. The history tab's body is built into the
// panel the screen gives it.
void BuildNoticeScreen();
void BuildNoticeHistoryTab(Transform* panel);
// The capture of a camera screen, on its capture button (the shutter sound included): the
// picture shows the camera's with what is under contentRoot.
class Button;
class CaptureController;
CaptureController* AddCapture(Transform* canvas, Button* captureButton, Transform* contentRoot);
// A camera screen's shutter, at the bottom centre of its parent: a white disc in a ring.
Button* MakeShutterButton(Transform* parent);
// "08.share": the captured picture, its gallery copy, the share sheet.
void BuildShareScreen();
// "11.webview": the page of the address stored under "WEBVIEW_URL".
void BuildWebviewScreen();
// A screen whose own builder has not been written yet: its name and a back button.
class GameObject;
GameObject* BuildPlaceholderScreen(const std::string& name);

}  // namespace arstage
