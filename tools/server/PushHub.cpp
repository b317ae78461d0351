/*
 * Keeps push messages in memory and hands them to devices that long-poll with a token. Register
 * makes a token known, Subscribe ties topics to it, Send appends a message under the next id, and
 * Poll returns those above the caller's last id that For lets through. One mutex guards the maps,
 * the messages and the stop flag, and the condition variable wakes waiting polls after Send or
 * Stop.
 */
#include "PushHub.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace arstage::refserver {

using Json = nlohmann::json;

namespace {
std::string Error(const std::string& message) { return Json{{"Status", "error"}, {"Message", message}}.dump(); }

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  std::string out;
  // Two digits and the terminating null; 16 bytes give 32 characters.
  char hex[3];
  for (unsigned char b : raw) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}
}  // namespace

bool PushHub::IsTopicName(const std::string& topic) {
  if (topic.empty() || topic.size() > 900) return false;
  for (char c : topic) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '%';
    if (!ok) return false;
  }
  return true;
}

PushReply PushHub::Register(const std::string& deviceId) {
  if (deviceId.empty()) return {400, Error("device_id is required")};
  std::lock_guard<std::mutex> lock(mu_);
  std::string& token = tokenByDevice_[deviceId];
  if (token.empty()) token = "T" + RandomHex(16);
  // The lookup alone creates an empty topic set, which is what makes the token known to Subscribe
  // and Poll. Registering again leaves existing subscriptions in place.
  topicsByToken_[token];
  return {200, Json{{"Status", "success"}, {"Token", token}}.dump()};
}

PushReply PushHub::Subscribe(const std::string& token, const std::vector<std::string>& topics) {
  if (topics.empty()) return {400, Error("topic is required")};
  // Every name is checked before anything is stored, so one bad topic leaves the token's
  // subscriptions unchanged.
  for (const auto& topic : topics)
    if (!IsTopicName(topic)) return {400, Error("topic must be 1 to 900 characters of a-z A-Z 0-9 - _ . ~ %")};
  std::lock_guard<std::mutex> lock(mu_);
  auto it = topicsByToken_.find(token);
  if (it == topicsByToken_.end()) return {404, Error("unknown token")};
  it->second.insert(topics.begin(), topics.end());
  return {200, Json{{"Status", "success"}}.dump()};
}

// Reads topicsByToken_ without locking, so the caller must hold mu_. A message without a topic is
// for every token.
bool PushHub::For(const Message& m, const std::string& token) const {
  if (m.topic.empty()) return true;
  auto it = topicsByToken_.find(token);
  return it != topicsByToken_.end() && it->second.count(m.topic) > 0;
}

PushReply PushHub::Poll(const std::string& token, std::optional<int64_t> after, int waitSeconds) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!topicsByToken_.count(token)) return {404, Error("unknown token")};
  // Walks from the newest message back and stops at the first id not above after, which relies on
  // messages_ being in id order.
  auto pending = [&] {
    if (!after) return false;
    for (auto it = messages_.rbegin(); it != messages_.rend() && it->id > *after; ++it)
      if (For(*it, token)) return true;
    return false;
  };
  // The wait releases mu_, so Send can get in, and holds it again on return. A timeout is not an
  // error: the reply then has an empty list.
  if (after && waitSeconds > 0)
    cv_.wait_for(lock, std::chrono::seconds(std::min(waitSeconds, MAX_WAIT_SECONDS)),
                 [&] { return stopped_ || pending(); });
  std::string list = "[";
  if (after)
    for (const Message& m : messages_)
      if (m.id > *after && For(m, token)) list += (list.size() > 1 ? "," : "") + m.json;
  list += "]";
  // Last counts messages for other topics too, so the next poll starts past them. If ids 5 and 6
  // exist and only 5 is for this token, Last is 6.
  return {200, "{\"Status\":\"success\",\"Messages\":" + list + ",\"Last\":" + std::to_string(lastId_) + "}"};
}

int64_t PushHub::Send(const PushNote& note, int* devices) {
  Json m;
  m["Topic"] = note.Topic;
  m["From"] = !note.From.empty() ? note.From : note.Topic.empty() ? "arstage-server" : "/topics/" + note.Topic;
  m["Notification"] = note.Notification ? Json{{"Title", note.Title}, {"Body", note.Body}} : Json(nullptr);
  m["Link"] = note.Link;
  Json data = Json::object();
  for (const auto& [k, v] : note.Data) data[k] = v;
  m["Data"] = data;
  std::lock_guard<std::mutex> lock(mu_);
  // The id is taken under the same lock as the push_back, which keeps messages_ in rising id
  // order.
  const int64_t id = ++lastId_;
  m["Id"] = id;
  Message message{id, note.Topic, m.dump()};
  if (devices) {
    *devices = 0;
    for (const auto& entry : topicsByToken_) *devices += For(message, entry.first) ? 1 : 0;
  }
  messages_.push_back(std::move(message));
  // Drops the oldest message once there are more than KEPT_MESSAGES; a device that polls too late
  // misses it.
  if (messages_.size() > KEPT_MESSAGES) messages_.erase(messages_.begin());
  cv_.notify_all();
  return id;
}

void PushHub::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  // The flag stays set, so later polls also return at once until Start clears it.
  stopped_ = true;
  cv_.notify_all();
}

void PushHub::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = false;
}

std::vector<std::string> PushHub::Topics() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::set<std::string> all;
  for (const auto& entry : topicsByToken_) all.insert(entry.second.begin(), entry.second.end());
  return {all.begin(), all.end()};
}

}  // namespace arstage::refserver
