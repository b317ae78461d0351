#include "stamp/StampItem.h"

#include "library/browser/Thumbnail.h"
#include "server/ServerVocabulary.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

void StampItem::SetupStamp(const std::string& code, const std::string& name, const std::string& hint, bool isScanned,
                           std::function<void()> action) {
  if (m_TitleText) m_TitleText->text = name;
  HintText_ = hint;
  if (m_Thumbnail) {
    if (isScanned)
      m_Thumbnail->LoadThumbnail(MarkerType::MARKER, code);
    else
      m_Thumbnail->SetSuccess();  // the scene's placeholder picture
  }
  StampSelectEvent_ = std::move(action);
}

void StampItem::OnSelectStamp() {
  if (StampSelectEvent_) {
    StampSelectEvent_();
    return;
  }
  // The hint stays until the user closes it: the back key does not.
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowLongMessage(HintText_, nullptr, std::nullopt, false, true);
}

}  // namespace arstage
