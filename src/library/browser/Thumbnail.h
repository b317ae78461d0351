#pragma once
// The list image of an entry (a history or markerless item, a campaign, a stamp): asked
// for through the download manager, or taken from the history when the server has none
// for it, then loaded from the cache file once the image object is active. It shows one
// of three states: loading (spinner), failed (a broken-picture icon) or the picture.
#include <memory>
#include <string>

#include "drivers/AsyncWork.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"
#include "server/ServerVocabulary.h"

namespace arstage {

class Thumbnail : public Component {
 public:
  // Scene-supplied.
  GameObject* m_LoadingIcon = nullptr;
  GameObject* m_FailIcon = nullptr;
  Image* m_ThumbnailIcon = nullptr;            // shows the picture as it is
  AspectRatioFitter* m_RatioFitter = nullptr;  // null: the one on the picture, if any

  std::string Code;
  // Raised with the picture once it is shown.
  Event<const std::shared_ptr<Texture2D>&> SetupTextureEvent;

  void LoadThumbnail(const std::string& type, const std::string& code);
  void LoadThumbnailFromHistory(const std::string& type, const std::string& code);
  void SetImage(ContentImageState state);
  // Back to loading: no picture, and a running load is dropped.
  void Reset();
  void OnThumbnailError() { SetImage(ContentImageState::Failed); }
  void SetSuccess() { SetImage(ContentImageState::Success); }
  ContentImageState CheckImageState() const { return ImageState_; }
  std::shared_ptr<Texture2D> GetThumbnailImage() const;

  // Width over height of the picture shown (1 before one is shown); what the scene's
  // aspect fitting follows.
  float AspectRatio() const { return AspectRatio_; }
  bool IsLoading() const { return load_.Pending() || TextureReady_; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override { load_.Dispose(); }

 private:
  void SetTexturePath(const std::string& path);

  bool TextureReady_ = false;
  std::string TexturePath_;
  ContentImageState ImageState_ = ContentImageState::Loading;
  AsyncHandle load_;
  bool IsSet_ = false;
  float AspectRatio_ = 1;
  // Grows with every new request: a late answer for an earlier one is dropped.
  uint64_t request_ = 0;
  LifeToken life_ = MakeLifeToken();
};

}  // namespace arstage
