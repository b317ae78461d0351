/*
 * Sets up a fresh content directory for each test, starts a server on it and carries one form post
 * through to its completion. TestServer writes the content before it starts the server, and its
 * Url gives the address that Post sends a form to. Post drives the transport itself, so a test
 * reads as plain sequential code. Nothing here fails a test: a start or fetch that went wrong is
 * only recorded in the returned fields, which the caller has to check.
 */
#pragma once
// Helpers for tests that talk to the in-process reference server on loopback.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ContentServer.h"
#include "engine/services/WebClientExtension.h"

namespace arstage::testing {

namespace fs = std::filesystem;

// A key of the form the server accepts (60 characters of bcrypt text).
inline const std::string kApiKey = "$2a$10$0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

// The process id keeps test programs running side by side apart, and the counter does the same for
// calls within one process. Process ids come round again, so leftovers under the same name are
// removed first. Nothing here deletes the directory afterwards.
inline fs::path TempDir(const std::string& name) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::path(ARSTAGE_BINARY_DIR) / "test-tmp" /
                 (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The parent directories come first because an ofstream does not create them. Binary mode keeps
// line ends and zero bytes as given.
inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standard fixes the mt19937 sequence, so the same size and seed give the same bytes
// everywhere. A test can therefore rebuild what it expects: RandomBytes(3000, 1) equals
// thumbs/a.png below.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen());
  return s;
}

// A small content directory: two clients, every kind of item, a campaign,
// notices, a preview-only item, and files of a few sizes.
inline fs::path MakeContent(const std::string& name) {
  fs::path dir = TempDir(name);
  WriteFile(dir / "sets/c1.set", "marker set of client 1");
  WriteFile(dir / "sets/c1-stamps.set", "stamp set of client 1");
  WriteFile(dir / "thumbs/a.png", RandomBytes(3000, 1));
  WriteFile(dir / "media/clip.mp4", RandomBytes(300000, 2));
  WriteFile(dir / "media/big.bin", RandomBytes(3 * 1024 * 1024, 3));
  WriteFile(dir / "media/hello.txt", "hello\n");
  // Paths in the manifest are relative to the content directory and must match the files written
  // above.
  WriteFile(dir / "manifest.json", R"({
  "Version": {"VersionAndroid": "1.4.2", "VersionIos": "1.4.0"},
  "Clients": [
    {"ClientId": 1, "MarkerSet": "sets/c1.set",
     "Markers": [
       {"Code": "MA", "target_name": "img_ma", "Name": "A", "Thumbnail": "thumbs/a.png",
        "ContentData": [{"ContentCode": "CA", "Type": "video", "Content": "media/clip.mp4"}],
        "InteractiveData": [{"ContentCode": "CI", "Type": "text", "Content": "media/hello.txt"}]},
       {"Code": "MB", "Name": "B", "ContentData": [{"ContentCode": "CB", "Type": "url", "Url": "https://example.org/"}]},
       {"Code": "PV", "Name": "preview only", "PreviewOnly": true,
        "ContentData": [{"ContentCode": "CPV", "Type": "text", "Content": "media/hello.txt"}]}],
     "QrData": [{"Code": "Q1", "ContentData": [{"ContentCode": "CQ", "Type": "video", "Content": "media/big.bin"}]}],
     "StampSet": "sets/c1-stamps.set",
     "Campaign": [{"Code": "CAMP", "Name": "Rally", "Thumbnail": "thumbs/a.png", "Info": {},
       "Stamps": {"MarkerData": [{"Code": "S1", "target_name": "img_s1"}, {"Code": "S2"}], "QrData": [{"Code": "S3"}]},
       "RewardData": {"Name": "Reward", "ContentData": [{"ContentCode": "CR", "Type": "image", "Content": "thumbs/a.png"}]}}]},
    {"ClientId": 2,
     "MarkerlessData": [
       {"Code": "L1", "Thumbnail": "thumbs/a.png", "ContentData": [{"ContentCode": "CL1", "Type": "model", "Content": "media/clip.mp4"}]},
       {"Code": "L2", "ContentData": [{"ContentCode": "CL2", "Type": "audio", "Content": "media/hello.txt"}]},
       {"Code": "LPV", "PreviewOnly": true, "ContentData": [{"ContentCode": "CLPV", "Type": "audio", "Content": "media/hello.txt"}]}]}
  ],
  "Notices": [{"Code": "N1", "Title": "T", "Message": "a &amp; b", "Status": 1}]
})");
  return dir;
}

struct TestServer {
  fs::path dir;
  std::unique_ptr<refserver::ContentServer> server;
  std::string error;

  // The options are a private copy in which the content directory, the TLS switch and the
  // certificate directory are overwritten. A caller turns TLS on through the argument, as
  // options.Tls has no effect.
  explicit TestServer(const std::string& name, bool tls = false, refserver::ServerOptions options = {}) {
    dir = MakeContent(name);
    options.ContentDir = dir;
    options.Tls = tls;
    options.CertDir = dir / "certs";
    server = std::make_unique<refserver::ContentServer>(options);
    started = server->Start(&error);
  }
  // The initializer runs before the constructor body, so it does not undo the result of Start.
  bool started = false;
  std::string Url(const std::string& path) const { return server->ApiRoot() + path; }
};

inline WebForm CommonForm() {
  WebForm form;
  form.Add("api_key", kApiKey);
  form.Add("platform", "android");
  return form;
}

// Started without done means the time ran out; not started means startError is the place to look.
struct Fetched {
  bool started = false;
  bool done = false;
  int completions = 0;
  std::string startError;
  WebCompletion completion;
  std::vector<WebProgress> download;
  std::vector<WebProgress> upload;
};

// Posts and polls until the completion arrived (bounded by timeoutMs).
inline Fetched Post(HttpTransport& transport, const std::string& url, const WebForm& form,
                    const std::string& toFile = "", int timeoutMs = 20000) {
  // Declared before the client, so it outlives the client whose callbacks write into it by
  // reference.
  Fetched f;
  WebClientExtension client(transport);
  client.DownloadProgressChanged = [&](const WebProgress& p) { f.download.push_back(p); };
  client.UploadProgressChanged = [&](const WebProgress& p) { f.upload.push_back(p); };
  client.UploadValuesCompleted = [&](const WebCompletion& c) {
    f.completion = c;
    f.done = true;
    ++f.completions;
  };
  f.started = toFile.empty() ? client.UploadValuesAsync(url, form, &f.startError)
                             : client.UploadValuesToFileAsync(url, form, toFile, &f.startError);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A post that did not start skips the loop and returns at once. The deadline is checked only
  // between rounds, so a call can run slightly past timeoutMs.
  while (f.started && !f.done && std::chrono::steady_clock::now() < until) {
    transport.Wait(20);
    transport.Poll();
  }
  return f;
}

// Created on the first call and then shared by every caller in the process, so its settings cannot
// vary from test to test.
inline HttpTransport& LoopbackTransport() {
  static HttpTransport transport([] {
    HttpSettings s;
    s.AllowPlainHttpLoopback = true;
    return s;
  }());
  return transport;
}

}  // namespace arstage::testing
