// The content-server client against a server that misbehaves on purpose: redirects to
// other hosts, replies that go silent or drip, files that are not the ones the list
// describes. Each ends in a clear failure in the developer log; no secret leaves for
// another host, nothing wrong reaches the cache.
#include <chrono>
#include <thread>

#include "ClientFixture.h"
#include "engine/services/Md5.h"
#include "server/MarkerEntity.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"

namespace arstage::test {
namespace {

class HostileServerTest : public MarkerListFixture {
 protected:
  bool UseTls() const override { return true; }
  // The stall window of the app's downloads, short so a test can wait it out.
  void StallWindow(int64_t seconds) {
    BuildSettings s = BuildSettings::Current();
    s.limits.downloadStallSeconds = seconds;
    BuildSettings::Set(s);
  }
  // Runs frames with the clock in step with real time (the server's pace) until the
  // request has an outcome, bounded by realSeconds.
  bool RunInRealTime(const std::shared_ptr<Outcome>& o, double realSeconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!o->done() && std::chrono::steady_clock::now() < until) {
      const auto start = std::chrono::steady_clock::now();
      Request::Transport().Wait(50);
      std::this_thread::sleep_until(start + std::chrono::milliseconds(50));
      Clock().Skip(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      engine->Tick();
    }
    return o->done();
  }
  // One error line of the developer log holding every piece.
  static bool LoggedError(std::initializer_list<std::string_view> pieces) {
    for (const LogLine& line : Debug::Lines()) {
      if (line.level != LogLevel::Error) continue;
      bool all = true;
      for (std::string_view p : pieces) all = all && line.text.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  static bool LoggedAnywhere(std::string_view text) { return Debug::Contains(text); }
};

TEST_F(HostileServerTest, RedirectsAreRefusedAndNothingGoesToTheOtherHost) {
  // A second server trusted like the first (same authority): were a redirect followed,
  // it would answer, and it would see the key.
  refserver::ServerOptions o;
  o.ContentDir = content;
  o.Tls = true;
  o.CertDir = content / "certs";
  refserver::ContentServer other(o);
  std::string error;
  ASSERT_TRUE(other.Start(&error)) << error;
  const std::string elsewhere = other.ApiRoot();
  const auto clip = ContentOf("M3");
  const std::string fileTarget = "file:media/small.bin";

  struct Case {
    const char* what;
    std::string target, spec;
    std::function<bool()> run;  // true when the request failed
    std::string logged;         // in the failure's log line
  };
  const Case cases[] = {
      {"a list query, 307 to another port", "marker/get_marker_all",
       "redirect:307:" + elsewhere + "marker/get_marker_all",
       [&] { return GetList(MarkerType::MARKER).failed; },
       "(307) Temporary Redirect. The redirect to " + elsewhere + "marker/get_marker_all is not followed"},
      {"a content file, 302 to another port", fileTarget, "redirect:302:" + elsewhere + "content/get_content",
       [&] {
         auto d = Watch(Request::LoadContent("M3", clip, std::nullopt, false));
         return Wait([d] { return d->done(); }) && d->errors == 1;
       },
       "(302) Found. The redirect to " + elsewhere + "content/get_content is not followed"},
      {"the version, 307 to a name that must not be looked up", "version/get_version",
       "redirect:307:https://evil.example:8443/x?token=abc",
       [&] {
         bool failed = false, answered = false;
         Request::GetVersion([&](const std::vector<int>&) { answered = true; },
                             [&](WebExceptionStatus, const std::string&) { failed = true; });
         return Wait([&] { return failed || answered; }) && failed;
       },
       "The redirect to https://evil.example:8443/x is not followed"},
  };
  for (const Case& c : cases) {
    Debug::Clear();
    ASSERT_TRUE(server->SetFault(c.target, c.spec, &error)) << c.what << ": " << error;
    EXPECT_TRUE(c.run()) << c.what << ": the request did not fail";
    server->ClearFaults();
    EXPECT_TRUE(other.Requests().empty()) << c.what << ": the other host was asked";
    EXPECT_TRUE(LoggedAnywhere(c.logged)) << c.what << ": no log line with \"" << c.logged << "\"";
    EXPECT_FALSE(LoggedAnywhere("token=abc")) << c.what << ": the redirect's query reached the log";
    EXPECT_FALSE(LoggedAnywhere(kApiKey)) << c.what << ": the key reached the log";
  }
  EXPECT_FALSE(fs::exists(Data() / "content" / "C3.bin"));
  EXPECT_TRUE(PartFiles().empty());
  // The same requests without the faults work: the refusals were the redirects'.
  EXPECT_TRUE(GetList(MarkerType::MARKER).answered);
  auto d = Watch(Request::LoadContent("M3", clip, std::nullopt, false));
  ASSERT_TRUE(Wait([d] { return d->done(); }));
  EXPECT_EQ(d->finished, 1) << d->message;
  other.Stop();
}

TEST_F(HostileServerTest, SilentOrDrippingDownloadsEndByTheStallRuleAndAreLogged) {
  StallWindow(2);
  const auto clip = ContentOf("M5");  // 300000 bytes
  const std::string id = std::to_string(clip->Content->Link->Id);
  struct Case {
    const char* what;
    const char* spec;
  } cases[] = {
      {"silent after the headers", "stall:0"},
      {"silent after one byte", "stall:1"},
      {"silent after most of the file", "stall:299999"},
      {"a drip of 50 bytes a second, under the minimum rate", "slow:50"},
  };
  for (const Case& c : cases) {
    Debug::Clear();
    ASSERT_TRUE(server->SetFault("file:media/clip.bin", c.spec)) << c.what;
    const size_t before = Downloads();
    auto o = Watch(Request::LoadContent("M5", clip, std::nullopt, false));
    // Two seconds of window; a loaded machine gets room, the transport's own rule (60 s) none.
    ASSERT_TRUE(RunInRealTime(o, 30)) << c.what << ": still open";
    EXPECT_EQ(o->errors, 1) << c.what;
    EXPECT_EQ(o->status, WebExceptionStatus::Timeout) << c.what << ": " << o->message;
    EXPECT_TRUE(LoggedError({"ID: " + id, "FORMAT :content", "ERROR: Timeout: the download stalled"}))
        << c.what << ": the end is not in the developer log";
    EXPECT_EQ(Downloads(), before + 1) << c.what << ": a second connection for the same content";
    EXPECT_FALSE(Request::IsDownloading("M5")) << c.what;
    // The transfer is gone from the transport, not only from the registry.
    Request::Transport().Poll();
    EXPECT_EQ(Request::Transport().ActiveCount(), 0u) << c.what;
    EXPECT_FALSE(fs::exists(Data() / "content" / "C5.bin")) << c.what;
    EXPECT_TRUE(PartFiles().empty()) << c.what;
    server->ClearFaults();
  }
  // A slow link above the minimum rate that outlasts the window is not a stall.
  ASSERT_TRUE(server->SetFault("file:media/small.bin", "slow:700"));
  auto slow = Watch(Request::LoadContent("M3", ContentOf("M3"), std::nullopt, false));
  ASSERT_TRUE(RunInRealTime(slow, 30));
  EXPECT_EQ(slow->finished, 1) << slow->message;
}

TEST_F(HostileServerTest, AFileThatIsNotTheListsNeverReplacesTheCachedOne) {
  const auto c3 = ContentOf("M3");  // media/small.bin, 2000 bytes
  const fs::path cached = Data() / "content" / "C3.bin";
  ASSERT_EQ(c3->Content->FileBytes, 2000);
  struct Case {
    const char* what;
    const char* spec;
    const char* message;  // in the error's message
  } cases[] = {
      {"5,000,000 bytes more than the list says", "extra:5000000", "larger than 2000 bytes"},
      {"1,200,000,000 bytes more", "extra:1200000000", "larger than 2000 bytes"},
      {"a length of 10^15 announced, then silence", "length:1000000000000000", "larger than 2000 bytes"},
      {"a length one byte over the list's", "length:2001", "larger than 2000 bytes"},
      {"a Content-Length shorter than the body", "length:1000", "arrived with 1000 bytes instead of 2000"},
      {"the right size with other bytes", "corrupt", "arrived with the MD5"},
  };
  for (const Case& c : cases) {
    Debug::Clear();
    // An old copy that differs from the list, so the manager fetches the file again.
    WriteFile(cached, "the copy from before");
    ASSERT_TRUE(server->SetFault("file:media/small.bin", c.spec)) << c.what;
    auto o = Watch(Request::LoadContent("M3", c3, std::nullopt, false));
    ASSERT_TRUE(RunInRealTime(o, 30)) << c.what;
    EXPECT_EQ(o->finished, 0) << c.what << ": handed on as the content";
    EXPECT_EQ(o->errors, 1) << c.what;
    EXPECT_NE(o->message.find(c.message), std::string::npos) << c.what << ": " << o->message;
    EXPECT_TRUE(LoggedError({"FORMAT :content", c.message})) << c.what;
    EXPECT_EQ(ReadFile(cached), "the copy from before") << c.what << ": the cached file was replaced";
    EXPECT_TRUE(PartFiles().empty()) << c.what;
    // Cut off as it arrived: far fewer bytes than were sent.
    int64_t received = 0;
    for (const auto& p : o->progress) received = std::max(received, std::get<2>(p));
    EXPECT_LE(received, 2000 + 1024 * 1024) << c.what;
    server->ClearFaults();
  }
  // The file the list describes is taken.
  auto good = Watch(Request::LoadContent("M3", c3, std::nullopt, false));
  ASSERT_TRUE(Wait([good] { return good->done(); }));
  EXPECT_EQ(good->finished, 1) << good->message;
  EXPECT_EQ(Md5OfBytes(ReadFile(cached)), *c3->Content->Checksum);
}

}  // namespace
}  // namespace arstage::test
