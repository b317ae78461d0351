#pragma once
// The hints that invite the user to touch shown content: shown when interactive content
// is shown (none for a link, only the first for a text), hidden when content closes.
#include "engine/Event.h"
#include "engine/GameObject.h"

namespace arstage {

class MarkerController;
class MarkerTransform;

class TouchCanvas : public Component {
 public:
  GameObject* m_TouchIcon = nullptr;
  GameObject* m_TouchContentIcon = nullptr;
  MarkerController* m_MarkerController = nullptr;
  MarkerTransform* m_MarkerTransform = nullptr;

  void OnShowInteractive();
  void OnContentClosed();

 protected:
  void Start() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  SubscriptionBag subs_;
};

}  // namespace arstage
