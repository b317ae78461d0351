/*
 * Passes calls straight to an offscreen GlRenderer kept in Impl; CreateOffscreen returns an object
 * only when its renderer was made, so the other methods use it without a null check.
 */
#include "drivers/render/GlTarget.h"

#include "platform/render/Renderer.h"

namespace arstage {

struct GlTarget::Impl {
  std::unique_ptr<GlRenderer> renderer;
};

GlTarget::GlTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
GlTarget::~GlTarget() = default;

std::unique_ptr<GlTarget> GlTarget::CreateOffscreen(int width, int height, std::string* error) {
  auto r = GlRenderer::CreateOffscreen(width, height, error);
  if (!r) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->renderer = std::move(r);
  // make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<GlTarget>(new GlTarget(std::move(impl)));
}

int GlTarget::Width() const { return impl_->renderer->Width(); }
int GlTarget::Height() const { return impl_->renderer->Height(); }
bool GlTarget::Resize(int width, int height) { return impl_->renderer->Resize(width, height); }
std::string GlTarget::Describe() const { return impl_->renderer->Describe(); }
bool GlTarget::Render(const DrawList& list) { return impl_->renderer->Render(list); }
bool GlTarget::ReadPixels(std::vector<uint8_t>& rgba) { return impl_->renderer->ReadPixels(rgba); }
void GlTarget::ReleaseTexture(uint64_t id) { impl_->renderer->ReleaseTexture(id); }
void GlTarget::ReleaseMesh(uint64_t id) { impl_->renderer->ReleaseMesh(id); }

}  // namespace arstage
