#pragma once
// The pressed look of a button: a colour tint chosen by mode, and for text buttons a text
// colour while the finger is down. The text colour comes back when the finger slides off
// the button; lifting the finger on it leaves the pressed colour.
#include "engine/UI.h"

namespace arstage {

class ButtonEffect : public Component, public IPointerDownHandler, public IPointerExitHandler {
 public:
  enum class COLOR_SET {
    BgWhite = 0,
    BgAlpha = 1,
    BgAlphaBack = 2,
    TextRed = 3,
    TextBlack = 4,
    ImageToRed = 5,
    ImageToBlack = 6,
  };

  Color ColorSet1 = Color::FromBytes(235, 235, 235, 255);
  Color ColorSet2 = Color::FromBytes(221, 221, 221, 255);
  Color ColorSet3 = Color::FromBytes(62, 62, 62, 255);
  Color ColorRed = Color::FromBytes(230, 31, 25, 255);
  Color ColorRedBlack = Color::FromBytes(182, 29, 35, 255);
  Color ColorBlack = Color::FromBytes(50, 50, 50, 255);
  COLOR_SET m_BGMode = COLOR_SET::BgWhite;  // chosen in the scene

  Button* Button_ = nullptr;
  Text* Text_ = nullptr;  // the text child, in the text modes
  Color TempColorText_;   // the text's colour at start

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerExit(const PointerEventData& e) override;

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
