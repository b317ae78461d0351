// The player's saves survive being killed at any moment: a child process saves the
// preferences, the history file and the campaign file over and over, each save a new
// version, and is killed at a random point. After every kill each file is some whole
// version (the one before or after the save that was cut), never torn, and a player
// started on that data directory comes up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"
#include "library/HistoriesData.h"
#include "library/History.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "stamp/StampFile.h"
#include "stamp/StampRecords.h"

namespace fs = std::filesystem;
using namespace arstage;

namespace {

// A campaign store without the running app's device identifier.
StampRallyLocal Store(CampaignMap campaigns) {
  StampRallyLocal store;
  store.DeviceId = "device-0001";
  store.CampaignData = std::move(campaigns);
  return store;
}

constexpr const char* kKind = "marker_condition";

// Version n of every file. Versions grow in size so a torn file cannot pass for another.
[[noreturn]] void SaveForever(const fs::path& data) {
  Debug::SetEcho(false);
  FilePreferenceStore prefs((data / "prefs.json").string());
  HistoriesData history((data / HistoriesData::FILE_NAME).string());
  for (int n = 1;; ++n) {
    prefs.SetInt("VERSION", n);
    prefs.SetString("PADDING", std::string(size_t(n % 97) * 10, 'p'));
    prefs.Save();

    auto entry = std::make_shared<History>();
    entry->code = "M" + std::to_string(n);
    entry->name = "Marker " + std::to_string(n);
    entry->createDate = n;
    history.Add(kKind, entry->code, entry);
    history.Save();

    CampaignMap campaigns;
    for (int c = 0; c <= n % 5; ++c) {
      auto campaign = std::make_shared<CampaignLocal>();
      campaign->Code = "CAMP" + std::to_string(c);
      campaign->Name = "Campaign version " + std::to_string(n);
      campaigns.InsertOrReplace(*campaign->Code, campaign);
    }
    StampRallyLocal store = Store(std::move(campaigns));
    WriteFileAtomically((data / "strc.dat").string(), EncodeStampRally(store));
  }
}

int PrefsVersion(const fs::path& data) {
  std::string text;
  if (!ReadWholeFile((data / "prefs.json").string(), text)) return 0;  // not written yet
  FilePreferenceStore prefs((data / "prefs.json").string());
  return prefs.GetInt("VERSION", -1);
}

TEST(KillSafety, EveryFileIsAWholeVersionAfterAKillAtAnyPoint) {
  const fs::path data = fs::path(ARSTAGE_BINARY_DIR) / "test-tmp" / ("kill-safety-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  std::mt19937 rng(7);
  int lastPrefs = 0;
  size_t lastHistory = 0;
  const int kills = 60;
  for (int round = 0; round < kills; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(data);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // Preferences: a readable store of some version (a restart after a kill starts the
    // counting again, so versions are whole, not ever-growing).
    const int prefs = PrefsVersion(data);
    EXPECT_GE(prefs, 0) << "round " << round << ": preferences torn";
    lastPrefs = prefs;

    std::string text;
    if (ReadWholeFile((data / HistoriesData::FILE_NAME).string(), text)) {
      Histories read;
      std::string error;
      ASSERT_TRUE(DecodeHistories(text, read, &error)) << "round " << round << ": history torn: " << error;
      EXPECT_GE(read.markers.size(), lastHistory) << "round " << round << ": history lost entries";
      lastHistory = read.markers.size();
    }
    if (ReadWholeFile((data / "strc.dat").string(), text)) {
      auto store = DecodeStampRally(text);
      ASSERT_NE(store.value_or(nullptr), nullptr)
          << "round " << round << ": campaign file torn: " << store.error().message();
    }
  }
  EXPECT_GT(lastHistory, 0u) << "the saves never ran";
  EXPECT_TRUE(fs::exists(data / "strc.dat")) << "the campaign file was never saved";
  (void)lastPrefs;

  // A player started on what the last kill left behind comes up and runs.
  const std::string cmd = std::string("'") + ARSTAGE_PLAYER + "' --quiet --virtual-clock --max-seconds 3 --data-dir '" +
                          data.string() + "' --cache-dir '" + (data / "cache").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove_all(data);
}

// A download cut by a kill leaves its temporary file (NAME.partPID_N) beside the cache
// file. The next start removes those whose process is gone, and keeps everything else:
// other names, and the file a running process still writes.
TEST(KillSafety, APlayerStartRemovesWhatKilledDownloadsLeftBehind) {
  const fs::path data = fs::path(ARSTAGE_BINARY_DIR) / "test-tmp" / ("kill-parts-" + std::to_string(::getpid()));
  fs::remove_all(data);
  auto write = [&](const fs::path& rel) {
    fs::create_directories((data / rel).parent_path());
    std::ofstream(data / rel) << "partial bytes";
  };
  // A process that is gone: a child that has ended and been reaped.
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = std::to_string(dead);
  const std::vector<fs::path> stale = {"content/C5.mp4.part" + gone + "_0", "client/marker/3.set.part" + gone + "_12",
                                       "marker_condition/thumbnail/M3.png.part" + gone + "_3"};
  std::vector<fs::path> kept = {"content/C5.mp4", "content/notes.part", "content/b.part12", "content/c.part12_x",
                                "content/d.part_3", "client/marker/3.set"};
  for (const auto& f : stale) write(f);
  for (const auto& f : kept) write(f);
  // A running process that holds its temporary file open, as a transfer does.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  const fs::path held = "content/C7.mp4.part" + std::to_string(holder == 0 ? ::getpid() : holder) + "_0";
  if (holder == 0) {
    const int fd = ::open((data / held).c_str(), O_RDWR | O_CREAT, 0644);
    char c = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  kept.push_back(held);

  const std::string cmd = std::string("'") + ARSTAGE_PLAYER + "' --quiet --virtual-clock --max-seconds 2 --data-dir '" +
                          data.string() + "' --cache-dir '" + (data / "../kill-parts-cache").string() +
                          "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  for (const auto& f : stale) EXPECT_FALSE(fs::exists(data / f)) << f << " was left behind";
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(data / f)) << f << " was removed";
  fs::remove_all(data);
}

}  // namespace
