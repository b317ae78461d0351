/*
 * Starts an in-process content server, points the build settings at it, and only then brings up
 * the app, so the app starts with the right addresses. Teardown runs the other way, with the app
 * gone before its server.
 */
#pragma once
// An app on a virtual clock talking to the reference content server on loopback: the build
// settings point both environments at the in-process server.
#include "refserver/TestServer.h"
#include "server/client/BuildSettings.h"
#include "server/client/DevelopmentManager.h"
#include "support/AppFixture.h"

namespace arstage::test {

inline BuildSettings SettingsFor(const refserver::ContentServer& server, bool trustCa = true) {
  BuildSettings s;
  // The suffixes are joined without a separator, so BaseUrl() has to end in a slash.
  EnvironmentAddresses env{server.BaseUrl(), server.BaseUrl() + "cms/", server.BaseUrl() + "site/"};
  s.production = env;
  s.development = env;
  s.apiKey = arstage::testing::kApiKey;
  s.qrCipherKey = "0123456789abcdef";
  s.qrCipherIv = "2718281828459045";
  if (trustCa) s.extraCaFile = server.CaFile().string();
  // Follows the server, not trustCa: with a CA file and trustCa false, this stays false and
  // extraCaFile is not filled in.
  s.plainHttpLoopback = server.CaFile().empty();
  return s;
}

class ServerFixture : public AppFixture {
 protected:
  void SetUp() override {
    server = std::make_unique<arstage::testing::TestServer>(
        ::testing::UnitTest::GetInstance()->current_test_info()->name(), tls);
    ASSERT_TRUE(server->started) << server->error;
    BuildSettings::Set(SettingsFor(*server->server));
    DevelopmentManager::Reset();
    placeholderScreens = false;
    AppFixture::SetUp();
  }
  void TearDown() override {
    AppFixture::TearDown();
    server.reset();
  }
  refserver::ContentServer& Server() { return *server->server; }
  // SetUp reads this, so a derived test sets it before calling ServerFixture::SetUp.
  bool tls = false;
  std::unique_ptr<arstage::testing::TestServer> server;
};

}  // namespace arstage::test
