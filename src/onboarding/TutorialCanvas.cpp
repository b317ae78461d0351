/*
 * Turns the pages of a tutorial and picks the scene that follows it. A swipe forward sends the
 * current page out to the left and brings the next in from the right, and a swipe back mirrors
 * this, while the two indicators cross-fade. Each turn sets CurrentDelayed_ to zero, and Update
 * holds IsReady_ false until the delay has run out. The flags read in Start decide where
 * GoNextScene leads.
 */
#include "onboarding/TutorialCanvas.h"

#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "onboarding/TutorialLayout.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "ui/EZLerp.h"

namespace arstage {

void TutorialCanvas::Start() {
  // The stored value is the user id, so any non-empty text means registered.
  IsRegistered_ = !PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, "").empty();
  IsShowQuickLaunch_ = PlayerPrefExtension::GetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, true);
  // Forces the quick-launch scene while the feature is enabled and no client id is stored yet.
  ForceToShowQuickLaunch_ = PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true) &&
                            PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST).empty();
}

void TutorialCanvas::Update() {
  // The delay starts out at the limit, so the first frame still adds to it and clears IsReady_; a
  // later frame, past the limit, sets it again.
  if (CurrentDelayed_ <= MAX_DELAYED_) {
    CurrentDelayed_ += Time::deltaTime();
    IsReady_ = false;
  } else {
    IsReady_ = true;
  }
}

void TutorialCanvas::FadeIndicator(int page, Color from, Color to) {
  if (page < 0 || page >= static_cast<int>(m_MenuToggle.size()) || !m_MenuToggle[page]) return;
  Image* image = m_MenuToggle[page];
  // The fade runs on after this call and its lambda holds a raw image pointer, so each step first
  // checks that the object still exists.
  std::weak_ptr<GameObject> alive = image->gameObject()->weak();
  if (EZLerp::Instance) {
    EZLerp::Instance->Lerp(
        Easing::Type::Linear,
        [image, alive](Color c) {
          if (auto g = alive.lock(); g && !g->destroyed()) image->color = c;
        },
        from, to, 0.5f, 0, nullptr);
  } else {
    // Without the fade service the indicator takes its final colour at once.
    image->color = to;
  }
}

void TutorialCanvas::NextSwipeLeft() {
  if (!IsReady_) return;
  CurrentDelayed_ = 0;
  int last = static_cast<int>(m_TutorialList.size()) - 1;
  // The last page stays in place: a further swipe leaves the scene instead of turning.
  if (Page_ == last) {
    GoNextScene();
    return;
  }
  if (Valid(Page_)) {
    FadeIndicator(Page_, FilledColor_, ClearColor_);
    if (m_TutorialList[Page_]) m_TutorialList[Page_]->NextToLeft();
  }
  if (Valid(Page_ + 1)) {
    FadeIndicator(Page_ + 1, ClearColor_, FilledColor_);
    if (m_TutorialList[Page_ + 1]) m_TutorialList[Page_ + 1]->NextFromRight();
  }
  ++Page_;
}

void TutorialCanvas::BackSwipeRight() {
  if (!IsReady_ || Page_ == 0) return;
  CurrentDelayed_ = 0;
  if (Valid(Page_)) {
    FadeIndicator(Page_, FilledColor_, ClearColor_);
    if (m_TutorialList[Page_]) m_TutorialList[Page_]->BackToRight();
  }
  if (Valid(Page_ - 1)) {
    FadeIndicator(Page_ - 1, ClearColor_, FilledColor_);
    if (m_TutorialList[Page_ - 1]) m_TutorialList[Page_ - 1]->BackFromLeft();
  }
  --Page_;
}

void TutorialCanvas::RestartTime() { CurrentDelayed_ = 0; }

void TutorialCanvas::GoNextScene() {
  // Stored before the manager is looked up, so the tutorial counts as done even if no scene can be
  // loaded.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::TUTORIAL_SETTING, true);
  GlobalManager* gm = GlobalManager::Instance;
  if (!gm) return;
  if (IsRegistered_) {
    bool quick = IsShowQuickLaunch_ || ForceToShowQuickLaunch_;
    gm->LoadScene(quick ? GlobalManager::SCENE_QUICK_LAUNCH : GlobalManager::SCENE_MARKER_CAM, false, false, true);
  } else {
    gm->LoadScene(GlobalManager::SCENE_REGISTER, false, true, true);
  }
}

}  // namespace arstage
