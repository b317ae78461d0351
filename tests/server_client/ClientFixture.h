#pragma once
// The whole app on a virtual clock talking to the reference content server on
// loopback, started in-process on a free port with a content folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Clock.h"
#include "engine/services/HttpTransport.h"
#include "refserver/TestServer.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/BuildSettings.h"
#include "server/client/DevelopmentManager.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "support/AppFixture.h"

namespace arstage::test {

namespace fs = std::filesystem;
using arstage::testing::kApiKey;
using arstage::testing::RandomBytes;
using arstage::testing::ReadFile;
using arstage::testing::TempDir;
using arstage::testing::WriteFile;

inline constexpr const char* kServerTime = "2024-05-06 07:08:09";

// Three clients: 3 with a marker, a list image and a campaign; 5 with a marker whose
// content has follow-ups, a QR code, a preview-only marker and a content whose code
// tries to climb out of the cache; 7 with markerless content.
inline fs::path MakeClientContent(const std::string& name) {
  fs::path dir = TempDir(name);
  WriteFile(dir / "sets/c3.set", "marker set of client 3");
  WriteFile(dir / "sets/c3-stamps.set", "stamp set of client 3");
  WriteFile(dir / "sets/c5.set", "marker set of client 5");
  WriteFile(dir / "thumbs/t3.png", RandomBytes(1500, 11));
  WriteFile(dir / "media/small.bin", RandomBytes(2000, 12));
  WriteFile(dir / "media/clip.bin", RandomBytes(300000, 13));
  WriteFile(dir / "media/i1.txt", "ten bytes!");
  WriteFile(dir / "media/i3.bin", RandomBytes(20, 14));
  WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.4.2"},
  "Clients": [
    {"ClientId": 3, "MarkerSet": "sets/c3.set",
     "Markers": [{"Code": "M3", "target_name": "img_m3", "Thumbnail": "thumbs/t3.png",
                  "ContentData": [{"ContentCode": "C3", "Type": "video", "Content": "media/small.bin"}]}],
     "StampSet": "sets/c3-stamps.set",
     "Campaign": [{"Code": "CAMP3", "Name": "Rally 3", "CompleteMessage": "All stamps!", "Info": {"Publisher": "P3"},
                   "Usage": {"Start": "2024-01-01 00:00:00", "End": "2024-12-31 23:59:59"},
                   "Stamps": {"MarkerData": [{"Code": "S31"}], "QrData": [{"Code": "S32"}]},
                   "RewardData": {"Name": "Prize", "CleaningFlag": true,
                                  "ContentData": [{"ContentCode": "CR3", "Type": "image", "Content": "thumbs/t3.png"}]}}]},
    {"ClientId": 5, "MarkerSet": "sets/c5.set",
     "Markers": [
       {"Code": "M5", "Name": "five",
        "ContentData": [{"ContentCode": "C5", "ContentName": "clip", "Type": "video", "Content": "media/clip.bin"}],
        "InteractiveData": [{"ContentCode": "CI1", "Type": "text", "Content": "media/i1.txt"},
                            {"ContentCode": "CI2", "Type": "url", "Url": "https://example.org/"},
                            {"ContentCode": "CI3", "Type": "audio", "Content": "media/i3.bin"}]},
       {"Code": "PV5", "PreviewOnly": true,
        "ContentData": [{"ContentCode": "CPV", "Type": "text", "Content": "media/i1.txt"}]},
       {"Code": "EVIL", "ContentData": [{"ContentCode": "../../outside", "Type": "video", "Content": "media/small.bin"}]}],
     "QrData": [{"Code": "Q5", "ContentData": [{"ContentCode": "CQ5", "Type": "text", "Content": "media/i1.txt"}]}]},
    {"ClientId": 7,
     "MarkerlessData": [{"Code": "L7", "Thumbnail": "thumbs/t3.png",
                         "ContentData": [{"ContentCode": "CL7", "Type": "model", "Content": "media/small.bin"}]}]}
  ],
  "Notices": [{"Code": "N1", "Title": "T", "Message": "hello", "Status": 1}]
})");
  return dir;
}

// What a file request reported, collected by handlers added beside the defaults.
struct Outcome {
  int finished = 0, errors = 0, cancelled = 0;
  WebExceptionStatus status = WebExceptionStatus::Success;
  std::string message;
  // Copied, not the request itself: the request's callbacks hold this record, and a
  // record holding the request back would keep both alive forever.
  std::string path, code;
  std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> progress;
  bool done() const { return finished + errors + cancelled > 0; }
};

inline std::shared_ptr<Outcome> Watch(const RequestEventArgsPtr& args) {
  auto o = std::make_shared<Outcome>();
  if (!args) return o;
  args->Finished.Add([o](const RequestDataPtr& d) {
    ++o->finished;
    o->path = d->Path;
    o->code = d->Code;
  });
  args->Error.Add([o](const RequestDataPtr& d, WebExceptionStatus s, const std::string& m) {
    ++o->errors;
    o->path = d->Path;
    o->code = d->Code;
    o->status = s;
    o->message = m;
  });
  args->NetworkCancelled.Add([o](const RequestDataPtr& d) {
    ++o->cancelled;
    o->path = d->Path;
    o->code = d->Code;
  });
  args->ProgressChanged.Add([o](const std::string& type, const std::string& code, int64_t received, int64_t total) {
    o->progress.emplace_back(type, code, received, total);
  });
  return o;
}

// A file link of the stored marker list, in plain texts (ContentLookup.cpp reads it).
struct FileLinkText {
  std::string name, ext, type, format, checksum;
  int32_t id = 0;
  int64_t size = 0;
};
// which: "content" (the item's first content) or "thumbnail" (its list image).
FileLinkText StoredFileLink(const std::string& itemCode, const std::string& which);

class ClientFixture : public AppFixture {
 protected:
  virtual bool UseTls() const { return false; }
  // A test's own changes to the content before the server reads it.
  virtual void EditContent(const fs::path& /*dir*/) {}

  void SetUp() override {
    content = MakeClientContent(::testing::UnitTest::GetInstance()->current_test_info()->name());
    EditContent(content);
    refserver::ServerOptions o;
    o.ContentDir = content;
    o.Tls = UseTls();
    o.CertDir = content / "certs";
    o.FixedServerTime = kServerTime;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    BuildSettings s;
    s.production = s.development = EnvironmentAddresses{server->BaseUrl(), server->BaseUrl(), server->BaseUrl()};
    s.apiKey = kApiKey;
    if (UseTls()) s.extraCaFile = server->CaFile().string();
    s.plainHttpLoopback = !UseTls();
    BuildSettings::Set(s);
    DevelopmentManager::Reset();
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    engine->Tick();  // the Request component starts
    ASSERT_NE(Request::Instance, nullptr);
  }

  void TearDown() override {
    AppFixture::TearDown();
    if (server) server->Stop();
  }

  fs::path Data() const { return engine->persistentDataPath(); }
  bool Wait(const std::function<bool()>& pred, double seconds = 20) { return engine->RunUntil(pred, seconds); }
  size_t Downloads() const { return server->CountRequests("content/get_content"); }
  VirtualClock& Clock() { return *engine->virtualClock(); }

  // One list query, run to its answer.
  struct ListAnswer {
    bool answered = false, failed = false, updated = false;
    std::shared_ptr<ContentEntity> list;
    WebExceptionStatus status = WebExceptionStatus::Success;
  };
  ListAnswer GetList(const std::string& type) {
    auto a = std::make_shared<ListAnswer>();
    Request::Get(
        type,
        [a](bool updated, const std::shared_ptr<ContentEntity>& list) {
          a->answered = true;
          a->updated = updated;
          a->list = list;
        },
        [a](WebExceptionStatus s, const std::string&) {
          a->failed = true;
          a->status = s;
        });
    EXPECT_TRUE(Wait([a] { return a->answered || a->failed; })) << "no answer for " << type;
    return *a;
  }

  // Every file below the folder, as relative paths.
  static std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_directory()) out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Leftover transfer files (name.part...) anywhere in the cache.
  std::vector<std::string> PartFiles() const {
    std::vector<std::string> out;
    for (const auto& f : Tree(Data()))
      if (f.find(".part") != std::string::npos) out.push_back(f);
    return out;
  }

  fs::path content;
  std::unique_ptr<refserver::ContentServer> server;
};

// A client that starts with the server's marker list in hand (and no quick-launch
// filter), for tests of what is downloaded from it.
class MarkerListFixture : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    auto answer = GetList(MarkerType::MARKER);
    ASSERT_TRUE(answer.answered);
    markers = std::dynamic_pointer_cast<MarkerEntity>(answer.list);
    ASSERT_TRUE(markers);
  }
  std::shared_ptr<ContentData> ContentOf(const std::string& code, size_t i = 0) {
    return (*(*markers)[code]->ContentData)[i];
  }

  std::shared_ptr<MarkerEntity> markers;
};

}  // namespace arstage::test
