#pragma once
// The desktop's push-messaging client: the reference server's push service (docs/protocol.md,
// "Push messages") over the player's HTTP transport. The device registers for a token when
// a subscription first needs one (or at once when token registration at start is switched
// on), subscribes the token to its topics, and then long-polls for messages; every message
// is raised on the main thread. A failed poll is tried again after a pause; when the server
// no longer knows the token (it was restarted), the client registers again and subscribes
// its topics anew. The token lives for the run only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/services/HttpTransport.h"
#include "engine/services/PushClient.h"
#include "engine/services/WebForm.h"

namespace arstage {

class Engine;
class WebClientExtension;
struct WebCompletion;

struct ServerPushConfig {
  // The API root the push endpoints are under (read for every request: the server
  // environment can change during a run).
  std::function<std::string()> apiRoot;
  // The fields every request starts with (the API key and the platform).
  std::function<WebForm()> commonFields;
  // Read once, when the client is made.
  HttpSettings http;
  std::string deviceId;
  int waitSeconds = 25;     // how long one poll may wait on the server
  double retrySeconds = 5;  // pause after a failed request
};

class ServerPushClient : public IPushClient {
 public:
  ServerPushClient(Engine& engine, ServerPushConfig config);
  ~ServerPushClient() override;

  void SetTokenRegistrationOnInitEnabled(bool enabled) override;
  void SubscribeAsync(const std::string& topic, std::function<void(const PushTask&)> done) override;
  void RequestPermissionAsync(std::function<void(const PushTask&)> done) override;

  // State, for tests.
  bool HasToken() const { return !token_.empty(); }
  const std::vector<std::string>& Topics() const { return topics_; }
  bool Polling() const { return static_cast<bool>(poll_); }
  bool Listening() const { return after_.has_value(); }
  int MessagesReceived() const { return received_; }

 private:
  using Reply = std::function<void(const WebCompletion&)>;
  struct Pending {
    std::string topic;
    std::function<void(const PushTask&)> done;
  };
  void Frame();
  void Post(const std::string& endpoint, WebForm fields, Reply reply, std::shared_ptr<WebClientExtension>& slot);
  void Register();
  void Registered(const WebCompletion& c);
  void SubscribeNext();
  void StartPoll();
  void Polled(const WebCompletion& c);
  void TokenLost();
  static PushTask Failure(const WebCompletion& c);

  Engine& engine_;
  ServerPushConfig config_;
  HttpTransport transport_;
  Subscription frame_;
  bool registerOnInit_ = false;
  std::string token_;
  std::shared_ptr<WebClientExtension> register_, subscribe_, poll_;
  std::vector<Pending> pending_;     // subscriptions waiting for the token or their turn
  std::vector<std::string> topics_;  // subscribed
  std::optional<int64_t> after_;     // last message id seen
  double nextPollAt_ = 0;
  double pollStarted_ = 0;
  int received_ = 0;
};

}  // namespace arstage
