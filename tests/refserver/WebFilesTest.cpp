// The web player's files served beside the API, over real loopback HTTP.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>

#include "refserver/TestServer.h"

namespace arstage::testing {
namespace {

// Builds a small web folder on disk, starts a server with that folder as its web root, and checks
// what real HTTP clients get back. Each test makes its own fixture under its own name, asserts
// that the server started, and only then asks for a client, because the client needs the server's
// port. Expected bodies are read back from the same folder, so bytes are compared with the files
// themselves. The tests cover types and isolation headers, the choice of gzip copies, paths that
// must give 404, and API routes next to the page.
struct WebServer {
  fs::path web;
  std::unique_ptr<TestServer> server;

  // The name also goes into the secret file's name, so a test that asks for that file must spell
  // out the same name in its paths.
  explicit WebServer(const std::string& name) {
    web = TempDir(name + "-web");
    WriteFile(web / "index.html", "<!doctype html><title>player</title>\n");
    WriteFile(web / "player.js", std::string(20000, 'j') + "\n");
    WriteFile(web / "player.wasm", RandomBytes(50000, 7));
    WriteFile(web / "fonts/readme.txt", "no index here\n");
    // Compressed copies as the web build makes them.
    EXPECT_EQ(std::system(("gzip -k -9 '" + (web / "player.js").string() + "' '" +
                           (web / "player.wasm").string() + "'").c_str()),
              0);
    // Outside the folder: must never be served, however it is asked for.
    WriteFile(web.parent_path() / (name + "-secret.txt"), "secret\n");
    // The link itself lies inside the folder and only its target is outside, so a check of the
    // request path alone would let it through.
    fs::create_symlink(web.parent_path() / (name + "-secret.txt"), web / "link-out.txt");
    refserver::ServerOptions options;
    options.WebRoot = web;
    server = std::make_unique<TestServer>(name, false, options);
  }
  httplib::Client Client(bool decompress) const {
    httplib::Client c("127.0.0.1", server->server->Port());
    // With false the body stays as it was sent, which lets a test compare it with the .gz file;
    // with true httplib unpacks it first.
    c.set_decompress(decompress);
    return c;
  }
};

void ExpectIsolated(const httplib::Result& r, const std::string& what) {
  // A fatal assert leaves only this helper, not the calling test, so callers assert the result
  // again before they dereference it.
  ASSERT_TRUE(r) << what;
  EXPECT_EQ(r->get_header_value("Cross-Origin-Opener-Policy"), "same-origin") << what;
  EXPECT_EQ(r->get_header_value("Cross-Origin-Embedder-Policy"), "require-corp") << what;
  EXPECT_EQ(r->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << what;
}

TEST(RefServerWeb, ServesThePageCrossOriginIsolatedWithItsTypes) {
  WebServer s("web-types");
  ASSERT_TRUE(s.server->started) << s.server->error;
  auto client = s.Client(true);
  struct Case {
    std::string path, type;
    fs::path file;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "index.html"},
      {"/index.html", "text/html; charset=utf-8", "index.html"},
      {"/player.js", "text/javascript; charset=utf-8", "player.js"},
      {"/player.wasm", "application/wasm", "player.wasm"},
      {"/fonts/readme.txt", "application/octet-stream", "fonts/readme.txt"},
  };
  for (const auto& c : cases) {
    auto r = client.Get(c.path);
    ExpectIsolated(r, c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both bodies, up to 50000 bytes
    // each; the size is enough of a hint.
    EXPECT_TRUE(r->body == ReadFile(s.web / c.file)) << c.path << ": other bytes, " << r->body.size();
  }
}

TEST(RefServerWeb, SendsTheCompressedCopyOnlyToClientsThatAcceptGzip) {
  WebServer s("web-gzip");
  ASSERT_TRUE(s.server->started) << s.server->error;
  auto raw = s.Client(false);
  struct Case {
    std::string acceptEncoding;
    bool compressed;
  };
  // "gzip;q=0" names gzip but refuses it, and "x-gzip2" merely contains the word, so searching the
  // header for "gzip" would get both wrong.
  const Case cases[] = {
      {"gzip", true},           {"br, gzip, deflate", true}, {"gzip;q=0.5", true}, {"", false},
      {"deflate", false},       {"gzip;q=0", false},         {"x-gzip2", false},
  };
  for (const char* file : {"player.js", "player.wasm"}) {
    for (const auto& c : cases) {
      httplib::Headers headers;
      // The empty case sends no Accept-Encoding header at all, rather than a blank one.
      if (!c.acceptEncoding.empty()) headers.emplace("Accept-Encoding", c.acceptEncoding);
      auto r = raw.Get(std::string("/") + file, headers);
      const std::string what = std::string(file) + " with \"" + c.acceptEncoding + "\"";
      ASSERT_TRUE(r) << what;
      ASSERT_EQ(r->status, 200) << what;
      // Exactly the stored bytes: the copy is not compressed a second time.
      if (c.compressed) {
        EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip") << what;
        EXPECT_TRUE(r->body == ReadFile(s.web / (std::string(file) + ".gz"))) << what << ": other bytes";
      } else {
        EXPECT_FALSE(r->has_header("Content-Encoding")) << what;
        EXPECT_TRUE(r->body == ReadFile(s.web / file)) << what << ": other bytes";
      }
    }
  }
  // A browser-like client gets the original back.
  auto r = s.Client(true).Get("/player.wasm", httplib::Headers{{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->body == ReadFile(s.web / "player.wasm"));
}

TEST(RefServerWeb, NothingOutsideTheFolderAndNoFolderListings) {
  WebServer s("web-outside");
  ASSERT_TRUE(s.server->started) << s.server->error;
  auto client = s.Client(true);
  // Plain and percent-encoded parent steps, the link, folders with and without a slash, names that
  // don't exist and an encoded NUL must all end the same way.
  for (const char* path : {"/../web-outside-secret.txt", "/%2e%2e/web-outside-secret.txt",
                           "/fonts/../../web-outside-secret.txt", "/fonts/%2E%2E/%2E%2E/web-outside-secret.txt",
                           "/link-out.txt", "/fonts/", "/fonts", "/missing.js", "/.", "/%00index.html",
                           "/manifest.json"}) {
    auto r = client.Get(path);
    // Error answers must carry the isolation headers too.
    ExpectIsolated(r, path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    // Several of these paths contain the word themselves, so a 404 body that echoes the path fails
    // here as well.
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << path;
  }
}

TEST(RefServerWeb, TheApiAnswersBesideThePage) {
  WebServer s("web-api");
  ASSERT_TRUE(s.server->started) << s.server->error;
  EXPECT_EQ(Post(LoopbackTransport(), s.server->Url("version/get_version"), CommonForm()).completion.StatusCode, 200);
  auto client = s.Client(true);
  auto get = client.Get("/1.2.1/version/get_version");
  ASSERT_TRUE(get);
  // 405 rather than 404 shows that the API route took the request and refused the method, instead
  // of the path being looked up as a file.
  EXPECT_EQ(get->status, 405);
  // Without a web folder the root is not served.
  TestServer plain("web-none");
  ASSERT_TRUE(plain.started) << plain.error;
  httplib::Client none("127.0.0.1", plain.server->Port());
  auto root = none.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 404);
  // The isolation headers come with the web folder; a server without one leaves its answers free
  // of them.
  EXPECT_FALSE(root->has_header("Cross-Origin-Embedder-Policy"));
}

}  // namespace
}  // namespace arstage::testing
