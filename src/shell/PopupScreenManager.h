/*
 * Puts messages, choices and the loading indicator over the current screen, through layouts held
 * as plain pointers. The Show calls for messages share IsShown_ as a gate, while the loading
 * indicator neither reads nor sets it. A caller that must not lose its message checks IsShown()
 * first, as a show made while the flag is set is dropped unless ignoreIsShown is true.
 */
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "shell/PopupBaseManager.h"
#include "shell/PopupScreenLayout.h"

namespace arstage {

using Action = std::function<void()>;
using OptText = std::optional<std::string>;

// The one modal overlay every screen reports through: one-button, two-button and long
// messages, and the loading indicator.
class PopupScreenManager : public PopupBaseManager<PopupScreenManager> {
 public:
  PopupScreenLayout* m_OneButtonPopupLayout = nullptr;
  PopupScreenLayout* m_TwoButtonPopupLayout = nullptr;
  PopupScreenLayout* m_LongTextPopupLayout = nullptr;
  CanvasGroup* m_LoadingPopupLayout = nullptr;

  // A missing action is allowed, because HideLayout tests it before the call. A missing button
  // text means the caption from Localize.
  void ShowOneOption(const std::string& description, Action action = nullptr, OptText buttonText = std::nullopt,
                     bool ignoreIsShown = false);
  void ShowMessage(const std::string& description, Action confirm = nullptr, bool ignoreIsShown = false);
  void ShowTwoOption(const std::string& description, Action action1 = nullptr, Action action2 = nullptr,
                     OptText buttonText1 = std::nullopt, OptText buttonText2 = std::nullopt,
                     bool ignoreIsShown = false);
  void ShowOKCancel(const std::string& description, Action ok = nullptr, Action cancel = nullptr,
                    bool ignoreIsShown = false);
  void ShowLongMessage(const std::string& description, Action action = nullptr, OptText buttonText = std::nullopt,
                       bool ignoreIsShown = false, bool deniedEscape = false);
  void HideLayout(Action hided, CanvasGroup* layout);
  void ForceHide();
  void ShowLoading(bool isBlock = true);
  void HideLoading();

  // Stays true until the fade of the hide has finished, not just until the click.
  bool IsShown() const { return IsShown_; }
  bool IsLoadingShown() const { return m_LoadingPopupLayout && m_LoadingPopupLayout->gameObject()->activeSelf(); }

  // Line feeds go, then each backslash-n becomes a line feed.
  static std::string PrepareText(const std::string& text);

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Present(PopupScreenLayout* layout);
  void StopShowing(PopupScreenLayout* layout);
  bool IsShown_ = false;
  // Only layouts whose showing fade is still running have an entry.
  std::map<PopupScreenLayout*, RoutineHandle> showing_;
  Subscription unloadSub_;
};

}  // namespace arstage
