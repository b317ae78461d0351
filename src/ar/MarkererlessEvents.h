#pragma once
// A developer log of the objects markerless tracking follows (objects tagged
// "Markerless"): a line when one starts being tracked, its name every frame while it is
// active, a line when it stops. It changes nothing.
#include <string>
#include <vector>

#include "engine/GameObject.h"

namespace arstage {

class MarkererlessEvents : public Component {
 public:
  static constexpr const char* TAG = "Markerless";

  struct markerStruct {
    GameObject* markerless = nullptr;
    std::string name;
    bool isActive = false;
    bool wasActive = false;
  };

  std::vector<GameObject*> markerlessArray;  // the objects found this frame
  std::vector<markerStruct> markerlessObjs;  // one slot per tracked object
  int32_t numMaxEventTracking = 10;

  // Every active object of a tag in the loaded scenes, in scene and hierarchy order.
  static std::vector<GameObject*> FindTagged(const std::string& tag);

 protected:
  void Update() override;
};

}  // namespace arstage
