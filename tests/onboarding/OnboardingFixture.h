#pragma once
// The app with its real screens against the reference server on loopback, and the moves
// a user makes on them: taps, drags on a list, swipes, the back key, popup answers.
#include <string>
#include <vector>

#include "engine/PlayerPrefs.h"
#include "onboarding/SnappingList.h"
#include "qr/EncryptionAES128.h"
#include "server/client/BuildSettings.h"
#include "shell/PlayerPrefExtension.h"
#include "support/ServerFixture.h"

namespace arstage::test {

class OnboardingFixture : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // Newer than the test content requires, so a launch passes the version check.
    engine->services().app.version = "9.0.0";
    permissions = std::dynamic_pointer_cast<ControllablePermissions>(engine->services().permissions);
    reachability = std::dynamic_pointer_cast<ControllableReachability>(engine->services().reachability);
    opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  }

  // Opens a screen the way the router does and waits until it is idle there.
  bool Open(const std::string& scene, bool push = true, bool plain = true) {
    if (!engine->RunUntil([&] { return !gm->IsLoading(); }, 5)) return false;
    gm->LoadScene(scene, push, plain, true);
    return ReachScreen(scene);
  }
  // Runs until no fade of any kind is running (screen changes and panel swaps).
  void Idle() {
    engine->RunUntil(
        [&] {
          return !gm->IsLoading() && gm->m_CanvasGroup->alpha <= 0 && EventSystem::current()->isActiveAndEnabled();
        },
        5);
    engine->RunFrames(2);
  }
  // Taps once the screen is idle; false when the object is not there.
  ::testing::AssertionResult TapWhenIdle(const std::string& path) {
    Idle();
    return Tap(path);
  }
  void PressBack() {
    engine->input().PressBack();
    engine->Tick();
    engine->input().ReleaseBack();
    engine->Tick();
  }
  // A finger drag from one point to another, over a few frames.
  void Drag(Vector2 from, Vector2 to) {
    engine->input().TouchDown(0, from);
    engine->Tick();
    engine->input().TouchMove(0, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    engine->Tick();
    engine->input().TouchUp(0, to);
    engine->Tick();
  }
  // Drags a snapping list so that `rows` later rows come to the centre.
  void DragRows(const std::string& listPath, int rows) {
    GameObject* g = GameObject::Find(listPath);
    ASSERT_NE(g, nullptr) << listPath;
    auto* list = g->GetComponent<SnappingList>();
    ASSERT_NE(list, nullptr);
    Canvas::ForceUpdateCanvases();
    Rect r = g->GetComponent<Graphic>()->ScreenRect();
    float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Drag({x, y}, {x, y + static_cast<float>(rows) * list->RowSpacing()});
  }
  std::string PopupText() const { return popups->m_OneButtonPopupLayout->m_Description->text; }
  std::string TwoButtonText() const { return popups->m_TwoButtonPopupLayout->m_Description->text; }
  static std::string Message(const std::string& term) {
    return PopupScreenManager::PrepareText(LocalizationManager::GetTranslation(term));
  }
  // Answers the shown one- or two-button message once its buttons react.
  bool AnswerPopup(int button, bool twoButtons = false) {
    PopupScreenLayout* layout = twoButtons ? popups->m_TwoButtonPopupLayout : popups->m_OneButtonPopupLayout;
    if (!engine->RunUntil(
            [&] {
              return layout->GetButton(button) && layout->GetButton(button)->IsInteractable() &&
                     EventSystem::current()->isActiveAndEnabled();
            },
            5))
      return false;
    const bool ok = static_cast<bool>(Tap(layout->GetButton(button)->gameObject()->Path()));
    engine->RunUntil([&] { return !popups->IsShown(); }, 5);
    return ok;
  }
  // The Base64 cipher text of a plain text under the build's QR cipher (zero fill), as
  // the quick-launch page makes it.
  static std::string Encrypt(const std::string& plain) {
    return EncryptionAES128::EncryptAES128String(plain).value_or("<no cipher>");
  }
  std::vector<std::pair<std::string, std::string>> FieldsOf(const std::string& path) const {
    for (auto& r : server->server->Requests())
      if (r.Path == path) return r.Fields;
    return {};
  }

  std::shared_ptr<ControllablePermissions> permissions;
  std::shared_ptr<ControllableReachability> reachability;
  std::shared_ptr<RecordingUrlOpener> opener;
};

}  // namespace arstage::test
