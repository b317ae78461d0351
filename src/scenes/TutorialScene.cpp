// "04.tutorial": pages swiped through, one indicator per page, and a Next button that
// does what a swipe to the left does.
#include <string>
#include <vector>

#include "engine/UIBuilder.h"
#include "onboarding/SwipeArea.h"
#include "onboarding/TutorialCanvas.h"
#include "onboarding/TutorialLayout.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

// A page is shown while its animator rests in one of the two "in" states.
class TutorialPageLook : public Component {
 public:
  Animator* m_Animator = nullptr;
  CanvasGroup* m_Group = nullptr;

 protected:
  void Awake() override {
    if (!m_Animator) return;
    sub_ = Subscription(m_Animator->onStateEntered, [this](const std::string& s) {
      if (m_Group) m_Group->alpha = (s == "TutorialInLeft" || s == "TutorialInRight") ? 1.0f : 0.0f;
    });
  }
  bool WantsUpdate() const override { return false; }

 private:
  Subscription sub_;
};
}  // namespace

void BuildTutorialScene() {
  GameObject* canvas = MakeScreen("");
  // White indicators on the accent colour: the current page's dot is solid.
  canvas->transform()->Find("Background")->gameObject()->GetComponent<Image>()->color = kAccent;
  auto* tutorial = canvas->AddComponent<TutorialCanvas>();
  Image* area = ui::MakeImage(canvas->transform(), "Pages", {0, 400, 1080, 1520}, true);
  area->color = Color{1, 1, 1, 0};
  auto* swipe = area->gameObject()->AddComponent<SwipeArea>();
  swipe->onSwipeLeft.Add([tutorial] { tutorial->NextSwipeLeft(); });
  swipe->onSwipeRight.Add([tutorial] { tutorial->BackSwipeRight(); });

  const char* kPages[][2] = {
      {"TUTORIAL/SCAN_TITLE", "TUTORIAL/SCAN_TEXT"},
      {"TUTORIAL/STAMP_TITLE", "TUTORIAL/STAMP_TEXT"},
      {"TUTORIAL/HISTORY_TITLE", "TUTORIAL/HISTORY_TEXT"},
  };
  const int n = static_cast<int>(std::size(kPages));
  for (int i = 0; i < n; ++i) {
    GameObject* page = GameObject::Create("Page" + std::to_string(i), area->transform());
    auto* group = page->AddComponent<CanvasGroup>();
    group->alpha = i == 0 ? 1.0f : 0.0f;
    group->blocksRaycasts = false;
    auto* animator = page->AddComponent<Animator>();
    auto* look = page->AddComponent<TutorialPageLook>();
    look->m_Animator = animator;
    look->m_Group = group;
    Image* art = ui::MakeImage(page->transform(), "Art", {330, 1140, 420, 420}, false);
    art->sprite = "Circle";
    art->color = Color{1, 1, 1, 0.2f};
    TermText(page->transform(), "Title", kPages[i][0], {60, 900, 960, 110}, 60)->color = kSurface;
    TermText(page->transform(), "Body", kPages[i][1], {90, 620, 900, 240}, 42)->color = kSurface;
    tutorial->m_TutorialList.push_back(page->AddComponent<TutorialLayout>());
  }
  for (int i = 0; i < n; ++i) {
    Rect dot{static_cast<float>(540 - (n - 1) * 30 + i * 60 - 14), 330, 28, 28};
    Image* base = ui::MakeImage(canvas->transform(), "Dot" + std::to_string(i), dot, false);
    base->sprite = "Circle";
    base->color = Color{1, 1, 1, 0.35f};
    Image* fill = ui::MakeImage(canvas->transform(), "Indicator" + std::to_string(i), dot, false);
    fill->sprite = "Circle";
    fill->color = i == 0 ? tutorial->FilledColor_ : tutorial->ClearColor_;
    tutorial->m_MenuToggle.push_back(fill);
  }
  ui::MakeButton(canvas->transform(), "NextButton", {140, 120, 800, 140}, "", "TUTORIAL/NEXT")->onClick.Add([tutorial] {
    tutorial->NextSwipeLeft();
  });
}

}  // namespace arstage
