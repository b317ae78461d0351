/*
 * Finds an image file for an entry, decodes it on a worker and shows it. LoadThumbnail asks the
 * download manager and falls back to the history; either source only records a path, which Update
 * later picks up to start the decoding. Each callback compares the request number it captured with
 * request_, so only the latest request can change what is shown.
 */
#include "library/browser/Thumbnail.h"

#include <stdexcept>

#include "drivers/MediaBridge.h"
#include "engine/Debug.h"
#include "engine/FileLoader.h"
#include "library/ContentManager.h"
#include "server/client/Request.h"

namespace arstage {

namespace {
// List images are small: a larger file is not a list image the server meant to send.
constexpr int kMaxListImageSide = 4096;
}  // namespace

// LoadThumbnail may already have set a state, such as Failed, before Start runs; IsSet_ keeps it
// from being overwritten.
void Thumbnail::Start() {
  if (!IsSet_) SetImage(ContentImageState::Loading);
}

// Uses the history when the request throws, returns null or finishes without data; an error
// reported by the request shows the failed icon instead.
void Thumbnail::LoadThumbnail(const std::string& type, const std::string& code) {
  Code = code;
  RequestEventArgsPtr request;
  try {
    request = Request::LoadThumbnail(type, code);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("List image request failed: ") + e.what());
  }
  if (!request) {
    LoadThumbnailFromHistory(type, code);
    return;
  }
  // If code A is request 1 and code B then becomes request 2, A's handlers find 1 != 2 and return.
  const uint64_t number = ++request_;
  WeakLife life = life_;
  // Added after the handlers already there (other views of the same image share the
  // request), so theirs run first.
  request->Error.Add([this, life, number](const RequestDataPtr&, WebExceptionStatus, const std::string&) {
    if (!life.lock() || number != request_) return;
    OnThumbnailError();
  });
  request->Finished.Add([this, life, number, type, code](const RequestDataPtr& data) {
    if (!life.lock() || number != request_) return;
    if (!data)
      LoadThumbnailFromHistory(type, code);
    else
      SetTexturePath(data->Path);
  });
}

void Thumbnail::LoadThumbnailFromHistory(const std::string& type, const std::string& code) {
  Code = code;
  // Counts as a new request too, so answers still due for an earlier one are ignored.
  ++request_;
  auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(type, code) : nullptr;
  if (!h) {
    OnThumbnailError();
    return;
  }
  // An entry recorded without a list image has nothing to load.
  if (h->thumbnailPath.empty()) {
    OnThumbnailError();
    return;
  }
  SetTexturePath(h->thumbnailPath);
}

void Thumbnail::SetTexturePath(const std::string& path) {
  TexturePath_ = path;
  TextureReady_ = true;
}

void Thumbnail::Update() {
  if (!TextureReady_) return;
  // Cleared first so that each recorded path starts one load; the load still running for a
  // previous path is then dropped.
  TextureReady_ = false;
  load_.Dispose();
  const std::string url = FileUrl(TexturePath_);
  const uint64_t number = request_;
  WeakLife life = life_;
  // Serves both as the worker's failure callback and for an exception thrown while starting the
  // work.
  auto failed = [this, life, number](const std::string& why) {
    if (!life.lock() || number != request_) return;
    Debug::LogError("List image cannot be loaded: " + why);
    OnThumbnailError();
  };
  try {
    load_ = RunOnWorker<std::shared_ptr<Texture2D>>(
        [url](const std::atomic<bool>&) {
          DecodedPicture picture;
          std::string why;
          if (!DecodePictureFile(url, picture, &why, kMaxListImageSide)) throw std::runtime_error(why);
          return MakeTexture(std::move(picture), url);
        },
        [this, life, number](std::shared_ptr<Texture2D> texture) {
          if (!life.lock() || number != request_) return;
          if (m_ThumbnailIcon) m_ThumbnailIcon->texture = texture;
          // A 320 by 200 picture gives 1.6; the cast avoids integer division, which would give 1.
          // A missing texture or zero height falls back to 1.
          AspectRatio_ = texture && texture->height > 0 ? static_cast<float>(texture->width) / texture->height : 1;
          // Raised after the icon and AspectRatio_ are set, so handlers can already read both; the
          // state turns to Success only afterwards.
          SetupTextureEvent.Raise(texture);
          SetSuccess();
        },
        failed);
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

void Thumbnail::SetImage(ContentImageState state) {
  const bool loading = state == ContentImageState::Loading, failed = state == ContentImageState::Failed;
  if (m_FailIcon) m_FailIcon->SetActive(failed);
  if (m_LoadingIcon) m_LoadingIcon->SetActive(loading);
  if (m_ThumbnailIcon) {
    // Outside Success the picture is hidden by zero alpha, while its object stays active.
    m_ThumbnailIcon->color = state == ContentImageState::Success ? Color::White() : Color(1, 1, 1, 0);
    m_ThumbnailIcon->gameObject()->SetActive(true);
  }
  ImageState_ = state;
  IsSet_ = true;
}

void Thumbnail::Reset() {
  SetImage(ContentImageState::Loading);
  if (m_ThumbnailIcon) m_ThumbnailIcon->texture = nullptr;
  AspectRatio_ = 1;
  TextureReady_ = false;
  load_.Dispose();
  // Disposing load_ covers only the decoding; the new number also makes a pending download answer
  // stale.
  ++request_;
}

std::shared_ptr<Texture2D> Thumbnail::GetThumbnailImage() const {
  return m_ThumbnailIcon ? m_ThumbnailIcon->texture : nullptr;
}

}  // namespace arstage
