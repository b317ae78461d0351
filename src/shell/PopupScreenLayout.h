/*
 * Holds the widgets of one popup message, which PopupScreenManager fills, fades through Group()
 * and enables or disables as a whole.
 */
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/UI.h"

namespace arstage {

// One message layout: its text, optional scroll view and buttons (index 0 first).
class PopupScreenLayout : public Component {
 public:
  Text* m_Description = nullptr;
  // May be null; ShowLongMessage then searches the children for a ScrollRect.
  ScrollRect* m_Scroll = nullptr;
  std::vector<Button*> m_ButtonList;

  void SetDescription(const std::string& description);
  void SetButton(int num, const std::optional<std::string>& text, std::function<void()> action);
  Button* GetButton(int num) const;
  void AddButton(Button* button);
  void Clear();
  void ActiveButtons(bool isShown);
  CanvasGroup* Group() const { return GetComponent<CanvasGroup>(); }

 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
