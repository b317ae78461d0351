// Push messages from the reference server's push service reach a running player, which
// logs them; the subscriptions, the permission and their failures are logged too.
#include <regex>

#include "notices/PushNotificationController.h"
#include "platform/push/ServerPushClient.h"
#include "server/client/APIString.h"
#include "support/ServerFixture.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Every test runs the engine against the fixture's server and judges the result mainly from the
// log, so the exact wording of the logged lines is part of what is checked. The usual path is
// Start(), then a note handed to Server().SendPush, then RunUntil on the log or on the client's
// message count. The subscriptions have to stand before a note is sent, since it goes only to
// devices that joined its topic.
class PushMessagesTest : public ServerFixture {
 protected:
  // The cast gives null when the registered push client is of another kind; Start() checks for
  // that before it uses the pointer.
  ServerPushClient* Client() { return dynamic_cast<ServerPushClient*>(engine->services().Get<IPushClient>().get()); }
  // Starts push messaging as the analytics start does, and waits until messages arrive.
  void Start() {
    ASSERT_NE(Client(), nullptr);
    ASSERT_NE(PushNotificationController::Instance, nullptr);
    PushNotificationController::Instance->InitializePush();
    // Waiting for the listening state lets a test send a note right after Start() and count on a
    // subscribed device.
    ASSERT_TRUE(engine->RunUntil([&] { return Client()->Listening(); }, 10));
  }
  // The log lines from the first that holds text on.
  std::vector<std::string> LinesFrom(const std::string& text) {
    // The result stays empty until the first match; after that its being non-empty lets each later
    // line in. With lines A, B, C and the text found in B, it returns B and C.
    std::vector<std::string> out;
    for (const auto& l : Debug::Lines())
      if (!out.empty() || l.text.find(text) != std::string::npos) out.push_back(l.text);
    return out;
  }
};

TEST_F(PushMessagesTest, AMessageSentToATopicIsLoggedWithEveryPart) {
  Start();
  EXPECT_TRUE(Debug::Contains("Push messaging initialized"));
  EXPECT_TRUE(Debug::Contains("SubscribeAsync to " + APIString::PUSH_DEFAULT_TOPIC() + " completed"));
  EXPECT_TRUE(Debug::Contains("SubscribeAsync to " + APIString::PUSH_PLATFORM_TOPIC() + " completed"));
  EXPECT_TRUE(Debug::Contains("RequestPermissionAsync completed"));
  auto topics = Server().PushTopics();
  EXPECT_NE(std::find(topics.begin(), topics.end(), APIString::PUSH_DEFAULT_TOPIC()), topics.end());
  EXPECT_NE(std::find(topics.begin(), topics.end(), APIString::PUSH_PLATFORM_TOPIC()), topics.end());

  refserver::PushNote note;
  note.Topic = APIString::PUSH_DEFAULT_TOPIC();
  note.Notification = true;
  note.Title = "New content";
  note.Body = "A video for spring";
  note.Link = "https://example.org/spring";
  note.Data = {{"campaign", "SPRING"}, {"client", "1"}};
  int devices = 0;
  Server().SendPush(note, &devices);
  // The player joined two topics but is one device, so a note to one of them reaches exactly one.
  EXPECT_EQ(devices, 1);
  ASSERT_TRUE(engine->RunUntil([] { return Debug::Contains("Received a new message"); }, 10));
  // The order counts too: sender and link stand between the body and the data, and each data entry
  // is indented by two spaces.
  const std::vector<std::string> expected = {"Received a new message",
                                             "title: New content",
                                             "body: A video for spring",
                                             "from: /topics/" + note.Topic,
                                             "link: https://example.org/spring",
                                             "data:",
                                             "  campaign: SPRING",
                                             "  client: 1"};
  auto lines = LinesFrom("Received a new message");
  // Asserted first because the range built below takes expected.size() lines from the front and
  // would run past the end of a shorter list. Lines after those are ignored.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  // Nothing is shown to the user.
  EXPECT_FALSE(popups->IsShown());
}

TEST_F(PushMessagesTest, OnlyTheSubscribedTopicsArriveAndADataMessageHasNoTitle) {
  Start();
  refserver::PushNote other;
  other.Topic = "SOMEONE_ELSE";
  other.Notification = true;
  other.Title = "not for us";
  // The foreign note goes out before the wanted one, so it has had its chance to arrive by the
  // time the wanted one is counted.
  Server().SendPush(other);
  refserver::PushNote data;
  data.Topic = APIString::PUSH_PLATFORM_TOPIC();
  data.Data = {{"k", "v"}};
  Server().SendPush(data);
  ASSERT_TRUE(engine->RunUntil([&] { return Client()->MessagesReceived() == 1; }, 10));
  // The extra time lets a late foreign note show up before the count is checked again.
  engine->RunFor(1);
  EXPECT_EQ(Client()->MessagesReceived(), 1);
  EXPECT_FALSE(Debug::Contains("not for us"));
  auto lines = LinesFrom("Received a new message");
  // Four lines are the heading, the sender, "data:" and one entry. The sender directly after the
  // heading shows that title and body are left out, not logged empty.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "from: /topics/" + data.Topic);
  EXPECT_EQ(lines[2], "data:");
  EXPECT_EQ(lines[3], "  k: v");
  EXPECT_FALSE(Debug::Contains("title: "));
}

TEST_F(PushMessagesTest, TheTokenIsNeverLogged) {
  Start();
  EXPECT_EQ(Debug::Count("Received Registration Token: "), 1u);
  // A search finds a token anywhere inside a log line, while the match further down wants the
  // whole field to be one.
  const std::regex token("T[0-9a-f]{32}");
  for (const auto& l : Debug::Lines()) EXPECT_FALSE(std::regex_search(l.text, token)) << l.text;
  // The token went in the requests (the log only names the operation).
  bool sent = false;
  // Without this half the test would also pass if no token had ever been made.
  for (const auto& r : Server().Requests())
    for (const auto& [k, v] : r.Fields) sent |= k == "token" && std::regex_match(v, token);
  EXPECT_TRUE(sent);
}

TEST_F(PushMessagesTest, FailedSubscriptionsAndARefusedPermissionAreOnlyLogged) {
  ASSERT_TRUE(Server().SetFault("push/subscribe", "error:500"));
  std::dynamic_pointer_cast<ControllablePermissions>(engine->services().permissions)
      ->answers[Permission::Notifications] = PermissionAnswer::Denied;
  // Start() cannot be used here: it asserts that the client gets to listen, which needs a
  // subscription.
  PushNotificationController::Instance->InitializePush();
  // The text is compared letter by letter, so its spelling has to stay the same as in the logged
  // line.
  const std::string failed = "SubscribeAsync to " + APIString::PUSH_DEFAULT_TOPIC() + " encounted an error.";
  ASSERT_TRUE(engine->RunUntil([&] { return Debug::Contains(failed); }, 10));
  EXPECT_TRUE(Debug::Contains("SubscribeAsync to " + APIString::PUSH_PLATFORM_TOPIC() + " encounted an error."));
  EXPECT_TRUE(Debug::Contains("Error.Internal: injected fault"));
  // Waited for separately, so the test does not depend on whether the permission or the
  // subscriptions fail first.
  ASSERT_TRUE(engine->RunUntil([] { return Debug::Contains("RequestPermissionAsync encounted an error."); }, 5));
  EXPECT_TRUE(Debug::Contains("Error.PermissionDenied: "));
  EXPECT_FALSE(popups->IsShown());
  // Nothing to listen to without a subscription.
  engine->RunFor(2);
  EXPECT_FALSE(Client()->Polling());
}

TEST_F(PushMessagesTest, AServerThatForgotTheDeviceIsJoinedAgain) {
  Start();
  // The next poll is answered by a server that no longer knows the token.
  ASSERT_TRUE(Server().SetFault("push/poll", "error:404@1"));
  // Start() left a poll waiting at the server. This note ends that poll, and the one after it
  // meets the 404; what the note itself says is not checked.
  refserver::PushNote wake;
  wake.Topic = APIString::PUSH_DEFAULT_TOPIC();
  Server().SendPush(wake);  // ends the waiting poll
  ASSERT_TRUE(engine->RunUntil([] { return Debug::Contains("registering again"); }, 10));
  // Both topics must be back, not just the listening state, because the note below goes to the
  // second one.
  ASSERT_TRUE(engine->RunUntil([&] { return Client()->Listening() && Client()->Topics().size() == 2; }, 10));
  refserver::PushNote note;
  note.Topic = APIString::PUSH_PLATFORM_TOPIC();
  note.Notification = true;
  note.Title = "after the restart";
  Server().SendPush(note);
  EXPECT_TRUE(engine->RunUntil([] { return Debug::Contains("title: after the restart"); }, 10));
}

}  // namespace
