// Caps on what comes from outside: a reply kept in memory and a downloaded file each stop
// at their byte cap with a clear error and nothing left on disk; a transfer that crawls
// below the minimum rate for the stall time is aborted; the caps are read from the build
// settings, and settings with nonsense caps are refused.
#include <gtest/gtest.h>

#include "refserver/TestServer.h"
#include "server/client/BuildSettings.h"

namespace arstage::testing {
namespace {

// The same request goes out under three sets of conditions: kept in memory, saved to a file, and
// both again with room to spare. The two small caps differ (500 and 700), so the number in each
// error message shows which cap ended the transfer.
TEST(Caps, RepliesAndDownloadsStopAtTheirCaps) {
  TestServer server("caps");
  ASSERT_TRUE(server.started) << server.error;
  HttpSettings small;
  small.AllowPlainHttpLoopback = true;
  small.MaxResponseBytes = 500;
  small.MaxDownloadBytes = 700;
  HttpTransport transport(small);

  // With no target path the reply is collected in memory, so the 500-byte cap applies; passing a
  // path below switches to the 700-byte one.
  Fetched reply = Post(transport, server.Url("marker/get_marker_all"), CommonForm());
  ASSERT_TRUE(reply.done);
  EXPECT_EQ(reply.completion.Status, WebExceptionStatus::MessageLengthLimitExceeded) << reply.completion.Error;
  EXPECT_NE(reply.completion.Error.find("larger than 500 bytes"), std::string::npos) << reply.completion.Error;

  const fs::path target = server.dir / "downloaded.json";
  Fetched file = Post(transport, server.Url("marker/get_marker_all"), CommonForm(), target.string());
  ASSERT_TRUE(file.done);
  EXPECT_EQ(file.completion.Status, WebExceptionStatus::MessageLengthLimitExceeded) << file.completion.Error;
  EXPECT_NE(file.completion.Error.find("larger than 700 bytes"), std::string::npos) << file.completion.Error;
  EXPECT_FALSE(fs::exists(target));
  // The search is for the name anywhere in a file name, so a leftover temporary such as
  // "downloaded.json.part12_0" fails the test too, not just the finished file.
  for (const auto& e : fs::directory_iterator(server.dir))
    EXPECT_EQ(e.path().filename().string().find("downloaded.json"), std::string::npos) << e.path();

  // Under the caps the same requests go through.
  HttpSettings roomy = small;
  // 1 << 20 is 1048576 bytes. Success here shows that the refusals above came from the caps and
  // not from the request, and that a refused download does not block a later one to the same path.
  roomy.MaxResponseBytes = roomy.MaxDownloadBytes = 1 << 20;
  HttpTransport fine(roomy);
  EXPECT_TRUE(Post(fine, server.Url("marker/get_marker_all"), CommonForm()).completion.Succeeded());
  EXPECT_TRUE(Post(fine, server.Url("marker/get_marker_all"), CommonForm(), target.string()).completion.Succeeded());
  EXPECT_TRUE(fs::exists(target));
}

// The server is slowed to a crawl while the rule demands 1000 bytes a second over one second, so
// the transfer has to end as a timeout whose message quotes both numbers.
TEST(Caps, ATransferBelowTheMinimumRateIsAborted) {
  TestServer server("caps-stall");
  ASSERT_TRUE(server.started) << server.error;
  // About 20 bytes a second: the list takes minutes at that pace.
  ASSERT_TRUE(server.server->SetFault("marker/get_marker_all", "slow:20"));
  HttpSettings s;
  s.AllowPlainHttpLoopback = true;
  s.LowSpeedBytesPerSecond = 1000;
  s.LowSpeedSeconds = 1;
  HttpTransport transport(s);
  // The wait is far longer than the rule's second, for a loaded machine; the message says
  // the rule ended the transfer, not the wait.
  Fetched f = Post(transport, server.Url("marker/get_marker_all"), CommonForm(), "", 120000);
  ASSERT_TRUE(f.done) << "the crawling transfer was never aborted";
  EXPECT_EQ(f.completion.Status, WebExceptionStatus::Timeout) << f.completion.Error;
  EXPECT_NE(f.completion.Error.find("stalled: below 1000 bytes per second for 1 seconds"), std::string::npos)
      << f.completion.Error;
}

TEST(Caps, LimitsComeFromTheBuildSettings) {
  const fs::path dir = TempDir("caps-settings");
  // Rewrites the one settings.json on each call, so a returned path is good only until the next
  // call. The raw text stops before its closing brace, which is added last; an empty argument
  // leaves out "limits" altogether, which is how the defaults are tested.
  auto settings = [&](const std::string& limits) {
    const fs::path p = dir / "settings.json";
    WriteFile(
        p, R"({"production": {"api_base": "https://a/", "cms_base": "https://a/cms/", "site_base": "https://a/site/"},
 "development": {"api_base": "https://a/", "cms_base": "https://a/cms/", "site_base": "https://a/site/"},
 "api_key": "k", "qr_cipher_key": "0123456789abcdef", "qr_cipher_iv": "0123456789012345")" +
               (limits.empty() ? std::string() : ", \"limits\": " + limits) + "}");
    return p.string();
  };
  BuildSettings s;
  std::string error;
  ASSERT_TRUE(BuildSettings::LoadFile(settings(""), s, &error)) << error;
  // 64 << 20 is 67108864 bytes, the cap when the settings name none.
  EXPECT_EQ(s.limits.maxReplyBytes, int64_t(64) << 20);
  ASSERT_TRUE(BuildSettings::LoadFile(
      settings(R"({"max_reply_bytes": 1000, "max_download_bytes": 2000, "max_unpacked_bytes": 3000,
                   "min_bytes_per_second": 10, "stall_seconds": 5})"),
      s, &error))
      << error;
  EXPECT_EQ(s.limits.maxReplyBytes, 1000);
  EXPECT_EQ(s.limits.maxDownloadBytes, 2000);
  EXPECT_EQ(s.limits.maxUnpackedBytes, 3000);
  EXPECT_EQ(s.limits.minBytesPerSecond, 10);
  EXPECT_EQ(s.limits.stallSeconds, 5);
  // One case per kind of nonsense: a list in place of an object, a negative, text, zero and a
  // fraction.
  for (const char* bad : {R"([])", R"({"max_reply_bytes": -1})", R"({"max_download_bytes": "big"})",
                          R"({"max_unpacked_bytes": 0})", R"({"stall_seconds": 1.5})"}) {
    EXPECT_FALSE(BuildSettings::LoadFile(settings(bad), s, &error)) << bad;
    // The message must name the limits, so a refusal over some other part of the settings does not
    // pass.
    EXPECT_NE(error.find("limits"), std::string::npos) << error;
  }
}

// These two caps sit in the same "limits" object of the file but are read into markerLimits, apart
// from the byte and rate caps.
TEST(Caps, MarkerLimitsComeFromTheBuildSettings) {
  const fs::path dir = TempDir("marker-limit-settings");
  auto settings = [&](const std::string& limits) {
    const fs::path p = dir / "settings.json";
    WriteFile(
        p, R"({"production": {"api_base": "https://a/", "cms_base": "https://a/cms/", "site_base": "https://a/site/"},
 "development": {"api_base": "https://a/", "cms_base": "https://a/cms/", "site_base": "https://a/site/"},
 "api_key": "k", "qr_cipher_key": "0123456789abcdef", "qr_cipher_iv": "0123456789012345")" +
               (limits.empty() ? std::string() : ", \"limits\": " + limits) + "}");
    return p.string();
  };
  BuildSettings s;
  std::string error;
  ASSERT_TRUE(BuildSettings::LoadFile(settings(""), s, &error)) << error;
  // Only a lower bound, 50 * 100 = 5000 markers, so the defaults may be raised without touching
  // this test.
  EXPECT_GE(s.markerLimits.maxMarkerSets, 50) << "50 sets of 100 markers fit by default";
  EXPECT_GE(s.markerLimits.maxMarkers, 5000);
  ASSERT_TRUE(BuildSettings::LoadFile(settings(R"({"max_marker_sets": 3, "max_markers": 40})"), s, &error)) << error;
  EXPECT_EQ(s.markerLimits.maxMarkerSets, 3);
  EXPECT_EQ(s.markerLimits.maxMarkers, 40);
  // 5000000000 is beyond a 32-bit int; cut down to 32 bits it would become 705032704, a plausible
  // positive count, so the range has to be checked before narrowing.
  for (const char* bad : {R"({"max_marker_sets": 0})", R"({"max_markers": -5})", R"({"max_markers": 2.5})",
                          R"({"max_marker_sets": 5000000000})"}) {
    EXPECT_FALSE(BuildSettings::LoadFile(settings(bad), s, &error)) << bad;
    // The shared prefix matches both max_marker_sets and max_markers.
    EXPECT_NE(error.find("limits.max_marker"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace arstage::testing
