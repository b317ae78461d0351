#pragma once
// Markerless content stands on the floor metres away, where a content fitted to a
// marker's size (a picture the width of a hand-held print) would be a speck: under this
// object, between the content root and the drivers, it is shown m_Scale times larger.
// Full-screen content keeps its fitted size.
#include "engine/GameObject.h"

namespace arstage {

class MarkerTransform;

class FloorScale : public Component {
 public:
  MarkerTransform* m_MarkerTransform = nullptr;
  float m_Scale = 8;

 protected:
  void LateUpdate() override;
};

}  // namespace arstage
