#pragma once
// An app on a virtual clock whose data directory outlives a restart, talking to the
// reference content server on loopback. The content directory is the test's own, and the
// server's clock is fixed; changing the time starts the server again on that time and asks
// for the marker list, so the app learns it the way it always does: from a reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ContentServer.h"
#include "app/AppSetup.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "library/ContentManager.h"
#include "refserver/TestServer.h"
#include "server/ContentEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/BuildSettings.h"
#include "server/client/DevelopmentManager.h"
#include "server/client/Request.h"
#include "support/ServerFixture.h"

namespace arstage::test {

namespace fs = std::filesystem;

class LibraryFixture : public ::testing::Test {
 protected:
  // The manifest of the content directory (files it names are made by MakeFiles).
  virtual std::string Manifest() const { return R"({"Clients": []})"; }
  virtual std::string StartTime() const { return "2024-05-10 12:00:00"; }

  void SetUp() override {
    Debug::Clear();
    root = arstage::testing::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    dataDir = root / "data";
    contentDir = root / "content";
    MakeFiles();
    WriteManifest(Manifest());
    ASSERT_TRUE(StartServer(StartTime()));
    Launch();
  }
  void TearDown() override {
    engine.reset();
    if (server) server->Stop();
    server.reset();
  }

  void MakeFiles() {
    arstage::testing::WriteFile(contentDir / "sets/c1.set", "marker set of client 1");
    arstage::testing::WriteFile(contentDir / "sets/c2.set", "marker set of client 2");
    arstage::testing::WriteFile(contentDir / "thumbs/t.png", arstage::testing::RandomBytes(500, 1));
    arstage::testing::WriteFile(contentDir / "media/a.mp4", arstage::testing::RandomBytes(4000, 2));
    arstage::testing::WriteFile(contentDir / "media/b.mp4", arstage::testing::RandomBytes(5000, 3));
    arstage::testing::WriteFile(contentDir / "media/c.txt", "hello\n");
  }
  void WriteManifest(const std::string& manifest) {
    arstage::testing::WriteFile(contentDir / "manifest.json", manifest);
  }

  bool StartServer(const std::string& serverTime) {
    if (server) server->Stop();
    refserver::ServerOptions o;
    o.ContentDir = contentDir;
    o.Tls = false;
    o.FixedServerTime = serverTime;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    if (!server->Start(&error)) {
      ADD_FAILURE() << "server: " << error;
      return false;
    }
    BuildSettings::Set(SettingsFor(*server));
    DevelopmentManager::Reset();
    if (Request::Instance) Request::InitAPI();
    return true;
  }

  // A fresh app on the same data directory (the first launch or a restart).
  void Launch() {
    engine.reset();
    EngineOptions options;
    options.persistentDataPath = dataDir.string();
    options.temporaryCachePath = (root / "cache").string();
    engine = std::make_unique<Engine>(options);
    AppConfig config;
    config.dataDir = options.persistentDataPath;
    config.cacheDir = options.temporaryCachePath;
    config.startFlow = false;
    config.realReachability = false;
    InstallPlatformServices(*engine, config);
    engine->services().app.isDebugBuild = false;
    ASSERT_NE(SceneManager::LoadSceneImmediate("00.preload"), nullptr);
    engine->RunFrames(2);  // every app-wide component has started
    ASSERT_NE(ContentManager::Instance, nullptr);
    ASSERT_NE(Request::Instance, nullptr);
  }

  // The list of a kind as the app stores it after a reply.
  std::shared_ptr<ContentEntity> Fetch(const std::string& type) {
    bool done = false;
    std::shared_ptr<ContentEntity> list;
    Request::Get(
        type,
        [&](bool, const std::shared_ptr<ContentEntity>& l) {
          list = l;
          done = true;
        },
        [&](WebExceptionStatus, const std::string& m) {
          ADD_FAILURE() << "list of " << type << " failed: " << m;
          done = true;
        });
    EXPECT_TRUE(engine->RunUntil([&] { return done; }, 10)) << "no answer for the list of " << type;
    return list;
  }

  // The server's clock moves to that time, and the app hears of it through a reply.
  void SetServerTime(const std::string& time) {
    ASSERT_TRUE(StartServer(time));
    Fetch(MarkerType::MARKER);
    ASSERT_EQ(Request::ServerDateTime().value_or(""), time);
  }

  // The server's content changes; the next list carries it.
  void ChangeContent(const std::string& manifest) {
    WriteManifest(manifest);
    std::string error;
    ASSERT_TRUE(server->Reload(&error)) << error;
  }

  ContentManager& Manager() { return *ContentManager::Instance; }

  static bool Exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
  }
  static void Touch(const std::string& path, const std::string& bytes = "cached") {
    ASSERT_FALSE(path.empty());
    arstage::testing::WriteFile(path, bytes);
  }

  fs::path root, dataDir, contentDir;
  std::unique_ptr<refserver::ContentServer> server;
  std::unique_ptr<Engine> engine;
};

}  // namespace arstage::test
