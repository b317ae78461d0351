// A data directory on a small disk that fills up: saves of the preferences, the history
// file and the campaign file, and a content download, each fail with a clear error and
// leave the old files exactly as they were, with no temporary file behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "engine/Debug.h"
#include "engine/services/AtomicFile.h"
#include "library/HistoriesData.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "refserver/TestServer.h"
#include "stamp/StampFile.h"
#include "stamp/StampRecords.h"

namespace arstage::testing {
namespace {

// A campaign store without the running app's device identifier.
StampRallyLocal Store(CampaignMap campaigns) {
  StampRallyLocal store;
  store.DeviceId = "device-0001";
  // The map was taken by value, so moving it here hands the campaigns over without copying the
  // map.
  store.CampaignData = std::move(campaigns);
  return store;
}

// Puts a 192 KiB tmpfs over a fresh folder, so that a test can use up all the space without
// touching the real disk.
class DiskFull : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir("disk-full");
    // Without root the mount is not even tried. A skip here keeps the test body from running, but
    // TearDown still runs, which is why mounted_ is set only after the mount has succeeded.
    if (::geteuid() != 0 || ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=192k,mode=0700") != 0)
      GTEST_SKIP() << "a small tmpfs needs root (mount) here; skipped";
    mounted_ = true;
  }
  void TearDown() override {
    // Unmounting comes first because a folder that is still a mount point cannot be removed.
    // MNT_DETACH lets it go even if a file on it is still open.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }
  // Writes 4096-byte blocks until the stream fails; at most 48 fit into 192 KiB. The file stays
  // and keeps the space taken. The loop ends only when the disk is full, so it must run on the
  // small mount alone.
  void Fill() {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  // Searches subfolders as well, since the download writes into "cache".
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.path().filename().string().find(".tmp") != std::string::npos) names.push_back(e.path().string());
    return names;
  }
  fs::path dir_;
  bool mounted_ = false;
};

TEST_F(DiskFull, SavesAndDownloadsFailCleanlyAndKeepTheOldFiles) {
  Debug::Clear();
  FilePreferenceStore prefs((dir_ / "prefs.json").string());
  prefs.SetInt("VERSION", 1);
  prefs.Save();
  HistoriesData history((dir_ / HistoriesData::FILE_NAME).string());
  auto entry = std::make_shared<History>();
  entry->code = "M1";
  history.Add("marker_condition", "M1", entry);
  ASSERT_TRUE(history.Save());
  ASSERT_TRUE(WriteFileAtomically((dir_ / "strc.dat").string(), EncodeStampRally(StampRallyLocal())));
  fs::create_directories(dir_ / "cache");
  WriteFile(dir_ / "cache" / "clip.mp4", "the old cached copy");
  // The contents are read before the disk fills, to be compared byte for byte at the end.
  const std::string oldPrefs = ReadFile(dir_ / "prefs.json"), oldHistory = ReadFile(dir_ / HistoriesData::FILE_NAME),
                    oldCampaign = ReadFile(dir_ / "strc.dat");

  Fill();
  // The 64 KiB of padding makes the new file far larger than the old one. Save's outcome is read
  // from the log here.
  prefs.SetString("PADDING", std::string(64 * 1024, 'p'));
  prefs.Save();
  EXPECT_TRUE(Debug::Contains("Preference store not saved: ", LogLevel::Error));
  // 398 entries with names of 200 characters come to 79600 bytes for the names alone.
  for (int i = 2; i < 400; ++i) {
    auto more = std::make_shared<History>();
    more->code = "M" + std::to_string(i);
    more->name = std::string(200, 'n');
    history.Add("marker_condition", more->code, more);
  }
  EXPECT_FALSE(history.Save());
  CampaignMap campaigns;
  // 300 names of 300 characters make at least 90000 bytes to write.
  for (int c = 0; c < 300; ++c) {
    auto campaign = std::make_shared<CampaignLocal>();
    campaign->Code = "C" + std::to_string(c);
    campaign->Name = std::string(300, 'c');
    campaigns.InsertOrReplace(*campaign->Code, campaign);
  }
  std::string why;
  EXPECT_FALSE(WriteFileAtomically((dir_ / "strc.dat").string(), EncodeStampRally(Store(std::move(campaigns))), &why));
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;

  TestServer server("disk-full-server");
  ASSERT_TRUE(server.started) << server.error;
  // The disk has no room left at all, so any reply written to a file must fail.
  Fetched download = Post(LoopbackTransport(), server.Url("marker/get_marker_all"), CommonForm(),
                          (dir_ / "cache" / "clip.mp4").string());
  ASSERT_TRUE(download.done);
  EXPECT_FALSE(download.completion.Succeeded());
  EXPECT_NE(download.completion.Error.find("cannot write"), std::string::npos) << download.completion.Error;
  // The download was aimed at an existing file, so this shows that a failed transfer does not
  // truncate or replace the cached copy.
  EXPECT_EQ(ReadFile(dir_ / "cache" / "clip.mp4"), "the old cached copy");

  EXPECT_EQ(ReadFile(dir_ / "prefs.json"), oldPrefs);
  EXPECT_EQ(ReadFile(dir_ / HistoriesData::FILE_NAME), oldHistory);
  EXPECT_EQ(ReadFile(dir_ / "strc.dat"), oldCampaign);
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
}

}  // namespace
}  // namespace arstage::testing
