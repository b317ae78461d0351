/*
 * Runs the reference server over HTTP or HTTPS on a thread of its own and hands the requests to
 * Impl, which holds the state. Start checks the options, loads the content, starts the push part,
 * sets up the routes and binds the port before the listening thread begins; Stop ends them again.
 * Requests are handled on pool threads, so the accessors for the stamp and the records take mu and
 * return copies. Routes are tried in the order of registration, so the web files come last.
 */
#include "ContentServer.h"

#include "ContentServerImpl.h"
#include "WebFiles.h"

namespace arstage::refserver {

// Checks the shape by hand first because strptime is looser, for example about single digits. In
// the template '0' stands for any digit, while index 4 has to be '-' and index 10 a space.
bool IsServerTime(const std::string& text) {
  if (text.size() != 19) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != want) return false;
  }
  std::tm tm{};
  if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return false;
  // strptime takes 31 February; a round trip through the calendar does not.
  std::tm copy = tm;
  copy.tm_isdst = -1;
  if (timegm(&copy) == -1) return false;
  // In a leap year, 31 February has become 2 March in copy, so tm_mday is 2 against 31 and the
  // text is refused.
  return copy.tm_mday == tm.tm_mday && copy.tm_mon == tm.tm_mon && copy.tm_year == tm.tm_year;
}

ContentServer::ContentServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  if (impl_->opt.CertDir.empty()) impl_->opt.CertDir = impl_->opt.ContentDir / ".arstage-server" / "certs";
}

// A std::thread destroyed while joinable ends the process, so the listener is joined here if the
// caller has not called Stop.
ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Start(std::string* error) {
  Impl& d = *impl_;
  if (d.opt.Port < 0 || d.opt.Port > 65535) {
    if (error) *error = "port " + std::to_string(d.opt.Port) + " is outside 0-65535";
    return false;
  }
  if (!d.opt.FixedServerTime.empty() && !IsServerTime(d.opt.FixedServerTime)) {
    if (error) *error = "server time \"" + d.opt.FixedServerTime + "\" is not \"yyyy-MM-dd HH:mm:ss\"";
    return false;
  }
  if (d.http) {
    if (error) *error = "already started";
    return false;
  }
  // Loaded before the port is bound, so content that cannot be loaded fails the start instead of
  // meeting the first request.
  if (!d.Reload(error)) return false;
  d.push.Start();
  if (d.opt.Tls) {
    if (!EnsureCertificates(d.opt.CertDir, d.certs, error, d.opt.Certificate, d.opt.CertNames)) return false;
    const std::string chain = d.certs.ChainFile.string(), key = d.certs.KeyFile.string();
    // The callback loads the chain, leaf first, then the key, and checks that they belong
    // together. A false return leaves the server invalid, which is tested below.
    auto server = std::make_unique<httplib::SSLServer>([chain, key](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      return SSL_CTX_use_certificate_chain_file(&ctx, chain.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
             SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!server->is_valid()) {
      if (error) *error = "cannot load the certificate from " + d.opt.CertDir.string();
      return false;
    }
    d.http = std::move(server);
  } else {
    d.http = std::make_unique<httplib::Server>();
  }
  httplib::Server& http = *d.http;
  http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The 413 text below names this limit, so the two change together.
  http.set_payload_max_length(4 * 1024 * 1024);
  // One request per connection: an idle keep-alive connection would hold Stop()
  // for the whole keep-alive timeout.
  http.set_keep_alive_max_count(1);
  http.set_read_timeout(10);
  for (const char* endpoint : kEndpoints) {
    std::string path = endpoint;
    // The dots are escaped because the library takes the pattern as a regular expression.
    // ApiRoot() uses kApiVersion while the version here is written out, so a new version has to
    // change both.
    std::string pattern = "/1\\.2\\.1/" + path;
    // The body is read here rather than by the library, whose own form parsing
    // refuses form bodies above 8 KiB (analytics batches are larger).
    http.Post(pattern,
              [this, path](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                try {
                  std::string body;
                  reader([&body](const char* data, size_t length) {
                    body.append(data, length);
                    return true;
                  });
                  impl_->Handle(path, body, res);
                } catch (const std::exception& e) {
                  res.status = 500;
                  res.set_content(ErrorJson(std::string("server failure: ") + e.what()), kJsonType);
                }
              });
    // Without this route a GET for an endpoint would fall through to the web files, or to a 404
    // when there are none.
    http.Get(pattern, [](const httplib::Request&, httplib::Response& res) {
      res.status = 405;
      res.set_content(ErrorJson("use POST"), kJsonType);
    });
  }
  // Statuses the library answers by itself (no route, body too large) get the same
  // JSON error body as the endpoints' own errors.
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty() || res.has_header("Content-Type")) return;  // an endpoint answered
    const char* message = res.status == 404   ? "unknown endpoint"
                          : res.status == 413 ? "the body is above 4 MiB"
                                              : "bad request";
    res.set_content(ErrorJson(message), kJsonType);
  });
  // With no token the control routes are not registered at all, rather than answering with a
  // refusal.
  if (!d.opt.ControlToken.empty()) {
    for (const char* what : {"fault", "clear", "reload", "push"})
      http.Post(std::string("/control/") + what,
                [this, what = std::string(what)](const httplib::Request& q, httplib::Response& s) {
                  impl_->Control(q, s, what);
                });
    http.Get("/control/state",
             [this](const httplib::Request& q, httplib::Response& s) { impl_->Control(q, s, "state"); });
  }
  // Last: every GET no endpoint took.
  if (!d.opt.WebRoot.empty()) {
    // The first group is the path without its leading slash: /js/app.js gives js/app.js.
    http.Get("/(.*)", [root = d.opt.WebRoot](const httplib::Request& q, httplib::Response& s) {
      ServeWebFile(root, q.matches[1].str(), q, s);
    });
  }
  // Address reuse only: with the library's default SO_REUSEPORT a second server on a busy
  // port would bind too and silently share its connections with the first.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&yes), sizeof yes);
  });
  // The return values below tell only that a bind failed, so the cause is read from errno;
  // clearing it keeps an older error from passing for a busy port.
  errno = 0;
  if (d.opt.Port == 0) {
    // Port 0 lets the system choose a free port; d.port then holds the real one, or -1 on failure
    // as in the other branch.
    d.port = http.bind_to_any_port(d.opt.Host);
  } else {
    d.port = http.bind_to_port(d.opt.Host, d.opt.Port) ? d.opt.Port : -1;
  }
  if (d.port <= 0) {
    const bool busy = errno == EADDRINUSE;
    if (error)
      *error = busy ? "port " + std::to_string(d.opt.Port) + " is already in use on " + d.opt.Host
                    : "cannot listen on " + d.opt.Host + ":" + std::to_string(d.opt.Port);
    d.http.reset();
    return false;
  }
  // The bind was done on the caller's thread, so Start itself can report a busy port; only the
  // blocking accept loop runs here. The wait below lasts about 5 seconds at most, 500 rounds of 10
  // ms.
  d.thread = std::thread([&http] { http.listen_after_bind(); });
  for (int i = 0; i < 500 && !http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!http.is_running()) {
    if (error) *error = "the server did not start";
    Stop();
    return false;
  }
  return true;
}

// A second call finds http empty and returns, so an explicit Stop followed by the destructor
// works.
void ContentServer::Stop() {
  Impl& d = *impl_;
  if (!d.http) return;
  {
    // Changing the flag under the mutex means a waiter cannot test it, miss the notification and
    // then go to sleep.
    std::lock_guard<std::mutex> lock(d.stopMu);
    d.stopping = true;
  }
  d.stopCv.notify_all();
  d.push.Stop();
  d.http->stop();
  if (d.thread.joinable()) d.thread.join();
  // Only after the join, because the thread's lambda holds a reference to this server.
  d.http.reset();
}

bool ContentServer::IsRunning() const { return impl_->http && impl_->http->is_running(); }
int ContentServer::Port() const { return impl_->port; }
// Uses the bound port, not the requested one, so the address is also right when opt.Port is 0.
std::string ContentServer::BaseUrl() const {
  return std::string(impl_->opt.Tls ? "https://" : "http://") + impl_->opt.Host + ":" + std::to_string(impl_->port) +
         "/";
}
std::string ContentServer::ApiRoot() const { return BaseUrl() + kApiVersion; }
fs::path ContentServer::CaFile() const { return impl_->opt.Tls ? impl_->certs.CaFile : fs::path(); }
bool ContentServer::Reload(std::string* error) { return impl_->Reload(error); }
std::string ContentServer::CurrentStamp() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->stamp;
}
bool ContentServer::SetFault(const std::string& target, const std::string& spec, std::string* error) {
  return impl_->SetFault(target, spec, error);
}
int64_t ContentServer::SendPush(const PushNote& note, int* devices) { return impl_->push.Send(note, devices); }
std::vector<std::string> ContentServer::PushTopics() const { return impl_->push.Topics(); }
void ContentServer::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faults.Clear();
}
std::vector<RequestRecord> ContentServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}
size_t ContentServer::CountRequests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return size_t(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                              [&](const RequestRecord& r) { return r.Path == path; }));
}
std::vector<std::string> ContentServer::Alerts() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->alerts;
}
std::vector<std::string> ContentServer::AnalyticsEvents() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->analytics;
}
// The three lists are emptied under one lock, by swapping because clear() would keep their
// capacity. Faults that have been set stay.
void ContentServer::ClearRecords() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Their memory goes back too: a test in the same process may be measuring its own.
  std::vector<RequestRecord>().swap(impl_->requests);
  std::vector<std::string>().swap(impl_->alerts);
  std::vector<std::string>().swap(impl_->analytics);
}

}  // namespace arstage::refserver
