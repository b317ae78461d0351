/*
 * Fills a dialog with one button per name and hands the index of the pressed one to the caller's
 * action. Show builds the entries and starts a fade, with the buttons off until it ends; a press
 * goes to Choose, which fades again and then calls Hide before the action. Both fades share fade_,
 * so Hide can stop whichever is running.
 */
#include "drivers/MediaManager.h"

#include "engine/UIBuilder.h"
#include "shell/GlobalManager.h"

namespace arstage {

namespace {
// UTF-8 text cut after `units` UTF-16 code units (a character outside the basic plane takes
// two); false when the text has no more than that.
bool CutUtf16(const std::string& s, size_t units, std::string& head) {
  size_t count = 0, i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence broken off at the end of the text counts as the bytes that are left, so i cannot
    // run past the end.
    if (i + len > s.size()) len = s.size() - i;
    size_t w = len == 4 ? 2 : 1;
    // With units = 20, 19 letters and an emoji reach 19 + 2 = 21, so the cut falls before the
    // emoji and does not split it; exactly 20 letters pass uncut.
    if (count + w > units) {
      head = s.substr(0, i);
      return true;
    }
    count += w;
    i += len;
  }
  return false;
}
}  // namespace

std::string MediaManager::Label(const std::string& name) {
  std::string head;
  if (CutUtf16(name, MaxNameLength_, head)) return head + "..";
  return name;
}

void MediaManager::Awake() {
  if (auto* gm = GlobalManager::Instance) gm->HideChooserHook = [this] { Hide(); };
}

void MediaManager::OnDestroy() {
  // The hook captures this, so it must not outlive the manager.
  if (auto* gm = GlobalManager::Instance) gm->HideChooserHook = nullptr;
}

GameObject* MediaManager::MakeEntry() {
  if (m_MediaChoise) return m_MediaChoise();
  Button* b = ui::MakeButton(m_Parent, "MediaChoise", Rect{}, "");
  return b->gameObject();
}

void MediaManager::Show(const std::vector<std::string>& names, std::function<void(int)> action) {
  if (IsShown_) return;
  IsShown_ = true;
  for (size_t i = 0; i < names.size(); ++i) {
    GameObject* entry = MakeEntry();
    if (!entry) continue;
    Contrainer_.push_back(entry);
    entry->SetActive(true);
    entry->transform()->SetParent(m_Parent, false);
    entry->transform()->localScale = {1, 1, 1};
    Button* button = entry->GetComponentInChildren<Button>(true);
    if (m_Dialog && button) {
      m_Dialog->AddButton(button);
      const int index = static_cast<int>(i);
      m_Dialog->SetButton(index, Label(names[i]), [this, index, action] { Choose(index, action); });
    }
  }
  if (m_Dialog) {
    m_Dialog->ActiveButtons(false);
    if (CanvasGroup* group = m_Dialog->Group())
      fade_ = StartRoutine(FadeOut(
          [this] {
            fade_ = 0;
            if (m_Dialog) m_Dialog->ActiveButtons(true);
          },
          group, m_Speed));
  }
  if (m_BtnClose)
    m_BtnClose->onClick.Add([this, action] {
      if (action) action(-1);
      Hide();
    });
}

void MediaManager::Choose(int index, std::function<void(int)> action) {
  CanvasGroup* group = m_Dialog ? m_Dialog->Group() : nullptr;
  auto done = [this, index, action] {
    // Zero tells Hide that no fade is left to stop.
    fade_ = 0;
    inFadeEnd_ = true;
    // Hide comes before the action, so the action may open the chooser again: Show ignores calls
    // while IsShown_ is set.
    Hide();
    inFadeEnd_ = false;
    if (action) action(index);
  };
  if (!group) {
    done();
    return;
  }
  fade_ = StartRoutine(FadeIn(done, group, m_Speed));
}

void MediaManager::Hide() {
  if (m_BtnClose) m_BtnClose->onClick.Clear();
  IsShown_ = false;
  // Closed in the middle of a fade (the back key): the fade must not finish the choice,
  // and input, which fades switch off, comes back.
  if (fade_ && !inFadeEnd_) {
    StopRoutine(fade_);
    SetDispatcher(true);
  }
  fade_ = 0;
  if (m_Dialog) {
    m_Dialog->gameObject()->SetActive(false);
    m_Dialog->Clear();
  }
  for (GameObject* e : Contrainer_) Destroy(e);
  Contrainer_.clear();
}

}  // namespace arstage
