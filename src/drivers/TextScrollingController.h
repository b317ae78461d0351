#pragma once
// A one-line caption that scrolls sideways when it is wider than its strip: a copy follows
// it on the right so the strip wraps seamlessly. Sizes are the rectangles' widths; the
// caption's width follows its text (the content-size fitting), measured by m_MeasureText.
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class TextScrollingController : public Component {
 public:
  // Scene-supplied.
  Graphic* m_ParentRect = nullptr;  // the moving strip (its rect width is the strip's width)
  Text* m_TextToScroll = nullptr;
  Text* m_TextClone = nullptr;  // made on first need
  float m_ScrollSpeed = 10;
  bool m_IsRunning = false;
  // The width a text takes at a font size; empty: the caption's own measured width (the
  // engine's font service).
  std::function<float(const std::string&, float)> m_MeasureText;

  static constexpr float WAIT_SECONDS = 2;
  static constexpr float FIXED_TIME_STEP = 0.02f;

  void ChangeText(const std::string& text);

  float ScrollPosition() const { return ScrollPosition_; }
  float Width() const { return Width_; }
  float Countdown() const { return Countdown_; }

 protected:
  void Start() override;
  void OnEnable() override;
  void Update() override;

 private:
  void Measure();
  void FitCaption();
  Graphic* TextRect_ = nullptr;
  float ScrollPosition_ = 0;
  float Width_ = 0;
  float Countdown_ = 0;
  bool started_ = false;
};

}  // namespace arstage
