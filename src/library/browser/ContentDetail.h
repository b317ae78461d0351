#pragma once
// The detail panel beside the content browser's list: title, publisher, credit, size and
// expiry of the selected entry, its picture, and the buttons its kind offers (history:
// play and delete; markerless: download, or play once the file is cached), with the
// download progress and the failure messages of its downloads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "engine/UI.h"
#include "engine/services/WebExceptionStatus.h"
#include "server/ServerRecords.h"

namespace arstage {

class ContentItem;
class TextScrollingController;

class ContentDetail : public Component {
 public:
  // Scene-supplied; each may be absent.
  GameObject* ContentWindow = nullptr;
  TextScrollingController* m_TextCredit = nullptr;
  Text* m_TextPublisher = nullptr;
  Text* m_TextDetail = nullptr;  // the title
  Text* m_TextFileSizeAndDate = nullptr;
  GameObject* m_LoadingIcon = nullptr;
  GameObject* m_FailIcon = nullptr;
  Image* m_ImageIcon = nullptr;
  GameObject* m_DownloadButton = nullptr;
  GameObject* m_PlayButton = nullptr;
  GameObject* m_DownloadingProgress = nullptr;
  GameObject* m_DeleteButton = nullptr;
  Text* m_Progress = nullptr;

  void SetDetail(const std::string& markerType, ContentItem* item, const std::shared_ptr<MainInfoData>& infoData,
                 int32_t clientId);
  void SetImage(ContentItem* item);
  void SetFinishImage(const std::shared_ptr<Texture2D>& texture);
  void SetEmptyContent();
  void UpdateStatus(const std::string& type);
  void OnPlay();         // markerless play button
  void OnPlayHistory();  // history play button
  void OnDownload();     // markerless download button
  void OnProgressChanged(const std::string& type, const std::string& code, float fraction);
  void OnErrorDownload(const std::string& name, WebExceptionStatus status, const std::string& code);

  // The title without its line break, the chosen content, the entry shown.
  const std::string& Title() const { return Title_; }
  const std::shared_ptr<ContentData>& ChosenContent() const { return ContentData_; }
  ContentItem* Item() const { return Item_; }
  bool IsPlaying() const { return IsPlay_; }
  float PictureAspect() const { return PictureAspect_; }

  // The title as shown: a line break after the 20th unit for 21 to 40 units, in the
  // middle beyond 40 (UTF-16 units, as the server counts).
  static std::string BreakTitle(const std::string& title);
  // Whether an expiry text holds a date and time in the server's pattern.
  static bool IsValidExpiry(const std::optional<std::string>& expiry);

 protected:
  void OnDestroy() override { *alive_ = false; }
  bool WantsUpdate() const override { return false; }

 private:
  void SetSubDetail(const std::optional<std::string>& expiredDate);
  void ReRoll();
  void ShowProgress(float fraction);
  void SetActive(GameObject* g, bool active) {
    if (g) g->SetActive(active);
  }
  bool Shows(const std::string& code) const;

  ContentItem* Item_ = nullptr;
  std::shared_ptr<MainInfoData> InfoData_;
  std::shared_ptr<ContentData> ContentData_;
  bool IsPlay_ = false;
  int32_t ClientId_ = 0;
  std::string MarkerType_;
  std::string Title_;
  float PictureAspect_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace arstage
