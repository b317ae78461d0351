#pragma once
// The quick-launch choice "04.1.quick.launch.options": two switches, and Next, which with
// quick launch on sends the user to the quick-launch web page (it answers with a deep
// link) and otherwise goes straight to the camera.
#include <map>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class QuickLaunchCanvas : public Component {
 public:
  Button* m_NextButton = nullptr;
  Button* m_DescriptionButton = nullptr;
  Button* m_BackButton = nullptr;
  Toggle* m_ShowQuickLaunchToggle = nullptr;
  Toggle* m_EnableQuickLaunchToggle = nullptr;
  std::vector<std::string> m_KeyList = {"Main", "Description"};
  std::vector<CanvasGroup*> m_ValueList;
  std::map<std::string, CanvasGroup*> CanvasGroupDict_;

  void ShowCanvas(const std::string& canvasName);
  // The page the Next button opens for the current language.
  static std::string QuickLaunchPage();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override { subs_.Dispose(); }
  bool WantsUpdate() const override { return false; }

 private:
  void Next();
  std::string question_;
  SubscriptionBag subs_;
};

}  // namespace arstage
