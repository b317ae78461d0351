/*
 * Sets the local scale every frame: 1 in full screen, m_Scale otherwise.
 */
#include "ar/FloorScale.h"

#include "ar/MarkerTransform.h"

namespace arstage {

void FloorScale::LateUpdate() {
  const float s = m_MarkerTransform && m_MarkerTransform->IsFullscreen ? 1.0f : m_Scale;
  transform()->localScale = {s, s, s};
}

}  // namespace arstage
