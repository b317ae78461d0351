// The offscreen framebuffer every frame is drawn into: plain OpenGL ES 3, the same for every
// kind of context (EGL, an SDL window, a browser's WebGL 2).
#include <GLES3/gl3.h>

#include <string>

#include "platform/render/GlContext.h"

namespace arstage {

bool GlContext::SetSize(int width, int height, std::string* error) { return CreateTargets(width, height, error); }

// Works for the first call and for resizes alike: a GL name is generated only while its field is
// 0, and glRenderbufferStorage replaces the storage of an existing renderbuffer. A bad size
// returns before GL is touched. The framebuffer stays bound on success.
bool GlContext::CreateTargets(int w, int h, std::string* error) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    if (error) *error = "bad frame size " + std::to_string(w) + "x" + std::to_string(h);
    return false;
  }
  if (!fbo_) glGenFramebuffers(1, &fbo_);
  if (!colorRb_) glGenRenderbuffers(1, &colorRb_);
  if (!depthRb_) glGenRenderbuffers(1, &depthRb_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    if (error) *error = "offscreen framebuffer is incomplete";
    return false;
  }
  // Recorded only once the framebuffer is complete, so the stored size is one that passed the
  // check.
  width_ = w;
  height_ = h;
  return true;
}

// Zeroing the names makes a second call do nothing and lets CreateTargets generate new ones. The
// context must still be current for the deletes.
void GlContext::DestroyTargets() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (colorRb_) glDeleteRenderbuffers(1, &colorRb_);
  if (depthRb_) glDeleteRenderbuffers(1, &depthRb_);
  fbo_ = colorRb_ = depthRb_ = 0;
}

}  // namespace arstage
