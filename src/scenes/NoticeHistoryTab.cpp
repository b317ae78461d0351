// The history tab of the notice screen "09.notice": the content browser of played
// items, in the panel the notice screen gives it.
#include "engine/UIBuilder.h"
#include "scenes/BrowserScenes.h"
#include "scenes/Scenes.h"

namespace arstage {

void BuildNoticeHistoryTab(Transform* panel) { BuildHistoryTab(panel); }

}  // namespace arstage
