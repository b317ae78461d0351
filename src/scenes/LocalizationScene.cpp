// "12.localization": one button per language, confirm and back.
#include "engine/UIBuilder.h"
#include "onboarding/LocalizationCanvas.h"
#include "onboarding/LocalizeButton.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;
}  // namespace

void BuildLocalizationScene() {
  Text* title = nullptr;
  GameObject* canvas = MakeScreen("", &title);
  auto* screen = canvas->AddComponent<LocalizationCanvas>();
  screen->m_HeadText = title;
  GameObject* panel = GameObject::Create("LanguagePanel", canvas->transform());
  screen->m_LanguagePanel = panel->transform();
  screen->m_LanguageButton = [](Transform* parent, int index) {
    float y = 1480 - static_cast<float>(index) * 180;
    Button* b = ui::MakeButton(parent, "Language" + std::to_string(index), {60, y, 960, 160}, "");
    b->GetComponent<Image>()->color = kSurface;
    auto* lb = b->gameObject()->AddComponent<LocalizeButton>();
    lb->m_Text = b->transform()->Find("Text")->gameObject()->GetComponent<Text>();
    lb->m_Text->color = kInk;
    lb->m_Line = ui::MakeImage(b->transform(), "Line", {60, y, 960, 4}, false);
    lb->m_Line->color = kTrackOff;
    Image* mark = ui::MakeImage(b->transform(), "Selected", {920, y + 50, 60, 60}, false);
    mark->sprite = "Check";
    mark->color = kAccent;
    lb->m_Selected = mark->gameObject();
    return lb;
  };
  Button* confirm = ui::MakeButton(canvas->transform(), "ConfirmButton", {580, 200, 440, 140}, "");
  screen->m_ConfirmText = confirm->transform()->Find("Text")->gameObject()->GetComponent<Text>();
  confirm->onClick.Add([screen] { screen->ComfirmButton(); });
  Button* back = ui::MakeButton(canvas->transform(), "BackButton", {60, 200, 440, 140}, "");
  screen->m_BackText = back->transform()->Find("Text")->gameObject()->GetComponent<Text>();
  back->onClick.Add([screen] { screen->BackButton(); });
}

}  // namespace arstage
