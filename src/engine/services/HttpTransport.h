#pragma once
// The engine side of every HTTP transfer: one curl multi handle driven by a thread of
// its own ("arstage-http"), which receives every reply with a large buffer and writes
// file replies straight to their temporary file, so a transfer's speed does not depend
// on the frame rate. Poll() is called once per frame on the main thread; it never
// blocks, and it is the only place where the progress and completion callbacks of
// WebClientExtension run. Apart from that thread, create, poll and use it on one thread.
#include <cstdint>
#include <memory>
#include <string>

namespace arstage {

struct HttpSettings {
  // A PEM file of certificate authorities trusted in addition to the system's
  // (for example the reference server's own CA). Empty: the system's only.
  std::string ExtraCaFile;
  // Plain http:// is refused unless this is set, and even then only towards a
  // loopback host (localhost, 127.0.0.0/8, ::1). No request follows a redirect.
  bool AllowPlainHttpLoopback = false;
  long ConnectTimeoutSeconds = 30;  // 0: libcurl's default
  // Replies kept in memory larger than this fail with MessageLengthLimitExceeded.
  int64_t MaxResponseBytes = int64_t(1) << 30;
  // Replies written to a file larger than this fail the same way (the partial file goes).
  int64_t MaxDownloadBytes = int64_t(4) << 30;
  // A transfer that moves fewer than LowSpeedBytesPerSecond for LowSpeedSeconds in a row
  // is aborted as timed out. 0 seconds: no such rule.
  long LowSpeedBytesPerSecond = 256;
  long LowSpeedSeconds = 0;
  // libcurl's receive buffer per transfer (its default is 16 KiB).
  long ReceiveBufferBytes = 512 * 1024;
  std::string UserAgent = "ARStagePlayer";
};

class HttpTransport {
 public:
  explicit HttpTransport(HttpSettings settings = {});
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // The app's transport, created on first use.
  static HttpTransport& Default();

  // Applies to transfers started afterwards.
  void SetSettings(HttpSettings settings);
  const HttpSettings& Settings() const;

  // Advances every transfer and delivers their events. Never blocks.
  void Poll();
  // Blocks up to timeoutMs until a transfer made progress or finished (tools and
  // tests only; the app just polls every frame).
  void Wait(int timeoutMs);
  // Transfers started and not yet delivered.
  size_t ActiveCount() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage
