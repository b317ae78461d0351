// "04.1.quick.launch.options": the main panel with the two switches and Next, and the
// description panel over it.
#include "engine/UIBuilder.h"
#include "onboarding/QuickLaunchCanvas.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

// Builds the two panels and hands the switches, buttons and panel groups to QuickLaunchCanvas. No
// listener is added here, so what a tap does is up to that component, and a control left out of
// its fields would do nothing.
void BuildQuickLaunchScene() {
  using namespace kit;
  ScreenRoot root = MakeScreen();
  auto* screen = root.canvas->AddComponent<QuickLaunchCanvas>();
  TopBar(root.safe, "", "QUICK_LAUNCH/TITLE", false);

  GameObject* main = ui::MakeRect(root.safe, "Main", ui::Fill(0, 0, 0, size::TopBar));
  auto* mainGroup = main->AddComponent<CanvasGroup>();
  Text* lead =
      TermLabel(main->transform(), "Lead", "QUICK_LAUNCH/LEAD", ui::TopBand(240, space::XL, space::L, space::L),
                type::Body, palette::InkSecondary, TextAnchor::UpperLeft);
  lead->lineSpacing = 1.1f;
  // The two switches as a short list.
  GameObject* rows = ui::MakeRect(main->transform(), "Rows", ui::TopBand(2 * size::Row, 360));
  // The layout group sizes the rows: they stretch to the full width but are not stretched in
  // height, so a spare strip in the band stays empty below them.
  auto* column = rows->AddComponent<VerticalLayoutGroup>();
  column->childControlWidth = column->childControlHeight = true;
  column->childForceExpandWidth = true;
  column->childForceExpandHeight = false;
  // The switches keep their own names (the demo scripts tap them by name).
  auto row = [&](const char* name, const char* term) {
    Toggle* t = SwitchRow(rows->transform(), name, "", term, false);
    t->gameObject()->name = std::string(name) + "Toggle";
    return t;
  };
  screen->m_ShowQuickLaunchToggle = row("ShowQuickLaunch", "QUICK_LAUNCH/SHOW_AT_START");
  screen->m_EnableQuickLaunchToggle = row("EnableQuickLaunch", "QUICK_LAUNCH/ENABLE");
  // This must follow the last row of the list. A row added after EnableQuickLaunch has to take
  // over this call.
  EndSection(RowOf(screen->m_EnableQuickLaunchToggle));
  // Next fills the band from 60 to 60 + size::Button above the bottom, so this offset puts the
  // button directly over it with a gap of space::S.
  screen->m_DescriptionButton = SecondaryButton(
      main->transform(), "DescriptionButton",
      ui::BottomBand(size::Button, 60 + size::Button + space::S, space::L, space::L), "", "QUICK_LAUNCH/ABOUT");
  screen->m_NextButton = PrimaryButton(main->transform(), "NextButton",
                                       ui::BottomBand(size::Button, 60, space::L, space::L), "", "TUTORIAL/NEXT");

  // The About panel ("Description") covers the main panel while shown (the top bar stays).
  GameObject* description = ui::MakeRect(root.safe, "Description", ui::Fill(0, 0, 0, size::TopBar));
  auto* descriptionGroup = description->AddComponent<CanvasGroup>();
  // The panel is hidden through its group while its object stays active. It is a later sibling of
  // Main and has a background that takes raycasts, so without blocksRaycasts off it would swallow
  // the taps meant for the switches while invisible.
  descriptionGroup->alpha = 0;
  descriptionGroup->interactable = false;
  descriptionGroup->blocksRaycasts = false;
  ui::MakeImage(description->transform(), "Background", ui::Fill(), palette::Background, true);
  // The bottom inset is the Back button's 60 + size::Button plus space::L, which keeps the text
  // from running under the button.
  Text* text = TermLabel(description->transform(), "Text", "QUICK_LAUNCH/DESCRIPTION",
                         ui::Fill(space::L, 60 + size::Button + space::L, space::L, space::XL), type::Body,
                         palette::Ink, TextAnchor::UpperLeft);
  text->lineSpacing = 1.1f;
  screen->m_BackButton =
      SecondaryButton(description->transform(), "BackButton", ui::BottomBand(size::Button, 60, space::L, space::L), "",
                      "PREVIEW/BUTTON/BACK");

  // The order is the build order: main is entry 0, description entry 1. Code that picks a panel by
  // index depends on it.
  screen->m_ValueList = {mainGroup, descriptionGroup};
}

}  // namespace arstage
