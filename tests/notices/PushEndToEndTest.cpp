// The road a push message takes on the desktop, with real programs: the reference server
// runs, a player runs against it and subscribes, and `arstage-server --send-push` sends a
// message that the running player logs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "refserver/TestServer.h"

namespace {

namespace fs = std::filesystem;
using arstage::testing::ReadFile;
using arstage::testing::WriteFile;

// Runs the player and the server tool as child processes through the shell and judges them by exit
// status, output files and the requests the server has recorded. In the first test the player runs
// on a second thread while the main one sends; in the second the tool runs alone, once for each
// kind of error. Both pass their results through this function, which turns a raw wait status into
// one number: the exit code, or 128 plus the signal, so a child killed by signal 9 gives 137.
int Status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

TEST(PushEndToEndTest, AMessageSentWithTheServerToolIsLoggedByTheRunningPlayer) {
  arstage::refserver::ServerOptions options;
  options.ControlToken = "control-secret";
  arstage::testing::TestServer server("push-e2e", false, options);
  ASSERT_TRUE(server.started) << server.error;
  // A version this player meets, so the start-up goes on to analytics and push.
  auto manifest = nlohmann::json::parse(ReadFile(server.dir / "manifest.json"));
  manifest["Version"]["VersionAndroid"] = "1.0.0";
  WriteFile(server.dir / "manifest.json", manifest.dump());
  std::string error;
  ASSERT_TRUE(server.server->Reload(&error)) << error;
  const fs::path dir = arstage::testing::TempDir("push-e2e-player");
  const std::string base = server.server->BaseUrl();
  // Both environments point at the same server, so the player reaches it whether or not the
  // optional DevelopmentButton step takes place. The paths are appended directly, which relies on
  // the base address ending in a slash.
  WriteFile(dir / "settings.json", R"({
  "production":  {"api_base": ")" + base +
                                       R"(", "cms_base": ")" + base + R"(cms/", "site_base": ")" + base + R"(site/"},
  "development": {"api_base": ")" + base +
                                       R"(", "cms_base": ")" + base + R"(cms/", "site_base": ")" + base + R"(site/"},
  "api_key": ")" + arstage::testing::kApiKey +
                                       R"(",
  "qr_cipher_key": "0123456789abcdef", "qr_cipher_iv": "5820193746281034",
  "plain_http_loopback": true
})");
  // The script decides the player's result: it first waits until the player is listening, then for
  // the title, body and data of the message.
  WriteFile(dir / "script.json", R"([
  {"tap": "DevelopmentButton", "optional": true, "timeout": 60},
  {"expect_log": "Push messages: listening", "timeout": 40},
  {"expect_log": "title: Hello from the server", "timeout": 40},
  {"expect_log": "body: It works", "timeout": 5},
  {"expect_log": "  campaign: SPRING", "timeout": 5}
])");
  const std::string player = "ARSTAGE_SETTINGS='" + (dir / "settings.json").string() + "' '" + ARSTAGE_PLAYER +
                             "' --script '" + (dir / "script.json").string() + "' --data-dir '" +
                             (dir / "data").string() + "' --cache-dir '" + (dir / "cache").string() + "' >'" +
                             (dir / "player.log").string() + "' 2>&1 </dev/null";
  // The system call blocks until the player exits, so it needs its own thread. The explicit async
  // policy matters: a deferred task would not start until get, and the loop below would never see
  // it become ready.
  auto run = std::async(std::launch::async, [player] { return Status(std::system(player.c_str())); });

  // Sends until the player has it: a message sent before it listens is not for it.
  const std::string send = std::string("'") + ARSTAGE_SERVER_TOOL + "' --send-push '" + base +
                           "' --control-token control-secret --title 'Hello from the server' --body 'It works'"
                           " --data campaign=SPRING >'" +
                           (dir / "send.out").string() + "' 2>'" + (dir / "send.err").string() + "'";
  int sent = 0;
  // Each round waits up to half a second and ends the loop once the player has exited. Only real
  // sends count towards the 120; rounds spent waiting for the player to listen do not.
  while (run.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready && sent < 120) {
    // The player listens once it polls from a message id on.
    bool listening = false;
    // Searches the server's recorded requests for a poll that carries the "after" field; polls
    // without it do not count as listening.
    for (const auto& r : server.server->Requests())
      for (const auto& [k, v] : r.Fields) listening |= r.Path == "push/poll" && k == "after";
    if (!listening) continue;
    ASSERT_EQ(Status(std::system(send.c_str())), 0) << ReadFile(dir / "send.err");
    ++sent;
  }
  // Waits for the player to exit, so its log is complete when it is read below.
  const int status = run.get();
  EXPECT_EQ(status, 0) << ReadFile(dir / "player.log");
  EXPECT_GE(sent, 1);
  // Every send overwrites this file, so it holds the answer to the last one.
  EXPECT_NE(ReadFile(dir / "send.out").find("\"Status\":\"success\""), std::string::npos);
  EXPECT_NE(ReadFile(dir / "player.log").find("Received a new message"), std::string::npos);
}

TEST(PushEndToEndTest, TheServerToolSaysWhyAPushCannotBeSent) {
  arstage::refserver::ServerOptions options;
  options.ControlToken = "control-secret";
  arstage::testing::TestServer server("push-e2e-errors", false, options);
  ASSERT_TRUE(server.started) << server.error;
  const fs::path dir = arstage::testing::TempDir("push-e2e-errors-out");
  // Runs the tool with the given arguments and returns its exit status with the first line of its
  // error output, or all of it if there is no line break. Standard output is thrown away, so the
  // reason must be on standard error.
  auto run = [&](const std::string& args) {
    const std::string cmd =
        std::string("'") + ARSTAGE_SERVER_TOOL + "' " + args + " >/dev/null 2>'" + (dir / "err").string() + "'";
    const int status = Status(std::system(cmd.c_str()));
    std::string err = ReadFile(dir / "err");
    return std::make_pair(status, err.substr(0, err.find('\n')));
  };
  const std::string base = server.server->BaseUrl();
  auto wrongToken = run("--send-push " + base + " --control-token wrong --title x");
  EXPECT_EQ(wrongToken.first, 1);
  EXPECT_NE(wrongToken.second.find("control token"), std::string::npos) << wrongToken.second;
  auto noToken = run("--send-push " + base + " --title x");
  EXPECT_EQ(noToken.first, 1);
  EXPECT_NE(noToken.second.find("--control-token"), std::string::npos) << noToken.second;
  // The inner quotes keep the topic together as one argument through the shell, so the tool
  // receives a name with a space in it.
  auto badTopic = run("--send-push " + base + " --control-token control-secret --topic 'a b'");
  EXPECT_EQ(badTopic.first, 1);
  EXPECT_NE(badTopic.second.find("topic"), std::string::npos) << badTopic.second;
  auto badData = run("--send-push " + base + " --control-token control-secret --data novalue");
  EXPECT_EQ(badData.first, 1);
  EXPECT_NE(badData.second.find("KEY=VALUE"), std::string::npos) << badData.second;
  // Stopped last, with the address saved beforehand, so the final call has a well-formed target
  // and a valid token but nobody to answer.
  server.server->Stop();
  auto down = run("--send-push " + base + " --control-token control-secret --title x");
  EXPECT_EQ(down.first, 1);
  EXPECT_NE(down.second.find("no answer"), std::string::npos) << down.second;
}

}  // namespace
