/*
 * Shows modal popups with a fade, by default dropping a new one while another is open. A show call
 * checks IsShown_, fills its layout, ties each button to HideLayout and ends in Present, which
 * keeps the buttons disabled until the fade has finished. HideLayout stops a showing fade still
 * running for that layout, fades it away, and then clears IsShown_ and runs the caller's action.
 * FadeOut is the fade that brings a layout up here, and FadeIn the one that removes it. showing_
 * links the two paths: it holds the routine of each layout still coming up.
 */
#include "shell/PopupScreenManager.h"

#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "shell/PopupUserPrompt.h"

namespace arstage {

// Raw line feeds are removed in a first pass, so a backslash and an n parted by one also join into
// a break. The five characters a, line feed, b, backslash, n become ab and a line feed. A lone
// backslash at the end is kept.
std::string PopupScreenManager::PrepareText(const std::string& text) {
  std::string noLf;
  noLf.reserve(text.size());
  for (char c : text)
    if (c != '\n') noLf += c;
  std::string out;
  out.reserve(noLf.size());
  for (size_t i = 0; i < noLf.size(); ++i) {
    if (noLf[i] == '\\' && i + 1 < noLf.size() && noLf[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += noLf[i];
    }
  }
  return out;
}

void PopupScreenManager::Awake() {
  // Subsystems below the shell ask the user through the engine's prompt service.
  Services& services = Engine::Current()->services();
  // An IUserPrompt registered earlier is kept.
  if (!services.Get<IUserPrompt>()) services.Set<IUserPrompt>(std::make_shared<PopupUserPrompt>());
}

void PopupScreenManager::Start() {
  unloadSub_ = Subscription(SceneManager::sceneUnloaded(), [this](const Scene&) { HideLoading(); });
}

void PopupScreenManager::OnDestroy() { unloadSub_.Reset(); }

void PopupScreenManager::StopShowing(PopupScreenLayout* layout) {
  auto it = showing_.find(layout);
  if (it == showing_.end()) return;
  StopRoutine(it->second);
  showing_.erase(it);
}

void PopupScreenManager::Present(PopupScreenLayout* layout) {
  layout->ActiveButtons(false);
  StopShowing(layout);  // a replacing show starts again from alpha 0
  RoutineHandle h = StartRoutine(FadeOut(
      [this, layout] {
        // The finished routine is forgotten first, so a later hide does not stop a routine that
        // has ended.
        showing_.erase(layout);
        layout->ActiveButtons(true);
      },
      layout->Group(), m_Speed));
  if (h) showing_[layout] = h;
}

void PopupScreenManager::ShowOneOption(const std::string& description, Action action, OptText buttonText,
                                       bool ignoreIsShown) {
  // ignoreIsShown lets a show replace an open popup; without it the call is dropped and action
  // never runs.
  if (ignoreIsShown)
    IsShown_ = false;
  else if (IsShown_)
    return;
  IsShown_ = true;
  PopupScreenLayout* layout = m_OneButtonPopupLayout;
  layout->SetDescription(PrepareText(description));
  // A replacing show drops the handlers of the showing it replaces: one click, one action.
  for (Button* b : layout->m_ButtonList) b->onClick.Clear();
  layout->SetButton(0, buttonText, [this, layout, action] { HideLayout(action, layout->Group()); });
  Present(layout);
}

void PopupScreenManager::ShowMessage(const std::string& description, Action confirm, bool ignoreIsShown) {
  ShowOneOption(description, std::move(confirm), std::nullopt, ignoreIsShown);
}

void PopupScreenManager::ShowTwoOption(const std::string& description, Action action1, Action action2,
                                       OptText buttonText1, OptText buttonText2, bool ignoreIsShown) {
  if (ignoreIsShown)
    IsShown_ = false;
  else if (IsShown_)
    return;
  IsShown_ = true;
  PopupScreenLayout* layout = m_TwoButtonPopupLayout;
  layout->SetDescription(PrepareText(description));
  for (Button* b : layout->m_ButtonList) b->onClick.Clear();
  layout->SetButton(0, buttonText1, [this, layout, action1] { HideLayout(action1, layout->Group()); });
  layout->SetButton(1, buttonText2, [this, layout, action2] { HideLayout(action2, layout->Group()); });
  Present(layout);
}

void PopupScreenManager::ShowOKCancel(const std::string& description, Action ok, Action cancel, bool ignoreIsShown) {
  ShowTwoOption(description, std::move(ok), std::move(cancel), std::nullopt, std::nullopt, ignoreIsShown);
}

void PopupScreenManager::ShowLongMessage(const std::string& description, Action action, OptText buttonText,
                                         bool ignoreIsShown, bool deniedEscape) {
  if (ignoreIsShown)
    IsShown_ = false;
  else if (IsShown_)
    return;
  IsShown_ = true;
  PopupScreenLayout* layout = m_LongTextPopupLayout;
  // deniedEscape keeps the text as it is, real line feeds and backslash-n included.
  layout->SetDescription(deniedEscape ? description : PrepareText(description));
  CanvasGroup* group = layout->Group();
  // The layout is made active while transparent, so the scroll position is reset before the fade
  // shows it.
  group->alpha = 0;
  group->gameObject()->SetActive(true);
  ScrollRect* scroll = layout->m_Scroll ? layout->m_Scroll : layout->GetComponentInChildren<ScrollRect>(true);
  if (scroll) scroll->set_verticalNormalizedPosition(1);
  for (Button* b : layout->m_ButtonList) b->onClick.Clear();
  layout->SetButton(0, buttonText, [this, layout, action] { HideLayout(action, layout->Group()); });
  Present(layout);
}

void PopupScreenManager::HideLayout(Action hided, CanvasGroup* layout) {
  // A hide wins over a show still fading in.
  for (auto it = showing_.begin(); it != showing_.end(); ++it)
    if (it->first->Group() == layout) {
      StopRoutine(it->second);
      showing_.erase(it);
      break;
    }
  StartRoutine(FadeIn(
      [this, hided] {
        // Cleared before hided runs, since hided may open the next popup, and that show would be
        // dropped while the flag is set.
        IsShown_ = false;
        if (hided) hided();
      },
      layout, m_Speed));
}

void PopupScreenManager::ForceHide() {
  HideLayout([] {}, m_OneButtonPopupLayout->Group());
  HideLayout([] {}, m_TwoButtonPopupLayout->Group());
}

void PopupScreenManager::ShowLoading(bool isBlock) {
  m_LoadingPopupLayout->blocksRaycasts = isBlock;
  m_LoadingPopupLayout->gameObject()->SetActive(true);
}

// Runs at each scene unload through unloadSub_, so the loading layout may be missing or already
// hidden.
void PopupScreenManager::HideLoading() {
  if (!m_LoadingPopupLayout) return;
  m_LoadingPopupLayout->blocksRaycasts = true;
  m_LoadingPopupLayout->gameObject()->SetActive(false);
}

}  // namespace arstage
