#pragma once
// The app's look (docs/ui-style.md): one palette, one type scale, spacing on a 12-unit
// grid, and the building blocks every screen is made of. Units are canvas units of the
// 1080 x 1920 reference screen.
#include <functional>
#include <string>

#include "engine/UIBuilder.h"

namespace arstage::kit {

namespace palette {
inline constexpr Color Background = Color::FromBytes(246, 247, 249);
inline constexpr Color Surface = Color::FromBytes(255, 255, 255);
inline constexpr Color Ink = Color::FromBytes(27, 31, 36);
inline constexpr Color InkSecondary = Color::FromBytes(95, 107, 122);
inline constexpr Color InkTertiary = Color::FromBytes(152, 162, 179);
inline constexpr Color Accent = Color::FromBytes(47, 111, 235);
inline constexpr Color AccentSoft = Color::FromBytes(230, 238, 253);
inline constexpr Color OnAccent = Color::FromBytes(255, 255, 255);
inline constexpr Color Divider = Color::FromBytes(227, 231, 237);
inline constexpr Color TrackOff = Color::FromBytes(203, 210, 220);
inline constexpr Color Danger = Color::FromBytes(214, 69, 69);
inline constexpr Color Scrim = Color::FromBytes(12, 16, 22, 115);
inline constexpr Color OverlayInk = Color::FromBytes(255, 255, 255);
inline constexpr Color OverlayShade = Color::FromBytes(12, 16, 22, 150);
}  // namespace palette

namespace type {
inline constexpr float Display = 84;
inline constexpr float Title = 54;
inline constexpr float Headline = 48;
inline constexpr float Body = 42;
inline constexpr float Label = 42;
inline constexpr float Caption = 34;
inline constexpr float Small = 30;
}  // namespace type

namespace space {
inline constexpr float Unit = 12;
inline constexpr float XS = 12, S = 24, M = 36, L = 48, XL = 72, XXL = 96;
inline constexpr float Margin = 48;  // from the screen's sides
}  // namespace space

namespace size {
inline constexpr float TopBar = 168;
inline constexpr float Button = 132;
inline constexpr float Row = 156;
inline constexpr float Icon = 72;
inline constexpr float RadiusSmall = 16, RadiusMedium = 28, RadiusLarge = 40;
}  // namespace size

struct ScreenRoot {
  GameObject* canvas = nullptr;
  Transform* safe = nullptr;  // the safe area: content goes here
};

// A screen's canvas with its background (which takes stray touches), its safe area and
// the safe-area guide of development builds.
ScreenRoot MakeScreen(const std::string& name = "Canvas", Color background = palette::Background, int order = 0);

// The safe-area guide (SafeAreaChecker): an outline of the safe area over the screen,
// shown in development builds only.
void SafeAreaGuide(Transform* canvas);

Text* Label(Transform* parent, const std::string& name, const std::string& text, const ui::Place& place,
            float fontSize = type::Body, Color color = palette::Ink, TextAnchor align = TextAnchor::MiddleLeft,
            bool bold = false);
// A label whose text is a translated term.
Text* TermLabel(Transform* parent, const std::string& name, const std::string& term, const ui::Place& place,
                float fontSize = type::Body, Color color = palette::Ink, TextAnchor align = TextAnchor::MiddleLeft,
                bool bold = false);

// The bar at the top of a screen: a title and, when asked, the back button "BackButton"
// (which goes back along the screen stack).
GameObject* TopBar(Transform* safe, const std::string& title, const std::string& titleTerm, bool back);

Button* PrimaryButton(Transform* parent, const std::string& name, const ui::Place& place, const std::string& caption,
                      const std::string& term = "");
Button* SecondaryButton(Transform* parent, const std::string& name, const ui::Place& place, const std::string& caption,
                        const std::string& term = "");
// A round button with an icon (a built-in shape name, see engine/UIDraw.h).
Button* IconButton(Transform* parent, const std::string& name, const ui::Place& place, const std::string& icon,
                   Color iconColor = palette::Ink);
Image* Card(Transform* parent, const std::string& name, const ui::Place& place, float radius = size::RadiusMedium);
Image* DividerLine(Transform* parent, const std::string& name, const ui::Place& place);

// A switch's picture without a control: the pill track (taking touches) with its knob and
// a SwitchView to bind to what drives it.
GameObject* SwitchTrack(Transform* parent, const std::string& name, const ui::Place& place);
// An on/off switch: a pill track and a knob that slides; the toggle is on the track.
Toggle* Switch(Transform* parent, const std::string& name, const ui::Place& place, bool isOn);
// A list row: title (a term or a plain text), and a chevron; the whole row is a button.
Button* NavigationRow(Transform* parent, const std::string& name, const std::string& title, const std::string& term);
// A list row with a switch at its end.
Toggle* SwitchRow(Transform* parent, const std::string& name, const std::string& title, const std::string& term,
                  bool isOn);
// One of two buttons sharing a row at the bottom of a screen (the one that backs out on
// the left, the one that confirms on the right).
ui::Place BottomButtonPlace(bool right);
// A scroll view under the top bar ("List", its rows in "List/Content").
ScrollRect* ListBody(Transform* safe, float bottom = 0);
// A section's caption over its rows.
void ListSectionHeader(Transform* rows, const std::string& name, const std::string& text, const std::string& term = "");
// The last row of a section has no line under it.
void EndSection(GameObject* lastRow);
// The row a control sits in.
GameObject* RowOf(Component* control);
// A round icon button in the top bar, at its left or right end (the left one is where
// the back button goes).
Button* TopBarButton(GameObject* bar, const std::string& name, const std::string& icon, bool left);
// The menu button "MenuButton" at the top bar's right end: it opens the menu bar.
Button* TopBarMenuButton(GameObject* bar);
// A switch row whose switch ("Switch") has no control yet (see SwitchTrack).
GameObject* SwitchRowTrack(Transform* parent, const std::string& name, const std::string& title,
                           const std::string& term);
// A bar filled from the left (fill amount 0..1 on the returned image).
Image* ProgressBar(Transform* parent, const std::string& name, const ui::Place& place);
// The loading rotator's picture (turned by a UIRotator).
Image* Spinner(Transform* parent, const std::string& name, const ui::Place& place, Color color = palette::Accent);

// Sizes a message dialog to its text: the panel, the text (or the scroll view holding
// it) and the buttons are siblings centred on the screen; the panel grows with the text
// up to m_MaxTextHeight and the buttons sit in a row under it.
class DialogLayout : public Component {
 public:
  Image* m_Panel = nullptr;
  Text* m_Description = nullptr;
  ScrollRect* m_Scroll = nullptr;         // the long message's view (the text is inside it)
  std::vector<RectTransform*> m_Buttons;  // left to right
  float m_Width = 912;
  float m_Padding = 60;
  float m_MaxTextHeight = 720;

 protected:
  void LateUpdate() override;
};

// Drives a switch's look from its toggle: the knob slides and the track takes the accent.
class SwitchView : public Component {
 public:
  Toggle* m_Toggle = nullptr;
  Animator* m_Animator = nullptr;  // instead of a toggle: on while it rests in "ToggleOn"
  Image* m_Track = nullptr;
  RectTransform* m_Knob = nullptr;
  float m_Travel = 54;  // how far the knob moves
 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  float shown_ = -1;
};

}  // namespace arstage::kit
