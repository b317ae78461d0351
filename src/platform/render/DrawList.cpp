#include "platform/render/DrawList.h"

#include <atomic>

namespace arstage {

// Counts up from 1, which keeps 0 free.
uint64_t NewRenderResourceId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

Matrix4x4 DrawList::ViewFromCamera(Vector3 position, Quaternion rotation) {
  // With unit scale, the inverse undoes only rotation and position.
  return Matrix4x4::TRS(position, rotation, Vector3::One()).Inverse();
}

}  // namespace arstage
