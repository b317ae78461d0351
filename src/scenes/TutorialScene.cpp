// "04.tutorial": pages swiped through, one indicator per page, and a Next button that
// does what a swipe to the left does.
#include <string>
#include <vector>

#include "engine/UIBuilder.h"
#include "onboarding/SwipeArea.h"
#include "onboarding/TutorialCanvas.h"
#include "onboarding/TutorialLayout.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

namespace {

// A page is shown while its animator rests in one of the two "in" states.
class TutorialPageLook : public Component {
 public:
  Animator* m_Animator = nullptr;
  CanvasGroup* m_Group = nullptr;

 protected:
  void Awake() override {
    if (!m_Animator) return;
    // The handler captures this, so the subscription is held in a member and must not outlive the
    // component.
    sub_ = Subscription(m_Animator->onStateEntered, [this](const std::string& s) {
      // The page appears and vanishes at once: entering one of the two named states sets the alpha
      // to 1, entering any other state sets it to 0.
      if (m_Group) m_Group->alpha = (s == "TutorialInLeft" || s == "TutorialInRight") ? 1.0f : 0.0f;
    });
  }
  // The look changes just on state events, so there is nothing to do per frame.
  bool WantsUpdate() const override { return false; }

 private:
  Subscription sub_;
};
}  // namespace

void BuildTutorialScene() {
  using namespace kit;
  ScreenRoot root = MakeScreen("Canvas", palette::Surface);
  auto* tutorial = root.canvas->AddComponent<TutorialCanvas>();
  // The current page's dot in the accent over the grey dots of the others.
  tutorial->FilledColor_ = palette::Accent;
  // The accent with zero alpha rather than a plain clear colour: a blend between the two then
  // changes the opacity alone and keeps the hue.
  tutorial->ClearColor_ = Color(palette::Accent.r, palette::Accent.g, palette::Accent.b, 0);

  // The lowest 300 units stay outside the swipe area; they hold the dots and the Next button.
  Image* area = ui::MakeImage(root.safe, "Pages", ui::Fill(0, 300, 0, 0), Color::Clear(), true);  // takes the swipes
  auto* swipe = area->gameObject()->AddComponent<SwipeArea>();
  swipe->onSwipeLeft.Add([tutorial] { tutorial->NextSwipeLeft(); });
  swipe->onSwipeRight.Add([tutorial] { tutorial->BackSwipeRight(); });

  struct PageText {
    const char* icon;
    const char* title;
    const char* body;
  };
  static const PageText kPages[] = {
      {"Tap", "TUTORIAL/SCAN_TITLE", "TUTORIAL/SCAN_TEXT"},
      {"Check", "TUTORIAL/STAMP_TITLE", "TUTORIAL/STAMP_TEXT"},
      {"Menu", "TUTORIAL/HISTORY_TITLE", "TUTORIAL/HISTORY_TEXT"},
  };
  // Pages and dots are both counted from the table, so a new page needs just a new entry.
  const int n = static_cast<int>(std::size(kPages));
  for (int i = 0; i < n; ++i) {
    GameObject* page = ui::MakeRect(area->transform(), "Page" + std::to_string(i), ui::Fill());
    auto* group = page->AddComponent<CanvasGroup>();
    // The first page has to be visible before its animator has entered any state; the others start
    // hidden on the same spot.
    group->alpha = i == 0 ? 1.0f : 0.0f;
    // The pages fill the swipe area and lie above it, so they must let touches through or no swipe
    // would reach it.
    group->blocksRaycasts = false;
    auto* animator = page->AddComponent<Animator>();
    auto* look = page->AddComponent<TutorialPageLook>();
    look->m_Animator = animator;
    look->m_Group = group;
    Image* art =
        ui::MakeImage(page->transform(), "Art", ui::Centered({420, 420}, {0, 240}), palette::AccentSoft, false);
    art->sprite = "Circle";
    ui::MakeImage(art->transform(), "Icon", ui::Centered({200, 200}), palette::Accent, false)->sprite = kPages[i].icon;
    TermLabel(page->transform(), "Title", kPages[i].title, ui::Centered({900, 90}, {0, -90}), type::Title, palette::Ink,
              TextAnchor::MiddleCenter, true);
    Text* body = TermLabel(page->transform(), "Body", kPages[i].body, ui::Centered({840, 260}, {0, -270}), type::Body,
                           palette::InkSecondary, TextAnchor::UpperCenter);
    body->lineSpacing = 1.1f;
    // The layouts are pushed in page order and the indicators below in the same order, so index i
    // means the same page in both lists.
    tutorial->m_TutorialList.push_back(page->AddComponent<TutorialLayout>());
  }
  for (int i = 0; i < n; ++i) {
    // Centres the row of dots around the middle, 48 apart: with three pages, i - 1 gives -48, 0
    // and 48.
    ui::Place dot = ui::At({0.5f, 0}, {(static_cast<float>(i) - (n - 1) / 2.0f) * 48, 240}, {24, 24});
    ui::MakeImage(root.safe, "Dot" + std::to_string(i), dot, palette::TrackOff, false)->sprite = "Circle";
    // Made after the grey dot in the same place, so it covers that dot when filled and lets it
    // show through when clear.
    Image* fill = ui::MakeImage(root.safe, "Indicator" + std::to_string(i), dot,
                                i == 0 ? tutorial->FilledColor_ : tutorial->ClearColor_, false);
    fill->sprite = "Circle";
    tutorial->m_MenuToggle.push_back(fill);
  }
  PrimaryButton(root.safe, "NextButton", ui::BottomBand(size::Button, 60, space::L, space::L), "", "TUTORIAL/NEXT")
      ->onClick.Add([tutorial] { tutorial->NextSwipeLeft(); });
}

}  // namespace arstage
