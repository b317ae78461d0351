// "02.register": the main panel (gender, year, region, terms, the button bars) and the two
// picker panels, swapped under the router's fade.
#include "engine/UIBuilder.h"
#include "onboarding/RegisterCanvas.h"
#include "onboarding/RegisterGenderToggle.h"
#include "onboarding/RegisterScrollingManager.h"
#include "scenes/OnboardingScenes.h"
#include "scenes/UiKit.h"

namespace arstage {

namespace {
using namespace kit;
using ui::Place;

// A chosen gender's card takes the accent; the others stay plain.
class GenderButtonLook : public Component {
 public:
  RegisterGenderButton* m_Button = nullptr;
  Image* m_Card = nullptr;

 protected:
  // Reads the selection each frame instead of listening for changes, so the look follows however
  // the choice was made. Only colours are set here; the radio's on and off textures belong to
  // RegisterGenderButton.
  void LateUpdate() override {
    if (!m_Button || !m_Card || !m_Button->m_Sprite) return;
    bool on = m_Button->IsSelected();
    m_Card->color = on ? palette::AccentSoft : palette::Surface;
    m_Card->outlineColor = on ? palette::Accent : palette::Divider;
    m_Button->m_Sprite->color = on ? palette::Accent : palette::InkTertiary;
  }
};

// A card that takes taps: the base of the gender buttons and the fields.
Button* CardButton(Transform* parent, const std::string& name, const Place& place) {
  Image* card = Card(parent, name, place);
  // The card is now the button's touch surface, so its image has to take raycasts.
  card->raycastTarget = true;
  card->outlineWidth = 3;
  card->outlineColor = palette::Divider;
  Button* b = card->gameObject()->AddComponent<Button>();
  b->colors.pressedColor = Color(0.93f, 0.94f, 0.96f, 1);
  return b;
}

// Three in a row across the margins: the place of the i-th.
Place ThirdOfRow(int i, float fromTop) {
  // Each card is anchored to a third of the parent and narrowed by lose, so three cards, two gaps
  // and two margins add up to the full width. If space::L were 60 and space::S 30 on a parent 1080
  // wide, lose would be (120 + 60) / 3 = 60 and each card 360 - 60 = 300 wide. The left edges
  // would fall at 60, 390 and 720, and the last card would end at 1020, again 60 from the edge.
  const float gap = space::S;
  Place p;
  // The divisor is a float on purpose: in whole numbers i / 3 would be 0 for all three columns.
  p.anchorMin = {i / 3.0f, 1};
  p.anchorMax = {(i + 1) / 3.0f, 1};
  p.pivot = {0.5f, 1};
  // Each third loses its share of the margins and the gaps between them.
  const float lose = (2 * space::L + 2 * gap) / 3;
  p.position = {space::L - lose / 2 + static_cast<float>(i) * (gap - lose), -fromTop};
  p.size = {-lose, size::Button};
  return p;
}

// Builds one choice as a card with a radio mark and a label. The returned component holds the
// selected state, while the GenderButtonLook on the same object recolours the card to match it.
RegisterGenderButton* GenderButton(Transform* parent, const std::string& name, int column, float fromTop,
                                   const std::string& term) {
  Button* b = CardButton(parent, name, ThirdOfRow(column, fromTop));
  Image* radio =
      ui::MakeImage(b->transform(), "Radio", ui::At({0, 0.5f}, {space::M, 0}, {48, 48}), palette::InkTertiary, false);
  // The left inset is the radio's own offset and 48 width plus a gap, so the label starts clear of
  // the mark.
  TermLabel(b->transform(), "Text", term, ui::Fill(space::M + 48 + space::S, 0, space::S, 0));
  auto* g = b->gameObject()->AddComponent<RegisterGenderButton>();
  g->m_SelectedTexture = "RadioOn";
  g->m_DeselectedTexture = "RadioOff";
  g->m_Sprite = radio;
  // Shows the radio as off from the start, before any selection has set its texture.
  radio->sprite = g->m_DeselectedTexture;
  auto* look = b->gameObject()->AddComponent<GenderButtonLook>();
  look->m_Button = g;
  look->m_Card = b->GetComponent<Image>();
  return g;
}

// A field of the main panel: its caption, and a card showing the chosen value that opens
// the field's picker.
Text* Field(Transform* parent, const std::string& name, const std::string& titleTerm, float fromTop, Button** button) {
  // The caption is 72 high and the card starts 84 below fromTop, which leaves 12 between them.
  // BuildRegisterScene repeats the 84 in its own offsets, so the two must change together.
  TermLabel(parent, name + "Title", titleTerm, ui::TopBand(72, fromTop, space::L, space::L), type::Caption,
            palette::InkSecondary, TextAnchor::LowerLeft);
  Button* b = CardButton(parent, name + "Button", ui::TopBand(size::Button, fromTop + 84, space::L, space::L));
  // The right inset of size::Button keeps the value out of the chevron's end of the card.
  Text* value = Label(b->transform(), name + "Text", "", ui::Fill(space::M, 0, size::Button, 0));
  // A long value stays on one line and ends in an ellipsis instead of wrapping out of the card.
  value->horizontalOverflow = HorizontalWrapMode::Overflow;
  value->ellipsis = true;
  Image* chevron = ui::MakeImage(b->transform(), "Chevron", ui::At({1, 0.5f}, {-space::M, 0}, {60, 60}),
                                 palette::InkTertiary, false);
  chevron->sprite = "ChevronRight";
  *button = b;
  // The caller gets the value text as the result and the button through the pointer, which is
  // written without a check and so must not be null.
  return value;
}

// A picker: an always-present holder with the picker's component, and its panel (hidden
// until shown) with its own top bar, the scrolling rows over the band of the chosen row,
// and the confirm button.
RegisterScrollingManager* Picker(Transform* safe, const std::string& name, bool years, const std::string& titleTerm,
                                 RegisterCanvas* screen) {
  // The picker component sits on this holder and only the panel below it is switched off, so the
  // component stays active while its panel is hidden.
  GameObject* holder = ui::MakeRect(safe, name, ui::Fill());
  GameObject* panel = ui::MakeRect(holder->transform(), "Panel", ui::Fill());
  ui::MakeImage(panel->transform(), "Background", ui::Fill(), palette::Background, true);
  TopBar(panel->transform(), "", titleTerm, false);
  constexpr float kRow = 120;
  // An odd count leaves a middle row. The list is 5 * 120 = 600 high, and the 120 highlight at its
  // centre leaves 240, or two rows, above and below.
  constexpr int kShown = 5;  // the chosen row and two on either side
  // Across the margins, a little above the middle (the confirm button is below).
  auto band = [](float height) {
    Place p;
    p.anchorMin = {0, 0.5f};
    p.anchorMax = {1, 0.5f};
    p.position = {0, 60};
    p.size = {-2 * space::L, height};
    return p;
  };
  // Made before the list so that the rows are drawn over it.
  Card(panel->transform(), "Highlight", band(kRow));
  Image* listImage =
      ui::MakeImage(panel->transform(), "List", band(kRow * kShown), Color::Clear(), true);  // takes the drags
  auto* list = listImage->gameObject()->AddComponent<SnappingList>();
  list->m_Content = ui::MakeRect(listImage->transform(), "Content", ui::Fill())->transform();
  // The same constant sizes the highlight. With a different height here, a snapped row would not
  // line up with the band.
  list->m_RowHeight = kRow;
  Text* templ =
      Label(panel->transform(), "RowTemplate", "", band(kRow), type::Headline, palette::Ink, TextAnchor::MiddleCenter);
  Button* confirm =
      PrimaryButton(panel->transform(), "ConfirmButton", ui::BottomBand(size::Button, 60, space::L, space::L), "",
                    "REGISTRATION/BUTTON/CONFIRM");
  // Both pickers call the same method with no argument, so the screen itself has to know which of
  // them is open.
  confirm->onClick.Add([screen] { screen->OnConfirmLayout(); });
  panel->SetActive(false);

  auto* picker = holder->AddComponent<RegisterScrollingManager>();
  picker->MainPanel = panel;
  picker->m_Text = templ;
  // The one setting that tells the two pickers apart: true for the list of years, false for the
  // list of regions.
  picker->m_IsYearsNotAddress = years;
  picker->m_List = list;
  return picker;
}
}  // namespace

// Lays the main panel out from top to bottom, each offset derived from the one before, then builds
// the pickers. RegisterCanvas receives the parts and most of the taps; the gender buttons report
// to RegisterGenderToggle instead.
void BuildRegisterScene() {
  ScreenRoot root = MakeScreen();
  auto* screen = root.canvas->AddComponent<RegisterCanvas>();
  // Read once while the scene is built, so the event system has to exist by then.
  screen->m_EventSystem = EventSystem::current();
  GameObject* bar = TopBar(root.safe, "", "REGISTRATION/TITLE", false);
  // The lookup is by name and has no null checks: the top bar must have a direct child "Title"
  // that carries a Text.
  screen->m_TitleText = bar->transform()->Find("Title")->gameObject()->GetComponent<Text>();

  GameObject* main = ui::MakeRect(root.safe, "RegisterLayout", ui::Fill(0, 0, 0, size::TopBar));
  screen->m_RegisterLayout = main;
  Transform* m = main->transform();
  TermLabel(m, "GenderTitle", "REGISTRATION/GENDER_TITLE", ui::TopBand(72, space::M, space::L, space::L), type::Caption,
            palette::InkSecondary, TextAnchor::LowerLeft);
  auto* gender = main->AddComponent<RegisterGenderToggle>();
  // The 72 caption and a gap of 12, the same spacing that Field uses.
  const float genderTop = space::M + 84;
  gender->m_MaleButton = GenderButton(m, "MaleButton", 0, genderTop, "REGISTRATION/GENDER/MALE");
  gender->m_FemaleButton = GenderButton(m, "FemaleButton", 1, genderTop, "REGISTRATION/GENDER/FEMALE");
  gender->m_OtherButton = GenderButton(m, "OtherButton", 2, genderTop, "REGISTRATION/GENDER/OTHER");
  // Taps go to the shared toggle and not to the single button, because a choice concerns all
  // three.
  gender->m_MaleButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetMale(); });
  gender->m_FemaleButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetFemale(); });
  gender->m_OtherButton->GetComponent<Button>()->onClick.Add([gender] { gender->SetOther(); });
  screen->m_GenderLayout = gender;

  Button* age = nullptr;
  Button* address = nullptr;
  // The height one field takes up: 84 down to its card, the card itself, and the space before the
  // next caption.
  const float fieldStep = 84 + size::Button + space::L;
  const float ageTop = genderTop + size::Button + space::L;
  screen->m_AgeText = Field(m, "Age", "REGISTRATION/YEAR_TITLE", ageTop, &age);
  screen->m_AddressText = Field(m, "Address", "REGISTRATION/REGION_TITLE", ageTop + fieldStep, &address);
  // Field has filled in both button pointers by now; before those calls they are null.
  age->onClick.Add([screen] { screen->ShowAgeLayout(); });
  address->onClick.Add([screen] { screen->ShowAddressLayout(); });

  // The terms: what is agreed to, a link to read them, and the switch that agrees.
  const float termsTop = ageTop + 2 * fieldStep + space::S;
  // The card is only a backdrop: the label, switch and link are its siblings, placed in the main
  // panel's coordinates and made later so that they draw over it. The label ends at size::Row -
  // space::S, where the link begins, and the link's 84 end space::S above the card's bottom edge.
  Card(m, "TermsCard", ui::TopBand(size::Row + 84, termsTop, space::L, space::L));
  // The right inset adds the switch's width of 132 to its margin, so the text stops where the
  // switch starts.
  Text* termsLabel =
      TermLabel(m, "TermsLabel", "REGISTRATION/AGREE_TERMS",
                ui::TopBand(size::Row - space::S, termsTop, space::L + space::M, 132 + space::L + space::M));
  termsLabel->lineSpacing = 1.1f;
  Toggle* terms =
      Switch(m, "TermsToggle", ui::At({1, 1}, {-(space::L + space::M), -(termsTop + 39)}, {132, 78}), false);
  terms->onValueChanged.Add([screen](bool on) { screen->OnConfirmTerms(on); });
  screen->m_TermsToggle = terms;
  Button* link =
      ui::MakeButton(m, "TermsLink", ui::TopBand(84, termsTop + size::Row - space::S, space::L + space::M, 540), "",
                     "SETTINGS/BUTTON/TERMS");
  // A clear image leaves only the text visible, so the button reads as a link.
  link->GetComponent<Image>()->color = Color::Clear();
  Text* linkText = link->GetComponentInChildren<Text>(true);
  linkText->color = palette::Accent;
  linkText->fontSize = type::Body;
  linkText->alignment = TextAnchor::MiddleLeft;
  link->onClick.Add([screen] { screen->OnOpenTOS(); });

  // This bar and the edit bar below share the same bottom band and are both left active here. The
  // screen gets each in its own field, so that it can show the one that fits. Their main buttons
  // call the same RegisterButton, with false for registering and true for saving.
  GameObject* registerBar =
      ui::MakeRect(m, "RegisterBottomLayout", ui::BottomBand(size::Button, 60, space::L, space::L));
  PrimaryButton(registerBar->transform(), "RegisterButton", ui::Fill(), "", "REGISTRATION/BUTTON/REGISTER")
      ->onClick.Add([screen] { screen->RegisterButton(false); });
  screen->m_RegisterBottomLayout = registerBar;
  // Unlike the register bar, this one has no side insets; its two buttons get their places from
  // BottomButtonPlace.
  GameObject* editBar = ui::MakeRect(m, "UserSettingBottomLayout", ui::BottomBand(size::Button, 60));
  SecondaryButton(editBar->transform(), "BackButton", BottomButtonPlace(false), "", "PREVIEW/BUTTON/BACK")
      ->onClick.Add([screen] { screen->BackToSetting(); });
  PrimaryButton(editBar->transform(), "SaveButton", BottomButtonPlace(true), "", "REGISTRATION/BUTTON/SAVE")
      ->onClick.Add([screen] { screen->RegisterButton(true); });
  screen->m_UserSetiingBottomLayout = editBar;

  // Built last and under the safe area itself, so an open picker covers the main panel and the
  // screen's top bar, and shows its own bar instead.
  screen->m_AgeLayout = Picker(root.safe, "AgePicker", true, "REGISTRATION/YEAR_TITLE", screen);
  screen->m_AddressLayout = Picker(root.safe, "AddressPicker", false, "REGISTRATION/REGION_TITLE", screen);
}

}  // namespace arstage
