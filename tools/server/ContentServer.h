#pragma once
// The reference content server: serves a content directory over the player's
// protocol (docs/protocol.md), over HTTPS with its own certificate or plain HTTP
// for loopback tests, with faults on demand. Tests run it in-process:
//
//   refserver::ServerOptions o;  o.ContentDir = dir;  o.Tls = false;
//   refserver::ContentServer server(o);
//   std::string error;  ASSERT_TRUE(server.Start(&error)) << error;
//   ... server.ApiRoot() ...   server.SetFault("content/get_content", "error:503");
//   server.Stop();
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Certificates.h"
#include "PushHub.h"

namespace arstage::refserver {

struct ServerOptions {
  std::filesystem::path ContentDir;  // holds manifest.json
  std::string Host = "127.0.0.1";
  int Port = 0;  // 0: any free port
  bool Tls = true;
  std::filesystem::path CertDir;  // where the CA and leaf live; default: ContentDir/.arstage-server/certs
  // Names the certificate is for beside localhost, 127.0.0.1 and ::1 (a phone on the local
  // network reaches the server by the machine's address).
  std::vector<std::string> CertNames;
  // The accepted API key. Empty: any text of the key's form (60 characters of
  // bcrypt text, "$2a$10$..." and so on) is accepted.
  std::string ApiKey;
  // Enables the /control/ endpoints for requests that carry this token in the
  // header X-Control-Token. Empty: no control endpoints.
  std::string ControlToken;
  // Fixed "yyyy-MM-dd HH:mm:ss" for every server time in replies; empty: the clock.
  std::string FixedServerTime;
  bool Quiet = true;  // no request log on stderr
  // The web player's files, served at the root ("/" is its index.html) beside the API,
  // cross-origin isolated (docs/web.md). Empty: no files.
  std::filesystem::path WebRoot;
  // A broken TLS identity, for tests of the clients' certificate checks.
  CertificateFault Certificate = CertificateFault::Valid;
};

// One request as the server received it.
struct RequestRecord {
  std::string Path;                                         // below the API root, e.g. "marker/get_marker_all"
  std::vector<std::pair<std::string, std::string>> Fields;  // form fields in order
  int Status = 0;
};

// Sends a push message through a running server's POST /control/push (what
// `arstage-server --send-push` does). caFile: the CA to trust for https (empty: the
// system's). False with *error; *reply receives the server's answer.
bool PostPush(const std::string& baseUrl, const std::string& controlToken, const PushNote& note,
              const std::string& caFile, std::string* reply, std::string* error);

// True for a real calendar time written "yyyy-MM-dd HH:mm:ss".
bool IsServerTime(const std::string& text);

class ContentServer {
 public:
  explicit ContentServer(ServerOptions options);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Loads the content directory, binds and starts serving on a thread of its own.
  bool Start(std::string* error);
  void Stop();  // ends stalled replies too; idempotent
  bool IsRunning() const;

  int Port() const;
  std::string BaseUrl() const;           // "https://127.0.0.1:PORT/"
  std::string ApiRoot() const;           // BaseUrl() + "1.2.1/"
  std::filesystem::path CaFile() const;  // empty without TLS

  // Re-reads the content directory; the update stamp moves on when anything changed.
  bool Reload(std::string* error);
  std::string CurrentStamp() const;

  // Faults. target: an endpoint path ("content/get_content", "marker/get_marker_all"),
  // or a file: "file:TYPE/FORMAT/ID" or "file:RELATIVE/PATH". spec:
  //   stall:N        send N bytes of the reply, then nothing more (until Stop)
  //   slow:BPS       send at about BPS bytes per second
  //   delay:MS       wait MS milliseconds before answering
  //   error:STATUS   answer with that HTTP status
  //   truncate:N     announce the full length, send N bytes, close the connection
  //   malformed      (JSON endpoints) send broken JSON with status 200
  //   corrupt        (files) serve bytes that no longer match the list's checksum
  //   changed        (files) the file changes now: new bytes, lists show the new
  //                  checksum and size under a new update stamp
  // A "@N" suffix (e.g. "stall:0@2") applies the fault to the next N requests only.
  bool SetFault(const std::string& target, const std::string& spec, std::string* error = nullptr);
  void ClearFaults();

  // Push messages: queued for the devices subscribed to the note's topic (every device
  // when it has none); returns the message id.
  int64_t SendPush(const PushNote& note, int* devices = nullptr);
  std::vector<std::string> PushTopics() const;

  // What was received, for tests.
  std::vector<RequestRecord> Requests() const;
  size_t CountRequests(const std::string& path) const;
  std::vector<std::string> Alerts() const;           // monitor reports
  std::vector<std::string> AnalyticsEvents() const;  // every accepted event, as JSON text
  void ClearRecords();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage::refserver
