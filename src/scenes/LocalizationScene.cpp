// "12.localization": one row per language (the chosen one checked), back and confirm
// under the list.
#include "engine/UIBuilder.h"
#include "onboarding/LocalizationCanvas.h"
#include "onboarding/LocalizeButton.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

void BuildLocalizationScene() {
  kit::ScreenRoot root = kit::MakeScreen();
  auto* screen = root.canvas->AddComponent<LocalizationCanvas>();
  GameObject* bar = kit::TopBar(root.safe, "", "", false);
  // The bar and both bottom buttons are made with empty captions; the canvas keeps their Text
  // components instead. Children are looked up by name and used unchecked, so these names must
  // match what the kit creates.
  screen->m_HeadText = bar->transform()->Find("Title")->gameObject()->GetComponent<Text>();

  // One button height plus an L gap above and below it, handed to the list body for the button
  // strip.
  const float buttons = kit::size::Button + 2 * kit::space::L;
  ScrollRect* list = kit::ListBody(root.safe, buttons);
  screen->m_LanguagePanel = list->content->transform();
  // Stored here, not run. It captures nothing, so it stays valid after this function returns;
  // index 0 gives a row named "Language0".
  screen->m_LanguageButton = [](Transform* parent, int index) {
    Button* b = kit::NavigationRow(parent, "Language" + std::to_string(index), " ", "");
    // A row here selects a language in place, so the navigation arrow is hidden.
    b->transform()->Find("Chevron")->gameObject()->SetActive(false);
    auto* lb = b->gameObject()->AddComponent<LocalizeButton>();
    lb->m_Text = b->transform()->Find("Title")->gameObject()->GetComponent<Text>();
    lb->m_Line = b->transform()->Find("Divider")->gameObject()->GetComponent<Image>();
    Image* mark = ui::MakeImage(b->transform(), "Selected", ui::At({1, 0.5f}, {-kit::space::M, 0}, {72, 72}),
                                kit::palette::Accent, false);
    mark->sprite = "Check";
    lb->m_Selected = mark->gameObject();
    return lb;
  };

  // Backing out on the left, confirming on the right.
  Button* back = kit::SecondaryButton(root.safe, "BackButton", kit::BottomButtonPlace(false), "");
  screen->m_BackText = back->transform()->Find("Text")->gameObject()->GetComponent<Text>();
  // Captures the component pointer by value, because the local variables are gone by the time of a
  // click.
  back->onClick.Add([screen] { screen->BackButton(); });
  Button* confirm = kit::PrimaryButton(root.safe, "ConfirmButton", kit::BottomButtonPlace(true), "");
  screen->m_ConfirmText = confirm->transform()->Find("Text")->gameObject()->GetComponent<Text>();
  confirm->onClick.Add([screen] { screen->ComfirmButton(); });
}

}  // namespace arstage
