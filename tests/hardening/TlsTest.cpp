// The transport's TLS checks against servers with a broken identity: an expired
// certificate, one for another host, one signed by itself. Each is refused as a trust
// failure before a byte of the request (and so the API key) reaches the server. A redirect
// from HTTPS to plain HTTP is not followed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "refserver/TestServer.h"

namespace arstage::testing {
namespace {

TEST(Tls, BrokenIdentitiesAreRefusedBeforeAnythingIsSent) {
  using refserver::CertificateFault;
  struct Case {
    const char* name;
    CertificateFault fault;
  };
  TestServer good("tls-good", true);
  ASSERT_TRUE(good.started) << good.error;
  for (const Case& c : {Case{"expired", CertificateFault::Expired}, Case{"wrong-host", CertificateFault::WrongHost},
                        Case{"self-signed", CertificateFault::SelfSigned}}) {
    refserver::ServerOptions options;
    options.Certificate = c.fault;
    TestServer bad(std::string("tls-") + c.name, true, options);
    ASSERT_TRUE(bad.started) << c.name << ": " << bad.error;
    // The client trusts the authority that signed the bad server's certificate (for the
    // self-signed case: the authority it should have been signed by).
    HttpSettings settings;
    settings.ExtraCaFile = bad.server->CaFile().string();
    HttpTransport transport(settings);
    Fetched f = Post(transport, bad.Url("version/get_version"), CommonForm());
    ASSERT_TRUE(f.done) << c.name;
    EXPECT_EQ(f.completion.Status, WebExceptionStatus::TrustFailure) << c.name << ": " << f.completion.Error;
    EXPECT_TRUE(bad.server->Requests().empty()) << c.name << ": the request (with its key) reached the server";
  }
  // The same client settings against a sound server work, so the refusals are the checks'.
  HttpSettings settings;
  settings.ExtraCaFile = good.server->CaFile().string();
  HttpTransport transport(settings);
  EXPECT_TRUE(Post(transport, good.Url("version/get_version"), CommonForm()).completion.Succeeded());
}

TEST(Tls, ARedirectToPlainHttpIsNotFollowed) {
  TestServer target("tls-redirect-target", false);
  ASSERT_TRUE(target.started) << target.error;
  TestServer dummy("tls-redirect-certs", true);  // only for its certificate files
  ASSERT_TRUE(dummy.started) << dummy.error;
  const fs::path certs = dummy.dir / "certs";
  httplib::SSLServer redirector((certs / "server.pem").c_str(), (certs / "server.key").c_str());
  ASSERT_TRUE(redirector.is_valid());
  redirector.set_keep_alive_max_count(1);
  const std::string plain = target.Url("version/get_version");
  redirector.Post(".*", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain, 307); });
  const int port = redirector.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { redirector.listen_after_bind(); });
  for (int i = 0; i < 6000 && !redirector.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  HttpSettings settings;
  settings.ExtraCaFile = dummy.server->CaFile().string();
  HttpTransport transport(settings);
  Fetched f = Post(transport, "https://127.0.0.1:" + std::to_string(port) + "/1.2.1/version/get_version", CommonForm());
  redirector.stop();
  serving.join();
  ASSERT_TRUE(f.done);
  EXPECT_FALSE(f.completion.Succeeded()) << "followed a redirect to " << plain;
  EXPECT_TRUE(target.server->Requests().empty()) << "the plain server received the request";
}

}  // namespace
}  // namespace arstage::testing
