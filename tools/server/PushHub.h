#pragma once
// The reference server's push service: what a platform's push-messaging service does for
// the player, on the content server's own port. A device registers for a token,
// subscribes the token to topics, and long-polls for the messages sent to its topics
// (docs/protocol.md, "Push messages"). Messages are sent with POST /control/push, with
// `arstage-server --send-push`, or in-process with ContentServer::SendPush.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace arstage::refserver {

struct PushNote {
  std::string Topic;          // empty: every registered device
  bool Notification = false;  // a notification part with Title and Body
  std::string Title, Body;
  std::string From;  // empty: "/topics/TOPIC" (or the server's name for every device)
  std::string Link;
  std::vector<std::pair<std::string, std::string>> Data;
};

struct PushReply {
  int Status = 200;
  std::string Body;  // JSON
};

class PushHub {
 public:
  static constexpr int MAX_WAIT_SECONDS = 60;
  static constexpr size_t KEPT_MESSAGES = 1000;

  // The device's token (the same device always gets the same token).
  PushReply Register(const std::string& deviceId);
  // Subscribes the token to every topic given (all or none).
  PushReply Subscribe(const std::string& token, const std::vector<std::string>& topics);
  // Messages for the token with an id above after; without after, none, only the id to
  // poll from. Waits up to waitSeconds for one to arrive (ended early by Stop).
  PushReply Poll(const std::string& token, std::optional<int64_t> after, int waitSeconds);
  // Queues a message; the id it got and how many devices it is for.
  int64_t Send(const PushNote& note, int* devices = nullptr);
  void Stop();
  void Start();  // after a Stop, polls wait again

  // Every subscribed topic, for tests.
  std::vector<std::string> Topics() const;
  static bool IsTopicName(const std::string& topic);

 private:
  struct Message {
    int64_t id;
    std::string topic;
    std::string json;
  };
  bool For(const Message& m, const std::string& token) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::map<std::string, std::string> tokenByDevice_;
  std::map<std::string, std::set<std::string>> topicsByToken_;
  std::vector<Message> messages_;
  int64_t lastId_ = 0;
};

}  // namespace arstage::refserver
