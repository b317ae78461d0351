// The browser's HTTP transport in a real browser: the web build's check page
// (tests/platform/web/fetch, built into build/web/service-check) is served by the
// reference server over loopback HTTPS, beside the API it talks to, and opened in
// Debian's chromium headless; the page's console lines are its verdicts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Catalog.h"
#include "refserver/TestServer.h"
#include "server/ServerJson.h"

extern char** environ;

namespace arstage::testing {
namespace {

using refserver::Md5Hex;

const fs::path kPage = fs::path(ARSTAGE_SOURCE_DIR) / "build/web/service-check";

std::string FindChromium() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const fs::path p = fs::path(dir) / "chromium";
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// base64(SHA-256(SubjectPublicKeyInfo)) of the first certificate of a PEM file: what
// chromium's --ignore-certificate-errors-spki-list takes, so the browser trusts this one
// server's key and no other.
std::string SpkiHash(const fs::path& pem) {
  FILE* f = std::fopen(pem.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return {};
  unsigned char* der = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  std::string out;
  if (n > 0) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(der, size_t(n), digest, &length, EVP_sha256(), nullptr);
    unsigned char b64[128] = {};
    EVP_EncodeBlock(b64, digest, int(length));
    out = reinterpret_cast<char*>(b64);
  }
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

struct ItemFile {
  int id = 0;
  std::string type, format;
};

// The content links of the test content's items, by content code.
std::map<std::string, ItemFile> Links(TestServer& s, HttpTransport& transport) {
  std::map<std::string, ItemFile> out;
  Fetched f = Post(transport, s.Url("marker/get_marker_all"), CommonForm());
  EXPECT_TRUE(f.completion.Succeeded()) << f.completion.Error;
  auto list = ServerJson::Decode<JSONContent>(f.completion.Result);
  if (!list.ok()) {
    ADD_FAILURE() << list.error().message();
    return out;
  }
  auto take = [&](const auto& items) {
    if (!items) return;
    for (const auto& item : *items) {
      if (!item || !item->Content || !item->Content->Link) continue;
      const Link& link = *item->Content->Link;
      out[item->ContentCode.value_or("")] = {link.Id, link.Type.value_or(""), link.Format.value_or("")};
    }
  };
  for (const auto& client : *list.value()->ClientMarkers) {
    if (client->MarkerData && client->MarkerData->Markers)
      for (const auto& m : *client->MarkerData->Markers) {
        take(m->ContentData);
        take(m->InteractiveData);
      }
    if (client->QrData)
      for (const auto& q : *client->QrData) take(q->ContentData);
  }
  return out;
}

std::string Field(const ItemFile& l) { return std::to_string(l.id) + "," + l.type + "," + l.format; }

// Runs chromium on the address until a console line holds `until` (or the time is up);
// gives the console lines that hold `mark`.
std::vector<std::string> RunChromium(const std::string& chromium, const std::string& url, const std::string& spki,
                                     const fs::path& profile, const std::string& mark, const std::string& until,
                                     int seconds, const std::function<void()>& meanwhile) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group: its helpers end with it
  posix_spawnattr_setpgroup(&attr, 0);
  const std::string userData = "--user-data-dir=" + profile.string();
  const std::string trust = "--ignore-certificate-errors-spki-list=" + spki;
  // Popups allowed: a page opens a tab only shortly after a touch, which a headless run has
  // none of (the web view's new tab).
  std::vector<std::string> args = {chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
                                   "--no-first-run", "--disable-extensions", "--disable-popup-blocking",
                                   "--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--enable-logging=stderr",
                                   "--v=0", userData, trust, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, chromium.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipeFds[1]);
  std::vector<std::string> lines;
  if (rc != 0) {
    close(pipeFds[0]);
    ADD_FAILURE() << "cannot start " << chromium;
    return lines;
  }
  std::string buffer;
  bool finished = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!finished && std::chrono::steady_clock::now() < end) {
    if (meanwhile) meanwhile();
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
    if (n <= 0) break;  // the browser ended
    buffer.append(chunk, size_t(n));
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      if (std::getenv("ARSTAGE_BROWSER_LOG")) std::fprintf(stderr, "%s\n", line.c_str());
      const size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      // CONSOLE lines quote the message: keep it from the mark to the closing quote.
      std::string message = line.substr(at);
      const size_t quote = message.find('"');
      if (quote != std::string::npos) message.resize(quote);
      lines.push_back(message);
      if (message.find(until) != std::string::npos) finished = true;
    }
  }
  kill(-pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    usleep(100 * 1000);
  }
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(pipeFds[0]);
  return lines;
}

TEST(BrowserFetch, TheTransportKeepsItsRulesInChromium) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on this machine";
  ASSERT_TRUE(fs::exists(kPage / "fetch-check.wasm")) << "no check page in " << kPage << ": build it with make web";

  refserver::ServerOptions options;
  options.WebRoot = kPage;
  TestServer s("browser-fetch", /*tls=*/true, options);
  ASSERT_TRUE(s.started) << s.error;
  HttpTransport transport([&] {
    HttpSettings h;
    h.ExtraCaFile = s.server->CaFile().string();
    return h;
  }());
  auto links = Links(s, transport);
  ASSERT_TRUE(links.count("CQ") && links.count("CA") && links.count("CI")) << "the test content's items are missing";
  const std::string big = ReadFile(s.dir / "media/big.bin"), clip = ReadFile(s.dir / "media/clip.mp4");

  // The faults each case of the page meets (FetchCheck.cpp).
  ASSERT_TRUE(s.server->SetFault("file:media/big.bin", "slow:100000@1"));
  ASSERT_TRUE(s.server->SetFault("file:media/clip.mp4", "corrupt"));
  ASSERT_TRUE(s.server->SetFault("file:media/hello.txt", "stall:2"));
  ASSERT_TRUE(s.server->SetFault("notification/get_all", "error:503"));
  ASSERT_TRUE(s.server->SetFault("version/get_version", "redirect:307:https://127.0.0.1:9/elsewhere"));

  WebForm query;
  query.Add("key", kApiKey);
  query.Add("big", Field(links["CQ"]) + "," + Md5Hex(big) + "," + std::to_string(big.size()));
  query.Add("clip", Field(links["CA"]) + "," + Md5Hex(clip));
  query.Add("hello", Field(links["CI"]));
  const std::string url = s.server->BaseUrl() + "index.html?" + query.Encode();
  const std::string spki = SpkiHash(s.dir / "certs" / "server.pem");
  ASSERT_FALSE(spki.empty());

  // The page's push client subscribes to "web-check" and then listens: its first poll only
  // learns where to poll from, so a message sent before a poll with "after" is not its to
  // receive. The message goes once the page listens.
  bool pushed = false;
  auto sendPush = [&] {
    if (pushed) return;
    const auto topics = s.server->PushTopics();
    if (std::find(topics.begin(), topics.end(), "web-check") == topics.end()) return;
    bool listening = false;
    for (const auto& r : s.server->Requests())
      for (const auto& [k, v] : r.Fields) listening |= r.Path == "push/poll" && k == "after";
    if (!listening) return;
    refserver::PushNote note;
    note.Topic = "web-check";
    note.Notification = true;
    note.Title = "Hello from the server";
    note.Body = "over the long poll";
    s.server->SendPush(note);
    pushed = true;
  };
  const auto lines = RunChromium(chromium, url, spki, TempDir("browser-fetch-profile"), "fetch-check:",
                                 "fetch-check: done", 240, sendPush);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  std::printf("%s", all.c_str());  // the page's verdicts, for the log
  int passed = -1, failed = -1;
  for (const auto& l : lines)
    if (std::sscanf(l.c_str(), "fetch-check: done %d %d", &passed, &failed) == 2) break;
  ASSERT_GE(passed, 0) << "the page did not finish:\n" << all;
  EXPECT_EQ(failed, 0) << all;
  EXPECT_EQ(passed, 17) << all;
  // The redirect was answered once and not followed anywhere.
  EXPECT_EQ(s.server->CountRequests("version/get_version"), 1u);
}

}  // namespace
}  // namespace arstage::testing
