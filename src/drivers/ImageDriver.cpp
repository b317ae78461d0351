#include "drivers/ImageDriver.h"

#include <stdexcept>

#include "drivers/DriverPose.h"
#include "drivers/DriverSupport.h"
#include "drivers/MediaBridge.h"
#include "drivers/TransformHelper.h"
#include "engine/Debug.h"
#include "engine/Mesh.h"
#include "engine/UI.h"

namespace arstage {

void ImageDriver::Show(const DriverEntity& entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  try {
    SetMarkerPose(RequireData(entity));
    transform()->localScale = {0, 0, 0};
    gameObject()->SetActive(true);
    // A load still running for an earlier showing must not land on this one.
    if (loading_) StopRoutine(loading_);
    loading_ = StartRoutine(LoadTexture(entity, std::move(loaded), error));
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
}

void ImageDriver::Hide() {
  if (loading_) StopRoutine(loading_);
  loading_ = 0;
  gameObject()->SetActive(false);
  if (auto* r = GetComponent<MeshRenderer>(); r && r->sharedMaterial) r->sharedMaterial->mainTexture = nullptr;
}

Routine ImageDriver::LoadTexture(DriverEntity entity, DriverLoadedCallback loaded, DriverErrorCallback error) {
  auto slot = std::make_shared<AsyncSlot<std::shared_ptr<Texture2D>>>();
  AsyncHandle job;
  DisposeOnExit dispose{job};
  const std::string url = FileUrl(entity.Path);
  const int maxSide = m_MaxPictureSide;
  try {
    job = StartAsync<std::shared_ptr<Texture2D>>(
        [url, maxSide](const std::atomic<bool>&) {
          DecodedPicture picture;
          std::string why;
          if (!DecodePictureFile(url, picture, &why, maxSide)) throw std::runtime_error(why);
          return MakeTexture(std::move(picture), url);
        },
        slot);
  } catch (const std::exception& e) {
    if (error) error(e.what());
    co_return;
  }
  // A plain pointer in the wait: g++ 12 destroys a co_await operand's temporaries twice, and
  // a captured shared_ptr would be released once too often. The slot outlives the wait.
  auto* waiting = slot.get();
  co_await WaitUntil([waiting] { return waiting->done; });
  loading_ = 0;
  if (!slot->ok) {
    // The picture cannot be shown: say so, rather than leave the caller waiting.
    Debug::LogError("Image cannot be loaded: " + slot->error);
    if (error) error(slot->error);
    co_return;
  }
  const std::shared_ptr<Texture2D>& texture = slot->value;
  auto* surface = GetComponent<MeshRenderer>();
  if (surface) {
    if (!surface->sharedMaterial) surface->sharedMaterial = std::make_shared<Material>(Shaders::IMAGE);
    surface->sharedMaterial->mainTexture = texture;
  }
  int w = 0, h = 0;
  float f = TransformHelper::FitScale2D({static_cast<float>(texture->width), static_cast<float>(texture->height)},
                                        entity.MarkerSize, w, h);
  const float scale = entity.Data->Scale;
  transform()->localScale = Vector3{static_cast<float>(w), 1, static_cast<float>(h)} * scale / f;
  EnsureCollider(gameObject());
  DriverPose::Flat(w, h, scale, f).ReportTo(loaded);
}

}  // namespace arstage
