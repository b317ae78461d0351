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
// A screen whose own builder has not been written yet: its name and a back button.
class GameObject;
GameObject* BuildPlaceholderScreen(const std::string& name);

}  // namespace arstage
