/*
 * Shows the captured picture from its temporary PNG and passes it on. Start hides the image and
 * the panels, then Show reads and decodes the file, fills the image, requests the gallery copy,
 * opens the popup and reveals the controls. ShareButton uses the temporary file itself, not the
 * decoded texture.
 */
#include "capture/ShareCanvas.h"

#include "capture/CaptureFiles.h"
#include "capture/EZGallery.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/FileLoader.h"
#include "engine/Services.h"
#include "engine/services/ImageLoader.h"
#include "engine/services/ShareSheet.h"
#include "shell/GlobalManager.h"
#include "shell/NativePopup.h"

namespace arstage {

namespace {
void SetShown(GameObject* g, bool shown) {
  if (g) g->SetActive(shown);
}
}  // namespace

void ShareCanvas::Start() {
  // Hidden until Show has a texture for it; a failed read leaves it hidden.
  if (m_ShowImage) m_ShowImage->gameObject()->SetActive(false);
  SetShown(m_ButtonPanel, false);
  SetShown(m_HeaderPanel, false);
  StartRoutine(Show());
}

Routine ShareCanvas::Show() {
  co_await EndOfFrame{};
  FileRequest read = FileRequest::Get(FileUrl(CaptureFiles::TemporaryScreenshotPath()));
  co_await read;
  ImageLoadResult decoded;
  if (read.ok()) decoded = LoadImageBytes(read.bytes());
  // The read is tested first because decoded keeps its default state when there were no bytes to
  // decode.
  if (!read.ok() || !decoded) {
    // Nothing to show or save; the way back stays open.
    Debug::LogError("Share: the captured picture cannot be read: " + (read.ok() ? decoded.error : read.error()));
    SetShown(m_HeaderPanel, true);
    co_return;
  }
  picture_ = CaptureFiles::FromRgbaRowsFromTop(decoded.image.width, decoded.image.height, decoded.image.rgba);
  if (m_ShowImage) m_ShowImage->texture = picture_;
  // Converted before dividing: 1080 by 1920 gives 0.5625, where integer division would give 0.
  if (m_AspectRatio)
    m_AspectRatio->aspectRatio = static_cast<float>(picture_->width) / static_cast<float>(picture_->height);
  if (m_ShowImage) m_ShowImage->gameObject()->SetActive(true);
  // Show is started only from Start, which keeps this to one copy per visit.
  EZGallery::SaveTextureToGallery(picture_, ALBUM);
  NativePopup::Builder()
      ->SetTitle(LocalizationManager::GetTranslation("POPUP/SAVE_IMAGE_MESSAGE"))
      ->SetPositiveButton(LocalizationManager::GetTranslation("POPUP/CLOSE"))
      ->Show();
  SetShown(m_ImageLayout, true);
  SetShown(m_ButtonPanel, true);
  SetShown(m_HeaderPanel, true);
}

void ShareCanvas::ShareButton() {
  Debug::Log("Share image");
  auto sheet = Engine::Current()->services().Get<IShareSheet>();
  if (!sheet) {
    Debug::LogError("Share: no share sheet on this device");
    return;
  }
  std::string error;
  if (!sheet->Share({CaptureFiles::TemporaryScreenshotPath(), "", SHARE_SUBJECT, SHARE_TEXT}, &error))
    Debug::LogError("Share: " + error);
}

void ShareCanvas::BackButton() {
  if (GlobalManager::Instance) GlobalManager::Instance->LoadPreviousScene();
}

}  // namespace arstage
