#pragma once
// The in-app debug console of debug builds: a small "Log" tab at the left edge of every
// screen opens a panel with the latest lines of the developer log (and closes it again).
// Started once per run; it stays across screens.
#include <cstdint>

#include "engine/UI.h"

namespace arstage {

class DebugConsole : public Component {
 public:
  static constexpr size_t SHOWN_LINES = 40;
  static constexpr const char* OBJECT_NAME = "DebugConsole";

  static inline DebugConsole* Instance = nullptr;
  // Makes the console when there is none yet; returns it.
  static DebugConsole* StartConsole();

  Button* m_OpenButton = nullptr;
  GameObject* m_Panel = nullptr;
  Text* m_Lines = nullptr;

  void Toggle();
  bool IsOpen() const { return m_Panel && m_Panel->activeSelf(); }

  DebugConsole() { Instance = this; }
  ~DebugConsole() override {
    if (Instance == this) Instance = nullptr;
  }

 protected:
  void Update() override;

 private:
  void Refresh();
  uint64_t shown_ = ~0ull;
};

}  // namespace arstage
