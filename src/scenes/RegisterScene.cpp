// "02.register": the main panel (gender, year, region, terms, the button bars) and the two
// picker panels, swapped under the router's fade.
#include "engine/UIBuilder.h"
#include "onboarding/RegisterCanvas.h"
#include "onboarding/RegisterGenderToggle.h"
#include "onboarding/RegisterScrollingManager.h"
#include "scenes/OnboardingScenes.h"

namespace arstage {

namespace {
using namespace onboarding_ui;

RegisterGenderButton* GenderButton(Transform* parent, const std::string& name, Rect rect, const std::string& term) {
  Button* b = ui::MakeButton(parent, name, rect, "", term);
  auto* g = b->gameObject()->AddComponent<RegisterGenderButton>();
  g->m_SelectedTexture = "RadioOn";
  g->m_DeselectedTexture = "RadioOff";
  g->m_Sprite = b->GetComponent<Image>();
  g->m_Sprite->sprite = g->m_DeselectedTexture;
  return g;
}

// A picker: an always-present holder with the picker's component, and its panel (hidden
// until shown) with the scrolling rows and the confirm button.
RegisterScrollingManager* Picker(Transform* canvas, const std::string& name, bool years, const std::string& titleTerm,
                                 RegisterCanvas* screen) {
  GameObject* holder = GameObject::Create(name, canvas);
  GameObject* panel = GameObject::Create("Panel", holder->transform());
  ui::MakeImage(panel->transform(), "Background", {})->color = kBackground;
  TermText(panel->transform(), "Title", titleTerm, {0, 1740, 1080, 120}, 54);
  constexpr Rect kList{140, 560, 800, 1000};
  ui::MakeImage(panel->transform(), "Highlight", {140, 1005, 800, 110}, false)->color = Color{0.9f, 0.93f, 0.99f, 1};
  Image* listImage = ui::MakeImage(panel->transform(), "List", kList, true);
  listImage->color = Color{1, 1, 1, 0};  // takes the drags
  auto* list = listImage->gameObject()->AddComponent<SnappingList>();
  list->m_Content = GameObject::Create("Content", listImage->transform())->transform();
  list->m_Viewport = kList;
  list->m_RowHeight = 110;
  Text* templ = ui::MakeText(panel->transform(), "RowTemplate", "", {140, 0, 800, 100});
  templ->fontSize = 48;
  templ->color = kInk;
  Button* confirm = ui::MakeButton(panel->transform(), "ConfirmButton", {140, 240, 800, 140}, "", "REGISTRATION/BUTTON/CONFIRM");
  confirm->onClick.Add([screen] { screen->OnConfirmLayout(); });
  panel->SetActive(false);

  auto* picker = holder->AddComponent<RegisterScrollingManager>();
  picker->MainPanel = panel;
  picker->m_Text = templ;
  picker->m_IsYearsNotAddress = years;
  picker->m_List = list;
  return picker;
}

// A field of the main panel: its title, and a button showing the chosen value.
Text* Field(Transform* parent, const std::string& name, const std::string& titleTerm, float y, Button** button) {
  TermText(parent, name + "Title", titleTerm, {60, y + 140, 960, 80}, 40);
  Button* b = ui::MakeButton(parent, name + "Button", {60, y, 960, 120}, "");
  b->GetComponent<Image>()->color = kSurface;
  Text* value = ui::MakeText(b->transform(), name + "Text", "", {90, y, 900, 120});
  value->color = kInk;
  *button = b;
  return value;
}
}  // namespace

void BuildRegisterScene() {
  Text* title = nullptr;
  GameObject* canvas = MakeScreen("REGISTRATION/TITLE", &title);
  auto* screen = canvas->AddComponent<RegisterCanvas>();
  screen->m_EventSystem = EventSystem::current();
  screen->m_TitleText = title;

  GameObject* main = GameObject::Create("RegisterLayout", canvas->transform());
  screen->m_RegisterLayout = main;
  Transform* m = main->transform();
  TermText(m, "GenderTitle", "REGISTRATION/GENDER_TITLE", {60, 1560, 960, 80}, 40);
  auto* gender = main->AddComponent<RegisterGenderToggle>();
  gender->m_MaleButton = GenderButton(m, "MaleButton", {60, 1420, 300, 120}, "REGISTRATION/GENDER/MALE");
  gender->m_FemaleButton = GenderButton(m, "FemaleButton", {390, 1420, 300, 120}, "REGISTRATION/GENDER/FEMALE");
  gender->m_OtherButton = GenderButton(m, "OtherButton", {720, 1420, 300, 120}, "REGISTRATION/GENDER/OTHER");
  gender->m_MaleButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetMale(); });
  gender->m_FemaleButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetFemale(); });
  gender->m_OtherButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetOther(); });
  screen->m_GenderLayout = gender;

  Button* age = nullptr;
  Button* address = nullptr;
  screen->m_AgeText = Field(m, "Age", "REGISTRATION/YEAR_TITLE", 1120, &age);
  screen->m_AddressText = Field(m, "Address", "REGISTRATION/REGION_TITLE", 820, &address);
  age->onClick.Add([screen] { screen->ShowAgeLayout(); });
  address->onClick.Add([screen] { screen->ShowAddressLayout(); });

  Toggle* terms = ui::MakeToggle(m, "TermsToggle", {60, 620, 100, 100}, false);
  terms->onValueChanged.Add([screen](bool on) { screen->OnConfirmTerms(on); });
  screen->m_TermsToggle = terms;
  TermText(m, "TermsLabel", "REGISTRATION/AGREE_TERMS", {180, 620, 600, 100}, 38);
  ui::MakeButton(m, "TermsLink", {800, 620, 220, 100}, "", "SETTINGS/BUTTON/TERMS")->onClick.Add([screen] {
    screen->OnOpenTOS();
  });

  GameObject* registerBar = GameObject::Create("RegisterBottomLayout", m);
  ui::MakeButton(registerBar->transform(), "RegisterButton", {140, 200, 800, 140}, "", "REGISTRATION/BUTTON/REGISTER")
      ->onClick.Add([screen] { screen->RegisterButton(false); });
  screen->m_RegisterBottomLayout = registerBar;
  GameObject* editBar = GameObject::Create("UserSettingBottomLayout", m);
  ui::MakeButton(editBar->transform(), "BackButton", {60, 200, 440, 140}, "", "PREVIEW/BUTTON/BACK")->onClick.Add([screen] {
    screen->BackToSetting();
  });
  ui::MakeButton(editBar->transform(), "SaveButton", {580, 200, 440, 140}, "", "REGISTRATION/BUTTON/SAVE")
      ->onClick.Add([screen] { screen->RegisterButton(true); });
  screen->m_UserSetiingBottomLayout = editBar;

  screen->m_AgeLayout = Picker(canvas->transform(), "AgePicker", true, "REGISTRATION/YEAR_TITLE", screen);
  screen->m_AddressLayout = Picker(canvas->transform(), "AddressPicker", false, "REGISTRATION/REGION_TITLE", screen);
}

}  // namespace arstage
