#pragma once
// One stamp tile of a campaign's detail: a scanned stamp shows its image and opens its
// content when tapped; an unscanned one shows the placeholder and its hint.
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class Thumbnail;

class StampItem : public Component {
 public:
  // From the template.
  Thumbnail* m_Thumbnail = nullptr;
  Text* m_TitleText = nullptr;

  std::string HintText_;
  std::function<void()> StampSelectEvent_;  // only for a scanned stamp

  void SetupStamp(const std::string& code, const std::string& name, const std::string& hint, bool isScanned,
                  std::function<void()> action);
  // Bound to the tile's button.
  void OnSelectStamp();

 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
