// arstage-server: the reference content server on a content directory.
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "ContentServer.h"
#include "app/Version.h"

// Runs in one of two modes. With --send-push it acts as a client: it builds one note from the push
// options, posts it and exits. Otherwise it starts the server, sets the faults, prints where it
// listens and sleeps until SIGINT or SIGTERM. Failures after option parsing return 1 with a line
// on stderr.
int main(int argc, char** argv) {
  using namespace arstage::refserver;
  CLI::App app{"ARStage reference content server"};
  app.set_version_flag("--version", arstage::VersionLine("arstage-server"), "print the version and exit");
  app.allow_extras(false);
  ServerOptions options;
  std::string contentDir, certDir, webRoot;
  std::vector<std::string> faults;
  bool plainHttp = false, verbose = false;
  std::string sendPush, caFile;
  PushNote note;
  std::vector<std::string> pushData;
  // Not marked as required, because a push works without it; serving checks for it by hand further
  // down.
  app.add_option("content_dir", contentDir, "content directory holding manifest.json (not with --send-push)");
  app.add_option("--host", options.Host, "address to listen on (default 127.0.0.1)");
  app.add_option("--port", options.Port, "port; 0 picks a free one and prints it (default 0)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--http", plainHttp, "plain HTTP instead of HTTPS (loopback tests)");
  app.add_option("--cert-dir", certDir,
                 "where the CA and server certificate are kept (default CONTENT_DIR/.arstage-server/certs)");
  app.add_option("--cert-name", options.CertNames,
                 "a host name or IP address the certificate is also for (repeatable), e.g. this machine's address "
                 "on the local network")
      ->check(CLI::Validator(
          [](std::string& text) {
            // CLI11 reads an empty string from a validator as a pass and any other text as the
            // error to show.
            return IsCertificateName(text) ? std::string() : "not a host name or an IP address: " + text;
          },
          "NAME"));
  app.add_option("--api-key", options.ApiKey, "the only API key accepted (default: any key of the right form)");
  app.add_option("--control-token", options.ControlToken,
                 "enable /control/ endpoints for requests with this X-Control-Token");
  app.add_option("--server-time", options.FixedServerTime, "fixed server time \"yyyy-MM-dd HH:mm:ss\" in replies")
      ->check(CLI::Validator(
          [](std::string& text) {
            return IsServerTime(text) ? std::string() : "expected \"yyyy-MM-dd HH:mm:ss\", got \"" + text + "\"";
          },
          "TIME"));
  app.add_option("--fault", faults,
                 "TARGET=SPEC, e.g. content/get_content=error:503 or file:videos/a.mp4=stall:1024@2");
  app.add_option("--web-root", webRoot, "serve the web player's files from DIR at the server's root")
      ->check(CLI::ExistingDirectory)
      ->type_name("DIR");
  app.add_flag("-v,--verbose", verbose, "log every request on stderr");
  // Sending a push message through a running server instead of serving.
  app.add_option("--send-push", sendPush, "send a push message through the server running at BASE_URL, then exit")
      ->type_name("BASE_URL");
  app.add_option("--topic", note.Topic, "push: the topic (default: every registered device)");
  app.add_option("--title", note.Title, "push: the notification's title");
  app.add_option("--body", note.Body, "push: the notification's body");
  app.add_option("--from", note.From, "push: the sender (default /topics/TOPIC)");
  app.add_option("--link", note.Link, "push: a link the message carries");
  app.add_option("--data", pushData, "push: a data entry KEY=VALUE (repeatable)");
  app.add_option("--ca-file", caFile, "push: the CA to trust for https (default: CONTENT_DIR's ca.pem when given)");
  // The macro returns from main on a parse error and also after --help or --version, so nothing
  // below runs then.
  CLI11_PARSE(app, argc, argv);
  if (!sendPush.empty()) {
    if (options.ControlToken.empty()) {
      std::fprintf(stderr, "arstage-server: --send-push needs --control-token (the running server's)\n");
      return 1;
    }
    // Counts the options instead of testing their text, so a title given as an empty string still
    // makes a notification.
    note.Notification = app.count("--title") > 0 || app.count("--body") > 0;
    for (const auto& d : pushData) {
      // Splits at the first equals sign: a=b=c gives key a and value b=c, and k= gives an empty
      // value, but =v has no key and is refused.
      auto eq = d.find('=');
      if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "arstage-server: bad --data %s: expected KEY=VALUE\n", d.c_str());
        return 1;
      }
      note.Data.emplace_back(d.substr(0, eq), d.substr(eq + 1));
    }
    // An explicit --ca-file wins. Otherwise ca.pem is looked for in --cert-dir, or in the default
    // folder below the content directory, and caFile stays empty when the file is not there.
    // Without a content directory no search is made.
    if (caFile.empty() && !contentDir.empty()) {
      std::filesystem::path ca = (certDir.empty() ? std::filesystem::path(contentDir) / ".arstage-server" / "certs"
                                                  : std::filesystem::path(certDir)) /
                                 "ca.pem";
      if (std::filesystem::exists(ca)) caFile = ca.string();
    }
    std::string reply, error;
    if (!PostPush(sendPush, options.ControlToken, note, caFile, &reply, &error)) {
      std::fprintf(stderr, "arstage-server: push failed: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", reply.c_str());
    return 0;
  }
  if (contentDir.empty()) {
    std::fprintf(stderr, "arstage-server: content_dir is required\nRun with --help for more information.\n");
    return 1;
  }
  options.ContentDir = contentDir;
  options.CertDir = certDir;
  options.WebRoot = webRoot;
  options.Tls = !plainHttp;
  options.Quiet = !verbose;

  // Signals are taken by sigwait below, not by a handler on a random thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before the server starts its threads, since a new thread inherits the mask of the
  // one that creates it. A thread with these signals unblocked could receive one, and the default
  // action would end the process before Stop runs. sigwait also needs them blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ContentServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "arstage-server: %s\n", error.c_str());
    return 1;
  }
  // The faults are set before the address is printed, so a test that waits for that output finds
  // them in force from its first request.
  for (const auto& f : faults) {
    // The first equals sign ends the target, so a redirect URL with a query such as ?a=1 stays
    // whole in the spec.
    auto eq = f.find('=');
    if (eq == std::string::npos || !server.SetFault(f.substr(0, eq), f.substr(eq + 1), &error)) {
      std::fprintf(stderr, "arstage-server: bad --fault %s: %s\n", f.c_str(),
                   eq == std::string::npos ? "expected TARGET=SPEC" : error.c_str());
      // The server is already running at this point, so it is stopped before leaving.
      server.Stop();
      return 1;
    }
  }
  std::printf("arstage-server listening on %s\n", server.BaseUrl().c_str());
  std::printf("api root: %s\n", server.ApiRoot().c_str());
  if (!webRoot.empty()) std::printf("web player: %s\n", server.BaseUrl().c_str());
  std::printf("port: %d\n", server.Port());
  if (!server.CaFile().empty()) std::printf("ca file: %s\n", server.CaFile().c_str());
  // Output to a pipe is fully buffered. Without the flush, a script waiting for the port would see
  // nothing while main sleeps in sigwait.
  std::fflush(stdout);
  int sig = 0;
  // A signal that came during startup is still pending because it was blocked, so sigwait returns
  // with it at once.
  sigwait(&signals, &sig);
  std::printf("arstage-server stopping\n");
  std::fflush(stdout);
  server.Stop();
  return 0;
}
