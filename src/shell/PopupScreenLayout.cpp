/*
 * Fills one popup layout with its description and captions and arms its buttons for a single
 * click. SetButton finds the button through GetButton, and the handler it adds disarms the whole
 * m_ButtonList, so a button must be in that list before its number is used.
 */
#include "shell/PopupScreenLayout.h"

namespace arstage {

void PopupScreenLayout::SetDescription(const std::string& description) {
  if (m_Description) m_Description->text = description;
}

// A null or empty text brings back the Localize caption; other text turns Localize off so that it
// does not write over the caption. Handlers add up, so callers clear onClick before a new showing.
void PopupScreenLayout::SetButton(int num, const std::optional<std::string>& text, std::function<void()> action) {
  Button* button = GetButton(num);
  if (!button) return;
  Localize* loc = button->GetComponentInChildren<Localize>(true);
  if (!text || text->empty()) {
    // The scene's default caption.
    if (loc) {
      loc->set_enabled(true);
      loc->OnLocalize(true);
    }
  } else {
    if (loc) loc->set_enabled(false);
    if (Text* t = button->GetComponentInChildren<Text>(true)) t->text = *text;
  }
  button->set_enabled(true);
  button->onClick.Add([this, action] {
    if (action) action();
    // One click per showing.
    for (Button* b : m_ButtonList) {
      b->onClick.Clear();
      b->set_enabled(false);
    }
  });
}

Button* PopupScreenLayout::GetButton(int num) const {
  return num >= 0 && num < static_cast<int>(m_ButtonList.size()) ? m_ButtonList[num] : nullptr;
}

void PopupScreenLayout::AddButton(Button* button) { m_ButtonList.push_back(button); }

void PopupScreenLayout::Clear() {
  for (Button* b : m_ButtonList) Destroy(b->gameObject());
  m_ButtonList.clear();
}

void PopupScreenLayout::ActiveButtons(bool isShown) {
  for (Button* b : m_ButtonList) b->set_enabled(isShown);
}

}  // namespace arstage
