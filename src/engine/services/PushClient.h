#pragma once
// The push-messaging service's client, as the app sees it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace arstage {

struct PushTaskError {
  std::string code;  // the service's own error code name, empty for other errors
  std::string message;
};

struct PushTask {
  enum class Status { Completed, Canceled, Faulted } status = Status::Completed;
  std::vector<PushTaskError> errors;
};

struct PushMessage {
  bool hasNotification = false;
  std::string title, body, from, link;
  std::map<std::string, std::string> data;
};

class IPushClient {
 public:
  virtual ~IPushClient() = default;
  virtual void SetTokenRegistrationOnInitEnabled(bool enabled) = 0;
  virtual void SubscribeAsync(const std::string& topic, std::function<void(const PushTask&)> done) = 0;
  virtual void RequestPermissionAsync(std::function<void(const PushTask&)> done) = 0;
  Event<const PushMessage&> MessageReceived;
  Event<const std::string&> TokenReceived;
};

}  // namespace arstage
