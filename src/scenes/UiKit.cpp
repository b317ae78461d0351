/*
 * Assembles the app's shared widgets from the plain rects, images and texts of the ui builder, and
 * adds two components that keep a dialog and a switch in shape frame by frame. Larger pieces reuse
 * smaller ones: a secondary button is a recoloured primary one, the list rows start from RowBase,
 * and top bar buttons are icon buttons. The builders keep no state; what they make hangs under the
 * parent passed in. Some code finds parts again by child name or type, so the names and nesting
 * matter. DialogLayout and SwitchView rewrite their targets in LateUpdate, so positions or colours
 * set elsewhere on those targets do not last.
 */
#include "scenes/UiKit.h"

#include <algorithm>
#include <vector>

#include "engine/Time.h"
#include "shell/GlobalManager.h"
#include "shell/MenuButtonController.h"
#include "ui/ButtonEffect.h"
#include "ui/HighlightButton.h"
#include "ui/SafeAreaChecker.h"

namespace arstage::kit {

using ui::Place;

namespace {
// Pressed and disabled looks for a button: darker when pressed, faded when disabled.
void Tints(Selectable* s) {
  // Tints multiply the graphic's own colour, so white means unchanged. The selected state is white
  // too, otherwise a button would keep a tint after it was pressed and stayed selected.
  s->colors.normalColor = Color::White();
  s->colors.highlightedColor = Color::White();
  s->colors.pressedColor = Color(0.86f, 0.88f, 0.92f, 1);
  s->colors.selectedColor = Color::White();
  s->colors.disabledColor = Color(1, 1, 1, 0.45f);
}

// The pressed look of a button (its mode picks the tint and, for text modes, the text
// colour while the finger is down). It takes over the tints when it starts.
ButtonEffect* PressedLook(Button* b, ButtonEffect::COLOR_SET mode) {
  // Goes on the button's own object. The callers set the plain tints first, which hold until the
  // effect starts.
  auto* effect = b->gameObject()->AddComponent<ButtonEffect>();
  effect->m_BGMode = mode;
  return effect;
}
}  // namespace

void SafeAreaGuide(Transform* canvas) {
  // Development builds outline the safe area, to check that nothing of a screen leaves it.
  GameObject* g = ui::MakeRect(canvas, "SafeAreaChecker", ui::Fill());
  // The checker sits on the parent, which stays active, while the outline is its inactive child. A
  // component on the outline itself would be inactive along with it and could not be relied on to
  // show it.
  auto* checker = g->AddComponent<SafeAreaChecker>();
  GameObject* line = ui::MakeRect(g->transform(), "SafeLine", ui::Fill());
  line->AddComponent<SafeArea>();
  Image* outline = line->AddComponent<Image>();
  outline->color = Color::Clear();
  outline->outlineWidth = 2;
  outline->outlineColor = Color(0.9f, 0.2f, 0.7f, 0.6f);
  // The guide lies over the whole screen; as a touch target it would swallow the presses meant for
  // the content below.
  outline->raycastTarget = false;
  line->SetActive(false);
  checker->SafeLine = line;
}

ScreenRoot MakeScreen(const std::string& name, Color background, int order) {
  ScreenRoot r;
  r.canvas = ui::MakeCanvas(name, order);
  // A child of the canvas, not of the safe area, so the colour also fills the strips outside the
  // safe area, such as around a notch. The order of the three children matters: background first,
  // content above it, guide last and on top.
  ui::MakeImage(r.canvas->transform(), "Background", ui::Fill(), background, true);
  GameObject* safe = ui::MakeRect(r.canvas->transform(), "SafeArea", ui::Fill());
  safe->AddComponent<SafeArea>();
  r.safe = safe->transform();
  SafeAreaGuide(r.canvas->transform());
  return r;
}

Text* Label(Transform* parent, const std::string& name, const std::string& text, const Place& place, float fontSize,
            Color color, TextAnchor align, bool bold) {
  Text* t = ui::MakeText(parent, name, text, place, fontSize, align);
  t->color = color;
  t->fontStyle = bold ? FontStyle::Bold : FontStyle::Normal;
  t->lineSpacing = 1;
  return t;
}

Text* TermLabel(Transform* parent, const std::string& name, const std::string& term, const Place& place, float fontSize,
                Color color, TextAnchor align, bool bold) {
  Text* t = Label(parent, name, "", place, fontSize, color, align, bold);
  // The label is created with an empty text, and Localize supplies the wording from the term.
  t->gameObject()->AddComponent<Localize>()->Term = term;
  return t;
}

GameObject* TopBar(Transform* safe, const std::string& title, const std::string& titleTerm, bool back) {
  GameObject* bar = ui::MakeRect(safe, "TopBar", ui::TopBand(size::TopBar));
  ui::MakeImage(bar->transform(), "Background", ui::Fill(), palette::Background, false);
  // The inset is 132 + 36 = 168 on both sides even if there is no button, which keeps the title
  // centred on the bar. A button covers 24 to 156 from its end, so 12 remain between it and the
  // title.
  Place titlePlace = ui::Fill(size::Button + space::M, 0, size::Button + space::M, 0);
  // A term wins over a plain title: if both are given, the title is ignored.
  Text* t = titleTerm.empty() ? Label(bar->transform(), "Title", title, titlePlace, type::Title, palette::Ink,
                                      TextAnchor::MiddleCenter, true)
                              : TermLabel(bar->transform(), "Title", titleTerm, titlePlace, type::Title, palette::Ink,
                                          TextAnchor::MiddleCenter, true);
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  t->ellipsis = true;
  if (back) {
    Button* b = TopBarButton(bar, "BackButton", "ChevronLeft", true);
    // The manager is looked up at the time of the press, not when the bar is built, so a screen
    // built before it exists still works later. With no manager, the press does nothing.
    b->onClick.Add([] {
      if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
    });
  }
  DividerLine(bar->transform(), "Divider", ui::BottomBand(2));
  return bar;
}

Button* PrimaryButton(Transform* parent, const std::string& name, const Place& place, const std::string& caption,
                      const std::string& term) {
  // A filled button sinks a little under the finger (the highlight animator) and darkens.
  Image* img = ui::MakeImage(parent, name, place, palette::Accent, true);
  img->cornerRadius = size::RadiusMedium;
  Button* b = img->gameObject()->AddComponent<HighlightButton>();
  b->targetGraphic = img;
  Text* captionText = ui::MakeText(img->transform(), "Text", caption, ui::Fill(), 44, TextAnchor::MiddleCenter);
  captionText->horizontalOverflow = HorizontalWrapMode::Wrap;
  captionText->ellipsis = true;
  // With no term the caption stays as passed in. With one, the caption is just the initial text of
  // a localized label.
  if (!term.empty()) captionText->gameObject()->AddComponent<Localize>()->Term = term;
  Tints(b);
  PressedLook(b, ButtonEffect::COLOR_SET::BgWhite);
  // Finds the caption made above, with inactive objects included in the search. The lines below
  // replace the size 44 and the edge-to-edge place it was created with: it ends up at type::Label
  // with 36 free on each side.
  Text* t = b->GetComponentInChildren<Text>(true);
  t->color = palette::OnAccent;
  t->fontSize = type::Label;
  t->fontStyle = FontStyle::Bold;
  ui::Layout(t->gameObject(), ui::Fill(space::M, 0, space::M, 0));
  return b;
}

Button* SecondaryButton(Transform* parent, const std::string& name, const Place& place, const std::string& caption,
                        const std::string& term) {
  // Starts from the finished primary button and changes colours only, so size, caption and press
  // behaviour stay the same for both kinds. The caption has to be recoloured as well, since its
  // white would vanish on the white surface.
  Button* b = PrimaryButton(parent, name, place, caption, term);
  auto* img = b->GetComponent<Image>();
  img->color = palette::Surface;
  img->outlineWidth = 3;
  img->outlineColor = palette::Divider;
  b->GetComponentInChildren<Text>(true)->color = palette::Accent;
  return b;
}

Button* IconButton(Transform* parent, const std::string& name, const Place& place, const std::string& icon,
                   Color iconColor) {
  GameObject* g = ui::MakeRect(parent, name, place);
  Image* hit = g->AddComponent<Image>();
  // The touch area is the whole square; only the icon shows.
  hit->color = Color(palette::Ink.r, palette::Ink.g, palette::Ink.b, 0);
  hit->sprite = "Circle";
  Button* b = g->AddComponent<Button>();
  Image* glyph = ui::MakeImage(g->transform(), "Icon", ui::Centered({size::Icon, size::Icon}), iconColor, false);
  glyph->sprite = icon;
  b->targetGraphic = glyph;
  Tints(b);
  // A light icon (on the camera picture or a dark plate) darkens under the finger; a dark
  // one on the page gets a grey disc behind it instead (a tint cannot darken it further).
  const bool light = iconColor.r * 0.299f + iconColor.g * 0.587f + iconColor.b * 0.114f > 0.5f;
  if (light) {
    PressedLook(b, ButtonEffect::COLOR_SET::ImageToBlack);
  } else {
    // Replaces the fully transparent colour set above: a tint multiplies the graphic's colour, so
    // with alpha 0 no tint could make the disc visible. The disc also becomes the target graphic,
    // so the icon itself is no longer tinted.
    hit->color = Color::White();
    b->targetGraphic = hit;
    PressedLook(b, ButtonEffect::COLOR_SET::BgAlpha);
  }
  return b;
}

Image* Card(Transform* parent, const std::string& name, const Place& place, float radius) {
  Image* img = ui::MakeImage(parent, name, place, palette::Surface, false);
  img->cornerRadius = radius;
  return img;
}

Image* DividerLine(Transform* parent, const std::string& name, const Place& place) {
  return ui::MakeImage(parent, name, place, palette::Divider, false);
}

GameObject* SwitchTrack(Transform* parent, const std::string& name, const Place& place) {
  GameObject* g = ui::MakeRect(parent, name, place);
  Image* track = g->AddComponent<Image>();
  track->color = palette::TrackOff;
  track->sprite = "Circle";
  Image* knob = ui::MakeImage(g->transform(), "Knob", ui::At({0.5f, 0.5f}, {0, 0}, {60, 60}), palette::Surface, false);
  knob->sprite = "Circle";
  auto* view = g->AddComponent<SwitchView>();
  view->m_Track = track;
  view->m_Knob = knob->GetComponent<RectTransform>();
  // The knob is anchored at the centre, so this is the distance to one side, not the full way. For
  // a 132 x 78 track it is 27: the knob's centre runs from -27 to 27, and its 60 units keep a
  // margin of 9 to the ends as well as above and below. A place no wider than it is high gives 0,
  // and the knob stays put. The size must be the real one, not a stretched place's difference.
  view->m_Travel = std::max(0.0f, place.size.x - place.size.y) / 2;
  return g;
}

Toggle* Switch(Transform* parent, const std::string& name, const Place& place, bool isOn) {
  GameObject* g = SwitchTrack(parent, name, place);
  // Gives the track its right colour from the start, before the view's first update.
  g->GetComponent<Image>()->color = isOn ? palette::Accent : palette::TrackOff;
  Toggle* toggle = g->AddComponent<Toggle>();
  // Sets the initial state without raising the change event, so building a screen does not look
  // like a user's action.
  toggle->SetIsOnWithoutNotify(isOn);
  // The view writes the track's colour itself; a tint transition from the toggle would work on the
  // same image.
  toggle->transition = Selectable::Transition::None;
  g->GetComponent<SwitchView>()->m_Toggle = toggle;
  return toggle;
}

namespace {
// The common part of the list rows. endSpace is what the title leaves free on the right for the
// control there: 132 for the chevron, which covers 36 to 96 from the edge, and 132 + 48 + 36 = 216
// for a switch, which covers 48 to 180. Too small a value lets a long title run under the control.
GameObject* RowBase(Transform* parent, const std::string& name, const std::string& title, const std::string& term,
                    float endSpace) {
  GameObject* row = ui::MakeRect(parent, name, ui::TopBand(size::Row));
  row->AddComponent<LayoutElement>()->preferredHeight = size::Row;
  Image* bg = row->AddComponent<Image>();
  bg->color = palette::Surface;
  Place titlePlace = ui::Fill(space::L, 0, endSpace, 0);
  Text* t = term.empty() ? Label(row->transform(), "Title", title, titlePlace)
                         : TermLabel(row->transform(), "Title", term, titlePlace);
  t->horizontalOverflow = HorizontalWrapMode::Overflow;
  t->ellipsis = true;
  DividerLine(row->transform(), "Divider", ui::BottomBand(2, 0, space::L, 0));
  return row;
}
}  // namespace

Button* NavigationRow(Transform* parent, const std::string& name, const std::string& title, const std::string& term) {
  GameObject* row = RowBase(parent, name, title, term, size::Button);
  // The row's image must take touches for the whole row to act as the button; the chevron takes
  // none.
  row->GetComponent<Image>()->raycastTarget = true;
  Button* b = row->AddComponent<Button>();
  Tints(b);
  PressedLook(b, ButtonEffect::COLOR_SET::BgWhite);
  Image* chevron = ui::MakeImage(row->transform(), "Chevron", ui::At({1, 0.5f}, {-space::M, 0}, {60, 60}),
                                 palette::InkTertiary, false);
  chevron->sprite = "ChevronRight";
  return b;
}

GameObject* SwitchRowTrack(Transform* parent, const std::string& name, const std::string& title,
                           const std::string& term) {
  GameObject* row = RowBase(parent, name, title, term, 132 + space::L + space::M);
  // Returns the track, not the row. Its SwitchView changes nothing until the caller binds a toggle
  // or an animator to it.
  return SwitchTrack(row->transform(), "Switch", ui::At({1, 0.5f}, {-space::L, 0}, {132, 78}));
}

Toggle* SwitchRow(Transform* parent, const std::string& name, const std::string& title, const std::string& term,
                  bool isOn) {
  GameObject* row = RowBase(parent, name, title, term, 132 + space::L + space::M);
  return Switch(row->transform(), "Switch", ui::At({1, 0.5f}, {-space::L, 0}, {132, 78}), isOn);
}

Place BottomButtonPlace(bool right) {
  Place p;
  p.anchorMin = {right ? 0.5f : 0.0f, 0};
  p.anchorMax = {right ? 1.0f : 0.5f, 0};
  p.pivot = {right ? 1.0f : 0.0f, 0};
  p.position = {right ? -space::L : space::L, space::L};
  // The anchors span half the parent, so this width is a difference from that half. On a 1080-wide
  // parent each button is 540 - (48 + 12) = 480: the left one covers 48 to 528 and the right one
  // 552 to 1032, with 24 between them.
  p.size = {-(space::L + space::S / 2), size::Button};
  return p;
}

ScrollRect* ListBody(Transform* safe, float bottom) {
  // The bottom value keeps room free for whatever the screen puts under the list, such as a row of
  // buttons.
  ScrollRect* list = ui::MakeScrollView(safe, "List", ui::Fill(0, bottom, 0, size::TopBar));
  auto* column = list->content->GetComponent<VerticalLayoutGroup>();
  column->padding.top = space::S;
  column->padding.bottom = space::XL;
  return list;
}

void ListSectionHeader(Transform* rows, const std::string& name, const std::string& text, const std::string& term) {
  GameObject* g = ui::MakeRect(rows, name, ui::TopBand(96));
  g->AddComponent<LayoutElement>()->preferredHeight = 96;
  Place place = ui::Fill(space::L, 0, space::L, space::S);
  if (term.empty())
    Label(g->transform(), "Text", text, place, type::Caption, palette::InkSecondary, TextAnchor::LowerLeft);
  else
    TermLabel(g->transform(), "Text", term, place, type::Caption, palette::InkSecondary, TextAnchor::LowerLeft);
}

void EndSection(GameObject* lastRow) {
  if (!lastRow) return;
  // Expects the row itself, whose direct child "Divider" comes from RowBase. The line is hidden,
  // not destroyed, and a row without one is left as it is.
  if (Transform* d = lastRow->transform()->Find("Divider")) d->gameObject()->SetActive(false);
}

GameObject* RowOf(Component* control) {
  // Goes up exactly one level. That fits switches, whose toggle sits on the track inside the row;
  // the button of a NavigationRow is on the row itself, so here it would yield the row's
  // container. A null control or one without a parent gives null, which EndSection accepts.
  return control && control->transform()->parent() ? control->transform()->parent()->gameObject() : nullptr;
}

Button* TopBarButton(GameObject* bar, const std::string& name, const std::string& icon, bool left) {
  Place place = left ? ui::At({0, 0.5f}, {space::S, 0}, {size::Button, size::Button})
                     : ui::At({1, 0.5f}, {-space::S, 0}, {size::Button, size::Button});
  return IconButton(bar->transform(), name, place, icon);
}

Button* TopBarMenuButton(GameObject* bar) {
  Button* b = TopBarButton(bar, "MenuButton", "Menu", false);
  b->gameObject()->AddComponent<MenuButtonController>();
  return b;
}

Image* ProgressBar(Transform* parent, const std::string& name, const Place& place) {
  Image* track = ui::MakeImage(parent, name, place, palette::Divider, false);
  track->sprite = "Circle";
  Image* fill = ui::MakeImage(track->transform(), "Fill", ui::Fill(), palette::Accent, false);
  fill->sprite = "Circle";
  fill->type = Image::Type::Filled;
  fill->fillMethod = Image::FillMethod::Horizontal;
  fill->fillAmount = 0;
  // Returns the fill, since that is where the amount is set. The track is its parent, and that is
  // the object to hide or move for the whole bar.
  return fill;
}

Image* Spinner(Transform* parent, const std::string& name, const Place& place, Color color) {
  Image* img = ui::MakeImage(parent, name, place, color, false);
  img->sprite = "Spinner";
  return img;
}

// Runs each frame, so a changed message or button list is fitted without a call. For the default
// width, a text 200 high and two buttons, the panel is 120 + 200 + 180 = 500 high: the text spans
// 190 down to -10 around the centre, and the buttons -58 down to -190.
void DialogLayout::LateUpdate() {
  if (!m_Panel || !m_Description) return;
  const float inner = m_Width - 2 * m_Padding;
  float textHeight = m_Description->PreferredHeightForWidth(inner);
  // A short message still gets 84. std::clamp requires the lower bound not to exceed the upper, so
  // m_MaxTextHeight must be at least 84.
  textHeight = std::clamp(textHeight, 84.0f, m_MaxTextHeight);
  const float buttonRow = m_Buttons.empty() ? 0 : size::Button + space::L;
  const float height = m_Padding * 2 + textHeight + buttonRow;
  auto* panel = m_Panel->GetComponent<RectTransform>();
  panel->sizeDelta = {m_Width, height};
  panel->anchoredPosition = {};
  RectTransform* textRect =
      m_Scroll ? m_Scroll->GetComponent<RectTransform>() : m_Description->GetComponent<RectTransform>();
  if (textRect) {
    textRect->anchorMin = textRect->anchorMax = {0.5f, 0.5f};
    textRect->pivot = {0.5f, 1};
    textRect->sizeDelta = {inner, textHeight};
    textRect->anchoredPosition = {0, height / 2 - m_Padding};
  }
  // Must come before the width below: with no buttons, size() - 1 would wrap around and the
  // division would be by zero.
  if (m_Buttons.empty()) return;
  const float gap = space::S;
  // With an inner width of 912 - 120 = 792, two buttons get (792 - 24) / 2 = 384 each. Their left
  // edges land at -396 and 12, so the second ends at 396, flush with the text.
  const float w = (inner - gap * static_cast<float>(m_Buttons.size() - 1)) / static_cast<float>(m_Buttons.size());
  for (size_t i = 0; i < m_Buttons.size(); ++i) {
    RectTransform* b = m_Buttons[i];
    b->anchorMin = b->anchorMax = {0.5f, 0.5f};
    b->pivot = {0, 0};
    b->sizeDelta = {w, size::Button};
    b->anchoredPosition = {-inner / 2 + static_cast<float>(i) * (w + gap), -height / 2 + m_Padding};
  }
}

void SwitchView::Start() {
  // A negative value means nothing has been shown yet. The update that follows then jumps straight
  // to the current state, so a switch does not slide when its screen opens.
  shown_ = -1;
  LateUpdate();
}

void SwitchView::LateUpdate() {
  float target = 0;
  // The toggle takes precedence over the animator. With neither bound, the knob and track keep the
  // look they were built with.
  if (m_Toggle)
    target = m_Toggle->isOn() ? 1.0f : 0.0f;
  else if (m_Animator)
    target = m_Animator->currentState() == "ToggleOn" ? 1.0f : 0.0f;
  else
    return;
  if (shown_ < 0) shown_ = target;
  // About a sixth of a second from one end to the other.
  float step = Time::unscaledDeltaTime() * 6;
  // The min and max stop the value exactly at the target, so a long frame cannot overshoot. If the
  // state flips midway, the knob turns back from where it is.
  shown_ = shown_ < target ? std::min(target, shown_ + step) : std::max(target, shown_ - step);
  // Eases both ends of the slide: 0.25 becomes about 0.16, 0.5 stays 0.5, and 0 and 1 map to
  // themselves. The linear value is what is stored; the eased one is just for display.
  float s = shown_ * shown_ * (3 - 2 * shown_);
  // Maps 0..1 to -1..1 around the track's centre, so off rests at -m_Travel and on at +m_Travel.
  if (m_Knob) m_Knob->anchoredPosition = {(s * 2 - 1) * m_Travel, 0};
  if (m_Track) m_Track->color = Color::Lerp(palette::TrackOff, palette::Accent, s);
}

}  // namespace arstage::kit
