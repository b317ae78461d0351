#pragma once
// The chooser of follow-up content: a dialog with one button per name. The answer is the
// index of the chosen entry, or -1 when the dialog is closed with its close button; the
// device back key closes it without an answer.
#include <functional>
#include <string>
#include <vector>

#include "shell/PopupBaseManager.h"
#include "shell/PopupScreenLayout.h"

namespace arstage {

class MediaManager : public PopupBaseManager<MediaManager> {
 public:
  // Scene-supplied.
  PopupScreenLayout* m_Dialog = nullptr;
  Transform* m_Parent = nullptr;  // where the entries go
  // Makes one entry from the scene's template (an object that contains a button).
  std::function<GameObject*()> m_MediaChoise;
  Button* m_BtnClose = nullptr;

  static constexpr int MaxNameLength_ = 20;

  // Ignored while the chooser is open.
  void Show(const std::vector<std::string>& names, std::function<void(int)> action);
  // Closes without an answer.
  void Hide();
  bool IsShown() const { return IsShown_; }
  const std::vector<GameObject*>& Entries() const { return Contrainer_; }

  // The name, or its first 20 UTF-16 units and "..".
  static std::string Label(const std::string& name);

 protected:
  void Awake() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Choose(int index, std::function<void(int)> action);
  GameObject* MakeEntry();
  std::vector<GameObject*> Contrainer_;
  bool IsShown_ = false;
  RoutineHandle fade_ = 0;
  bool inFadeEnd_ = false;
};

}  // namespace arstage
