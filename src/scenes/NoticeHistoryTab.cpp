// The history tab of the notice screen "09.notice": the body of the tab, in the panel the
// notice screen gives it.
#include "engine/UIBuilder.h"
#include "scenes/Scenes.h"

namespace arstage {

void BuildNoticeHistoryTab(Transform* panel) {
  // Until the history list is built here, the tab shows its name.
  ui::MakeText(panel, "HistoryNote", "", {0, 900, static_cast<float>(Screen::width()), 120})
      ->gameObject()
      ->AddComponent<Localize>()
      ->Term = "NOTICE/TAB/HISTORY";
}

}  // namespace arstage
