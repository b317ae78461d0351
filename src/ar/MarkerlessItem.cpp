/*
 * Start sets the two labels from the download flag once, while OnItemSelect reads the flag at each
 * selection and does nothing until it is set.
 */
#include "ar/MarkerlessItem.h"

#include "shell/GlobalManager.h"

namespace arstage {

void MarkerlessItem::Start() {
  if (m_DownloadText) m_DownloadText->SetActive(!m_IsDownloaded);
  if (m_PlayText) m_PlayText->SetActive(m_IsDownloaded);
}

void MarkerlessItem::OnItemSelect() {
  if (!m_IsDownloaded || !GlobalManager::Instance) return;
  GlobalManager::Instance->LoadScene(GlobalManager::SCENE_MARKERLESS_CAM, true, false, true, false);
}

}  // namespace arstage
