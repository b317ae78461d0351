/*
 * Sets a button's tint colours once at start and recolours its text child on pointer events. Start
 * picks the colours by mode and, in the two text modes, looks up the text and stores its colour.
 * The pointer handlers rely on both, so where no text was found they do nothing.
 */
#include "ui/ButtonEffect.h"

#include "engine/Debug.h"

namespace arstage {

void ButtonEffect::Start() {
  Button_ = GetComponent<Button>();
  if (!Button_) {
    Debug::LogWarning("ButtonEffect on " + gameObject()->name + " has no button");
    return;
  }
  Button_->transition = Selectable::Transition::ColorTint;
  ColorBlock colors = Button_->colors;
  colors.fadeDuration = 0.09f;
  // Taken before the switch, so a disabled button keeps the original normal colour even in the
  // modes that clear normalColor below.
  colors.disabledColor = colors.normalColor;
  Graphic* target = Button_->targetGraphic ? Button_->targetGraphic : GetComponent<Graphic>();
  Color clearTarget = target ? target->color : Color::White();
  // Keeps the graphic's own red, green and blue, so the resting state differs from it in alpha
  // alone.
  clearTarget.a = 0;
  switch (m_BGMode) {
    case COLOR_SET::BgWhite:
      colors.pressedColor = ColorSet1;
      break;
    case COLOR_SET::BgAlpha:
      colors.pressedColor = ColorSet2;
      colors.normalColor = clearTarget;
      break;
    case COLOR_SET::BgAlphaBack:
      colors.pressedColor = ColorSet3;
      colors.normalColor = clearTarget;
      break;
    case COLOR_SET::TextRed:
      colors.pressedColor = ColorSet1;
      break;
    case COLOR_SET::TextBlack:
      colors.pressedColor = ColorRed;
      break;
    case COLOR_SET::ImageToRed:
      colors.pressedColor = ColorRed;
      break;
    case COLOR_SET::ImageToBlack:
      colors.pressedColor = ColorBlack;
      break;
  }
  // Copied after the switch to pick up a cleared normal colour; otherwise highlighting would bring
  // the old background back.
  colors.highlightedColor = colors.normalColor;
  Button_->colors = colors;
  if (m_BGMode == COLOR_SET::TextRed || m_BGMode == COLOR_SET::TextBlack) {
    Text_ = GetComponentInChildren<Text>(true);
    if (Text_) TempColorText_ = Text_->color;
  }
}

void ButtonEffect::OnPointerDown(const PointerEventData&) {
  if (!Text_) return;
  if (m_BGMode == COLOR_SET::TextRed) Text_->color = ColorRedBlack;
  if (m_BGMode == COLOR_SET::TextBlack) Text_->color = ColorRed;
}

void ButtonEffect::OnPointerExit(const PointerEventData&) {
  if (Text_) Text_->color = TempColorText_;
}

}  // namespace arstage
