#pragma once
#include <string>

#include "engine/services/PushClient.h"
#include "shell/Singleton.h"

namespace arstage {

// Starts push messaging once analytics is up: topics, permission, and logging of what
// arrives. The operating system shows the notifications; the app only logs them.
class PushNotificationController : public Singleton<PushNotificationController> {
 public:
  void InitializePush();
  void OnMessageReceived(const PushMessage& e);
  void OnTokenReceived(const std::string& token);
  static bool LogTaskCompletion(const PushTask& task, const std::string& operation);

 protected:
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  Subscription messageSub_, tokenSub_;
  std::shared_ptr<IPushClient> client_;
};

}  // namespace arstage
