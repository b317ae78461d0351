// Links handed to a running player over the local socket in its data folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "engine/services/LinkReceiver.h"
#include "onboarding/OnboardingFixture.h"
#include "platform/link/LinkBridge.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {
// A short folder: socket paths are limited to about a hundred bytes.
fs::path ShortDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("arstage-link-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}
}  // namespace

class LinkBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = ShortDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override {
    bridge.Close();
    engine.reset();
    fs::remove_all(dir);
  }
  // Sends from another thread (as another process would) while the engine runs frames.
  bool SendWhileRunning(const std::string& link, std::string* error = nullptr) {
    bool done = false, ok = false;
    std::thread sender([&] {
      ok = LinkBridge::Send(dir.string(), link, error);
      done = true;
    });
    engine->RunUntil([&] { return done; }, 5);
    sender.join();
    return ok;
  }
  fs::path dir;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  LinkBridge bridge;
  std::vector<std::string> received;
};

TEST_F(LinkBridgeTest, ALinkReachesTheRunningPlayersReceiver) {
  ASSERT_TRUE(bridge.Listen(*engine, dir.string()));
  LinkReceiver::Of(engine->services()).SetHandler([&](const std::string& l) { received.push_back(l); });
  struct stat st {};
  ASSERT_EQ(lstat(LinkBridge::SocketPath(dir.string()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only";
  const std::string link = "app.arstage.player://quicklaunch?clients=AbC+/9==&x=1#f";
  EXPECT_TRUE(SendWhileRunning(link));
  EXPECT_TRUE(SendWhileRunning("second"));
  EXPECT_EQ(received, (std::vector<std::string>{link, "second"}));
  // Closing removes the socket: nothing listens any more.
  bridge.Close();
  EXPECT_FALSE(fs::exists(LinkBridge::SocketPath(dir.string())));
  std::string why;
  EXPECT_FALSE(LinkBridge::Send(dir.string(), link, &why));
  EXPECT_NE(why.find("no player"), std::string::npos) << why;
}

TEST_F(LinkBridgeTest, LinksThatCannotBeFramedAreRefusedBeforeSending) {
  ASSERT_TRUE(bridge.Listen(*engine, dir.string()));
  for (const std::string& bad :
       {std::string(), std::string("a\nb"), std::string("a\0b", 3), std::string(LinkBridge::MAX_LINK_BYTES + 1, 'x')}) {
    std::string why;
    EXPECT_FALSE(LinkBridge::Send(dir.string(), bad, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST_F(LinkBridgeTest, AStaleSocketIsReplacedAndForeignFilesAreLeftAlone) {
  // A socket file with nobody behind it, as a crashed player leaves it.
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = LinkBridge::SocketPath(dir.string());
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  std::string why;
  ASSERT_TRUE(bridge.Listen(*engine, dir.string(), &why)) << why;
  // A second player on the same folder does not take the socket over.
  LinkBridge second;
  EXPECT_FALSE(second.Listen(*engine, dir.string(), &why));
  EXPECT_NE(why.find("already listens"), std::string::npos) << why;
  EXPECT_TRUE(bridge.Listening());
  bridge.Close();
  // A plain file in the way is neither removed nor written to.
  { std::ofstream(LinkBridge::SocketPath(dir.string())) << "mine"; }
  EXPECT_FALSE(bridge.Listen(*engine, dir.string(), &why));
  EXPECT_FALSE(LinkBridge::Send(dir.string(), "app.arstage.player://x?a=b", &why));
  std::ifstream in(LinkBridge::SocketPath(dir.string()));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
}

TEST_F(LinkBridgeTest, AConnectionThatSendsNoWholeLinkDeliversNothing) {
  ASSERT_TRUE(bridge.Listen(*engine, dir.string()));
  LinkReceiver::Of(engine->services()).SetHandler([&](const std::string& l) { received.push_back(l); });
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", bridge.Path().c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(write(fd, "half a link", 11), 11);
  close(fd);
  engine->RunFor(0.5);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(Debug::Contains("without a whole link"));
  // The bridge still takes the next one.
  EXPECT_TRUE(SendWhileRunning("next"));
  EXPECT_EQ(received, (std::vector<std::string>{"next"}));
}

TEST_F(LinkBridgeTest, LinksWaitForTheAppsHandler) {
  LinkReceiver& receiver = LinkReceiver::Of(engine->services());
  receiver.Deliver("early");
  EXPECT_EQ(receiver.Pending(), 1u);
  receiver.SetHandler([&](const std::string& l) { received.push_back(l); });
  EXPECT_EQ(received, (std::vector<std::string>{"early"}));
  EXPECT_EQ(receiver.Pending(), 0u);
}

// The player itself: a second `arstage --open-link` hands the link to the first and exits.
TEST(OpenLinkCommandTest, ASecondPlayerHandsItsLinkToTheRunningOne) {
  fs::path dir = ShortDir("player");
  fs::path log = dir / "first.log";
  const std::string data = (dir / "data").string();
  const std::string link = "app.arstage.player://quicklaunch?clients=bm90LWEtY2lwaGVy";
  // The first player ends once it has the link (however long its start took), or after
  // two minutes without it.
  {
    std::ofstream script(dir / "first.json");
    script << R"([{"expect_log": "OnDeeplink : )" << link << R"(", "timeout": 120}])";
  }
  const std::string first = std::string("'") + ARSTAGE_PLAYER + "' --data-dir '" + data + "' --script '" +
                            (dir / "first.json").string() + "' --max-seconds 180 >'" + log.string() +
                            "' 2>&1 & echo $! >'" + (dir / "first.pid").string() + "'";
  ASSERT_EQ(std::system(first.c_str()), 0);
  // Wait until the first player listens (its start takes seconds on a loaded machine).
  for (int i = 0; i < 2400 && !fs::exists(LinkBridge::SocketPath(data)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(LinkBridge::SocketPath(data)));
  const std::string second = std::string("'") + ARSTAGE_PLAYER + "' --data-dir '" + data + "' --open-link '" + link +
                             "' 2>'" + (dir / "second.log").string() + "'";
  EXPECT_EQ(std::system(second.c_str()), 0);
  std::ifstream secondLog(dir / "second.log");
  std::string said((std::istreambuf_iterator<char>(secondLog)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("link handed to the running player"), std::string::npos) << said;
  // The first player logs the link it got.
  bool seen = false;
  for (int i = 0; i < 600 && !seen; ++i) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    seen = text.find("OnDeeplink : " + link) != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(seen);
  // Wait for the first player to end, then start with a link and nobody listening: the
  // player starts and takes the link itself.
  // (The socket goes before the process has saved and ended; the two must not overlap.)
  pid_t firstPid = 0;
  std::ifstream(dir / "first.pid") >> firstPid;
  ASSERT_GT(firstPid, 0);
  // It is not our child: without a reaping init it may stay a zombie, which has ended too.
  auto alive = [firstPid] {
    std::ifstream stat("/proc/" + std::to_string(firstPid) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  for (int i = 0; i < 1200 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream firstLog(log);
  std::string firstText((std::istreambuf_iterator<char>(firstLog)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(alive()) << "the first player did not end:\n" << firstText;
  const std::string own = std::string("'") + ARSTAGE_PLAYER + "' --data-dir '" + data +
                          "' --max-seconds 1 --open-link '" + link + "' >'" + (dir / "own.log").string() + "' 2>&1";
  const int status = std::system(own.c_str());
  std::ifstream ownLog(dir / "own.log");
  std::string ownText((std::istreambuf_iterator<char>(ownLog)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << ownText;
  EXPECT_NE(ownText.find("OnDeeplink : " + link), std::string::npos);
  fs::remove_all(dir);
}
