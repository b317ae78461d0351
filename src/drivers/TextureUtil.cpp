// The engine's side of MediaBridge.h: decoded pictures become engine textures.
#include "drivers/MediaBridge.h"
#include "engine/UI.h"

namespace arstage {

std::shared_ptr<Texture2D> MakeTexture(DecodedPicture picture, const std::string& name) {
  auto t = std::make_shared<Texture2D>();
  t->width = picture.width;
  t->height = picture.height;
  t->name = name;
  t->pixels = std::move(picture.rgba);
  t->version = 1;
  return t;
}

}  // namespace arstage
