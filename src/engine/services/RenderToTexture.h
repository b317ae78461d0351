#pragma once
// Rendering the current scene offscreen, as capture needs it; the scene renderer installs
// itself as this service while it is enabled.
#include <string>

namespace arstage {

struct Texture2D;

// Renders the current scene into out. False with *error when nothing can render here.
class IRenderToTexture {
 public:
  virtual ~IRenderToTexture() = default;
  virtual bool RenderToTexture(Texture2D& out, std::string* error) = 0;
};

}  // namespace arstage
