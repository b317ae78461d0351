/*
 * Drives push messaging through three requests, register, subscribe and poll, each with a slot
 * that is set while it is in flight. Registration yields token_, which lets SubscribeNext send
 * pending_ as one batch; accepted topics go to topics_, and from then on Frame, run at each
 * pre-update, keeps a poll going. A 404 to a subscribe or a poll leads to TokenLost, which puts
 * the topics back into pending_ and starts again from registration.
 */
#include "platform/push/ServerPushClient.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/services/WebClientExtension.h"

namespace arstage {

using Json = nlohmann::json;

namespace {

// The service's own error names, as its client reports them.
std::string ErrorCode(const WebCompletion& c) {
  // 404 is tested before the range that contains it. So 403 gives InvalidArgument, 503 gives
  // Internal, and a request that got no HTTP status (0) ends as Unavailable.
  if (c.StatusCode == 404) return "NotFound";
  if (c.StatusCode >= 400 && c.StatusCode < 500) return "InvalidArgument";
  if (c.StatusCode >= 500) return "Internal";
  return "Unavailable";
}

std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ServerPushClient::ServerPushClient(Engine& engine, ServerPushConfig config)
    : engine_(engine), config_(std::move(config)), transport_(config_.http) {
  frame_ = Subscription(engine_.onPreUpdate(), [this] { Frame(); });
}

ServerPushClient::~ServerPushClient() {
  // The frame handler goes first, so that no Frame starts a request while the slots are disposed.
  frame_.Reset();
  for (auto* slot : {&register_, &subscribe_, &poll_})
    if (*slot) (*slot)->Dispose();
}

PushTask ServerPushClient::Failure(const WebCompletion& c) {
  PushTask t;
  t.status = c.Cancelled ? PushTask::Status::Canceled : PushTask::Status::Faulted;
  if (!c.Cancelled) {
    std::string message = c.Error;
    if (c.StatusCode > 0) {
      // Parsing without exceptions turns a malformed body into a value that is no object, and the
      // transport's own error text then stays.
      Json body = Json::parse(c.Result, nullptr, false);
      if (body.is_object() && !Text(body, "Message").empty()) message = Text(body, "Message");
    }
    t.errors.push_back({ErrorCode(c), message});
  }
  return t;
}

// Sends the common fields followed by the call's own and keeps the client in slot until it
// completes. The completion holds the slot's address, so slot has to be a member such as poll_,
// not a local variable.
void ServerPushClient::Post(const std::string& endpoint, WebForm fields, Reply reply,
                            std::shared_ptr<WebClientExtension>& slot) {
  WebForm form = config_.commonFields ? config_.commonFields() : WebForm();
  for (const auto& [k, v] : fields.Fields()) form.Add(k, v);
  auto client = std::make_shared<WebClientExtension>(transport_);
  slot = client;
  std::shared_ptr<WebClientExtension>* target = &slot;
  WebClientExtension* raw = client.get();
  client->UploadValuesCompleted = [this, target, raw, reply](const WebCompletion& c) {
    // Keeps the client alive through its own completion.
    std::shared_ptr<WebClientExtension> keep = *target;
    // The slot is emptied before the reply runs, because replies start further requests:
    // SubscribeNext would return at once if subscribe_ were still set. The comparison leaves a
    // different client in the slot untouched.
    if (keep.get() == raw) target->reset();
    reply(c);
  };
  std::string error;
  const std::string root = config_.apiRoot ? config_.apiRoot() : std::string();
  if (!client->UploadValuesAsync(root + endpoint, form, &error)) {
    slot.reset();
    WebCompletion c;
    c.Status = WebExceptionStatus::UnknownError;
    c.Error = error;
    // The answer comes on a later frame, like every other.
    engine_.Post([reply, c] { reply(c); });
  }
}

void ServerPushClient::SetTokenRegistrationOnInitEnabled(bool enabled) {
  registerOnInit_ = enabled;
  // Does nothing when a token is held or a registration is already under way.
  if (enabled && token_.empty() && !register_) Register();
}

void ServerPushClient::Register() {
  WebForm f;
  f.Add("device_id", config_.deviceId);
  Post(
      "push/register", std::move(f), [this](const WebCompletion& c) { Registered(c); }, register_);
}

void ServerPushClient::Registered(const WebCompletion& c) {
  // A reply that is not JSON, or has no "Token" string, leaves the token empty and counts as a
  // failed registration even if the request succeeded.
  Json body = c.Succeeded() ? Json::parse(c.Result, nullptr, false) : Json();
  const std::string token = body.is_object() ? Text(body, "Token") : std::string();
  if (token.empty()) {
    PushTask failed =
        c.Succeeded() ? PushTask{PushTask::Status::Faulted, {{"Internal", "no token in the reply"}}} : Failure(c);
    // Every waiting subscription fails with the registration.
    std::vector<Pending> waiting;
    // Swapped out before the callbacks run: a callback that subscribes again adds to the emptied
    // pending_ and doesn't disturb this loop.
    waiting.swap(pending_);
    for (auto& p : waiting)
      if (p.done) p.done(failed);
    return;
  }
  token_ = token;
  TokenReceived.Raise(token_);
  SubscribeNext();
}

void ServerPushClient::SubscribeAsync(const std::string& topic, std::function<void(const PushTask&)> done) {
  pending_.push_back({topic, std::move(done)});
  // Without a token the topic only waits; Registered sends it on. Several calls in a row share one
  // registration.
  if (token_.empty()) {
    if (!register_) Register();
    return;
  }
  SubscribeNext();
}

// Every subscription asked for meanwhile goes in one request, and their answers come
// together.
void ServerPushClient::SubscribeNext() {
  // One subscribe request runs at a time. If B and C are asked for while A is in flight, both stay
  // in pending_ and leave together when A's reply calls SubscribeNext again.
  if (subscribe_ || pending_.empty() || token_.empty()) return;
  auto batch = std::make_shared<std::vector<Pending>>();
  batch->swap(pending_);
  WebForm f;
  f.Add("token", token_);
  for (const Pending& p : *batch) f.Add("topic", p.topic);
  Post(
      "push/subscribe", std::move(f),
      [this, batch](const WebCompletion& c) {
        if (c.StatusCode == 404) {
          // The server forgot the token: these wait for the next one.
          pending_.insert(pending_.begin(), batch->begin(), batch->end());
          return TokenLost();
        }
        const PushTask result = c.Succeeded() ? PushTask{} : Failure(c);
        for (Pending& p : *batch) {
          // A topic asked for twice is listed once, but each of its callbacks is still answered.
          if (c.Succeeded() && std::find(topics_.begin(), topics_.end(), p.topic) == topics_.end())
            topics_.push_back(p.topic);
          if (p.done) p.done(result);
        }
        SubscribeNext();
      },
      subscribe_);
}

void ServerPushClient::RequestPermissionAsync(std::function<void(const PushTask&)> done) {
  engine_.services().permissions->Request(Permission::Notifications, [done](PermissionAnswer a) {
    PushTask t;
    if (a != PermissionAnswer::Granted) {
      t.status = PushTask::Status::Faulted;
      t.errors.push_back({"PermissionDenied", "the user refused notifications"});
    }
    if (done) done(t);
  });
}

void ServerPushClient::Frame() {
  transport_.Poll();
  const double now = Time::realtimeSinceStartup();
  // With the default waitSeconds of 25 the limit is 40 seconds, which leaves the server its full
  // wait and 15 seconds for the transfer.
  if (poll_) {
    // A poll the network lost is given up and started again.
    if (now - pollStarted_ > config_.waitSeconds + 15) poll_->CancelAsync();
    return;
  }
  // Polling needs a token and a topic, and holds off while a subscription is in flight or a retry
  // pause runs.
  if (!token_.empty() && !topics_.empty() && !subscribe_ && now >= nextPollAt_) StartPoll();
}

void ServerPushClient::StartPoll() {
  WebForm f;
  f.Add("token", token_);
  // Before the first readable reply there is no position, so neither field is sent. Once 17 is
  // held, the poll asks with after=17 and, by default, wait=25.
  if (after_) {
    f.Add("after", static_cast<long long>(*after_));
    f.Add("wait", static_cast<long long>(config_.waitSeconds));
  }
  pollStarted_ = Time::realtimeSinceStartup();
  Post(
      "push/poll", std::move(f), [this](const WebCompletion& c) { Polled(c); }, poll_);
}

void ServerPushClient::Polled(const WebCompletion& c) {
  if (!c.Succeeded()) {
    if (c.StatusCode == 404) return TokenLost();
    if (!c.Cancelled) Debug::LogWarning("Push messages: the poll failed: " + (c.Error.empty() ? c.Result : c.Error));
    // A cancelled poll logs nothing but pauses too: ended at second 100, it is followed by the
    // next at 105 with the default pause.
    nextPollAt_ = Time::realtimeSinceStartup() + config_.retrySeconds;
    return;
  }
  Json body = Json::parse(c.Result, nullptr, false);
  if (!body.is_object() || !body.contains("Last") || !body["Last"].is_number_integer()) {
    Debug::LogWarning("Push messages: the poll reply is not readable");
    nextPollAt_ = Time::realtimeSinceStartup() + config_.retrySeconds;
    return;
  }
  const bool first = !after_;
  // The position moves on before the messages are read, so an entry skipped below is not asked for
  // again. nextPollAt_ stays as it was, which lets the next Frame poll without a pause.
  after_ = body["Last"].get<int64_t>();
  if (first) {
    // The first poll only says where to poll from; messages sent from now on arrive.
    Debug::Log("Push messages: listening");
    return;
  }
  auto messages = body.find("Messages");
  if (messages == body.end() || !messages->is_array()) return;
  for (const Json& m : *messages) {
    if (!m.is_object()) continue;
    PushMessage message;
    auto n = m.find("Notification");
    if (n != m.end() && n->is_object()) {
      message.hasNotification = true;
      message.title = Text(*n, "Title");
      message.body = Text(*n, "Body");
    }
    message.from = Text(m, "From");
    message.link = Text(m, "Link");
    auto data = m.find("Data");
    // Data values that are not strings are left out; the rest of the message is still delivered.
    if (data != m.end() && data->is_object())
      for (auto it = data->begin(); it != data->end(); ++it)
        if (it->is_string()) message.data[it.key()] = it->get<std::string>();
    ++received_;
    MessageReceived.Raise(message);
  }
}

void ServerPushClient::TokenLost() {
  Debug::LogWarning("Push messages: the service no longer knows this device; registering again");
  token_.clear();
  // The old position belongs to the lost token; clearing it makes the next poll a first one again.
  after_.reset();
  // These carry no callback, since their callers were answered when the topic was first accepted.
  for (const std::string& topic : topics_) pending_.push_back({topic, nullptr});
  topics_.clear();
  if (!pending_.empty() && !register_) Register();
}

}  // namespace arstage
