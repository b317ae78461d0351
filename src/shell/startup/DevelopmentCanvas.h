#pragma once
#include "engine/Event.h"
#include "engine/UI.h"

#include <functional>

namespace arstage {

// What the console also refreshes, set by the subsystems that own it: the content
// client re-reads its addresses; the content manager and client list are cleared.
struct DevelopmentCanvasHooks {
  static inline std::function<void()> OnEnvironmentChanged;
  static inline std::function<void()> OnDataCleared;
};

// Debug builds start here: pick the server environment, or wipe every local datum first.
class DevelopmentCanvas : public Component {
 public:
  Button* m_DevelopmentButton = nullptr;
  Button* m_ProductionButton = nullptr;
  Button* m_ClearCacheButton = nullptr;
  void ToSplashScreen(bool production);
  void ClearCache();

 protected:
  void Start() override;
  void OnDestroy() override { Disposable_.Dispose(); }
  bool WantsUpdate() const override { return false; }

 private:
  SubscriptionBag Disposable_;
};

}  // namespace arstage
