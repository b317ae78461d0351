#pragma once
#include <string>
#include <vector>

namespace arstage {

// Registers every screen with its build index ("00.preload" first, index 0).
void RegisterAllScenes();
// The scene names in build order.
const std::vector<std::string>& SceneNames();

void BuildPreloadScene();
// A screen whose own builder has not been written yet: its name and a back button.
void BuildPlaceholderScreen(const std::string& name);

}  // namespace arstage
