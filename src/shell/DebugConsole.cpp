#include "shell/DebugConsole.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"

namespace arstage {

DebugConsole* DebugConsole::StartConsole() {
  if (Instance) return Instance;
  const float sw = static_cast<float>(Screen::width()), sh = static_cast<float>(Screen::height());
  // Above every screen, its fades and its popups.
  GameObject* canvas = ui::MakeCanvas(OBJECT_NAME, 2000);
  DontDestroyOnLoad(canvas);
  auto* console = canvas->AddComponent<DebugConsole>();
  // A small tab at the left edge, sized like the screens' own parts (they are laid out on a
  // 1080-unit-wide canvas), so it hides as little of the screen below as it can.
  const float unit = std::min(sw, sh) / 1080.0f;
  console->m_OpenButton =
      ui::MakeButton(canvas->transform(), "DebugConsoleTab", {0, sh * 0.4f, 96 * unit, 56 * unit}, "Log");
  console->m_OpenButton->GetComponent<Image>()->color = Color(0, 0, 0, 0.35f);
  if (Text* label = console->m_OpenButton->GetComponentInChildren<Text>(true)) {
    label->fontSize = std::max(8.0f, 30 * unit);
    label->color = Color(1, 1, 1, 0.85f);
  }
  console->m_OpenButton->onClick.Add([console] { console->Toggle(); });
  GameObject* panel = GameObject::Create("DebugConsolePanel", canvas->transform());
  ui::MakeImage(panel->transform(), "Background", {64, sh * 0.1f, sw - 64, sh * 0.8f}, true)->color =
      Color(0, 0, 0, 0.78f);
  console->m_Lines = ui::MakeText(panel->transform(), "Lines", "", {84, sh * 0.1f + 20, sw - 104, sh * 0.8f - 40});
  console->m_Lines->fontSize = 22;
  console->m_Panel = panel;
  panel->SetActive(false);
  Debug::Log("Debug console started");
  return console;
}

void DebugConsole::Toggle() {
  if (!m_Panel) return;
  m_Panel->SetActive(!m_Panel->activeSelf());
  shown_ = ~0ull;
  if (IsOpen()) Refresh();
}

void DebugConsole::Update() {
  if (IsOpen() && Debug::Written() != shown_) Refresh();
}

void DebugConsole::Refresh() {
  shown_ = Debug::Written();
  if (!m_Lines) return;
  std::string text;
  for (const LogLine& line : Debug::Tail(SHOWN_LINES)) {
    if (!text.empty()) text += '\n';
    text += Debug::Format(line);
  }
  m_Lines->text = text;
}

}  // namespace arstage
