#pragma once
// The GL renderer behind a plain interface: the renderer's class shares its name with the
// engine's renderer component, so the two are never named in one file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/DrawList.h"

namespace arstage {

class GlTarget {
 public:
  // Offscreen through EGL without a surface; nullptr and *error when there is no GL here.
  static std::unique_ptr<GlTarget> CreateOffscreen(int width, int height, std::string* error);
  ~GlTarget();
  GlTarget(const GlTarget&) = delete;
  GlTarget& operator=(const GlTarget&) = delete;

  int Width() const;
  int Height() const;
  bool Resize(int width, int height);
  std::string Describe() const;
  bool Render(const DrawList& list);
  // Rows top to bottom.
  bool ReadPixels(std::vector<uint8_t>& rgba);
  void ReleaseTexture(uint64_t id);
  void ReleaseMesh(uint64_t id);

  struct Impl;

 private:
  explicit GlTarget(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage
