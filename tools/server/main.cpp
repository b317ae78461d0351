// arstage-server: the reference content server on a content directory.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "app/Version.h"
#include "ContentServer.h"

int main(int argc, char** argv) {
  using namespace arstage::refserver;
  CLI::App app{"ARStage reference content server"};
  app.set_version_flag("--version", arstage::VersionLine("arstage-server"), "print the version and exit");
  app.allow_extras(false);
  ServerOptions options;
  std::string contentDir, certDir;
  std::vector<std::string> faults;
  bool plainHttp = false, verbose = false;
  app.add_option("content_dir", contentDir, "content directory holding manifest.json")->required();
  app.add_option("--host", options.Host, "address to listen on (default 127.0.0.1)");
  app.add_option("--port", options.Port, "port; 0 picks a free one and prints it (default 0)")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--http", plainHttp, "plain HTTP instead of HTTPS (loopback tests)");
  app.add_option("--cert-dir", certDir, "where the CA and server certificate are kept (default CONTENT_DIR/.arstage-server/certs)");
  app.add_option("--api-key", options.ApiKey, "the only API key accepted (default: any key of the right form)");
  app.add_option("--control-token", options.ControlToken, "enable /control/ endpoints for requests with this X-Control-Token");
  app.add_option("--server-time", options.FixedServerTime, "fixed server time \"yyyy-MM-dd HH:mm:ss\" in replies")
      ->check(CLI::Validator(
          [](std::string& text) {
            return IsServerTime(text) ? std::string() : "expected \"yyyy-MM-dd HH:mm:ss\", got \"" + text + "\"";
          },
          "TIME"));
  app.add_option("--fault", faults, "TARGET=SPEC, e.g. content/get_content=error:503 or file:videos/a.mp4=stall:1024@2");
  app.add_flag("-v,--verbose", verbose, "log every request on stderr");
  CLI11_PARSE(app, argc, argv);
  options.ContentDir = contentDir;
  options.CertDir = certDir;
  options.Tls = !plainHttp;
  options.Quiet = !verbose;

  // Signals are taken by sigwait below, not by a handler on a random thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ContentServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "arstage-server: %s\n", error.c_str());
    return 1;
  }
  for (const auto& f : faults) {
    auto eq = f.find('=');
    if (eq == std::string::npos || !server.SetFault(f.substr(0, eq), f.substr(eq + 1), &error)) {
      std::fprintf(stderr, "arstage-server: bad --fault %s: %s\n", f.c_str(), eq == std::string::npos ? "expected TARGET=SPEC" : error.c_str());
      server.Stop();
      return 1;
    }
  }
  std::printf("arstage-server listening on %s\n", server.BaseUrl().c_str());
  std::printf("api root: %s\n", server.ApiRoot().c_str());
  std::printf("port: %d\n", server.Port());
  if (!server.CaFile().empty()) std::printf("ca file: %s\n", server.CaFile().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  std::printf("arstage-server stopping\n");
  std::fflush(stdout);
  server.Stop();
  return 0;
}
