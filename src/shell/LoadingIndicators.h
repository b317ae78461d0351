#pragma once
#include <string>

#include "engine/UI.h"

namespace arstage {

class LoadingBar : public Component {
 public:
  Image* m_FilledImageBar = nullptr;
  void SetProgress(float p) {
    if (m_FilledImageBar) m_FilledImageBar->fillAmount = p;
  }

 protected:
  bool WantsUpdate() const override { return false; }
};

// A fixed one-second progress animation, then it reveals the real canvas and goes away.
class LoadingCanvas : public Component {
 public:
  LoadingBar* m_LoadingBar = nullptr;
  GameObject* m_BackgroundUI = nullptr;
  GameObject* m_CurrentCanvas = nullptr;
  float CurrentProgress_ = 0;

 protected:
  void Update() override;
};

// Cycles its text through the default and one, two and three dots, every half second.
class LoadingText : public Component {
 public:
  std::string DefaultText_;
  int Count_ = 0;

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }

 private:
  void Step();
};

// Turns its object in steps (a spinner), while the object is active.
class UIRotator : public Component {
 public:
  float m_RotateDelay = 0.3f;
  Vector3 m_RotateAngle{0, 0, -45};
  Vector3 StartAngle_{};
  void ToogleRotate(bool isRotate);

 protected:
  void OnEnable() override;
  bool WantsUpdate() const override { return false; }

 private:
  Routine Stepping();
};

}  // namespace arstage
