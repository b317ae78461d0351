#pragma once
#include <string>
#include <vector>

#include "engine/services/PushClient.h"

namespace arstage {

// The desktop has no push service: subscriptions are recorded and the notification
// permission goes through the permission service. Messages can be injected for tests.
class LocalPushClient : public IPushClient {
 public:
  void SetTokenRegistrationOnInitEnabled(bool enabled) override { tokenOnInit = enabled; }
  void SubscribeAsync(const std::string& topic, std::function<void(const PushTask&)> done) override;
  void RequestPermissionAsync(std::function<void(const PushTask&)> done) override;
  bool tokenOnInit = true;
  std::vector<std::string> topics;
};

}  // namespace arstage
