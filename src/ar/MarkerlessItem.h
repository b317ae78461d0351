#pragma once
// A markerless list item: its label says "download" until its content is cached, then
// "play"; selecting a downloaded item opens the markerless camera screen.
#include "engine/GameObject.h"

namespace arstage {

class MarkerlessItem : public Component {
 public:
  bool m_IsDownloaded = false;
  GameObject* m_DownloadText = nullptr;
  GameObject* m_PlayText = nullptr;

  // Bound to the item's button.
  void OnItemSelect();

 protected:
  void Start() override;
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
