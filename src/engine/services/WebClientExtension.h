#pragma once
// One asynchronous form POST, the app's web client. Each request creates its own
// instance. The reply is kept in memory or streamed to a file; progress and the
// single completion are delivered from HttpTransport::Poll() on the main thread.
//
// TLS is always validated (see HttpSettings for an extra trusted CA); a wrong or
// self-signed certificate fails with TrustFailure. An HTTP error status fails with
// ProtocolError and a message whose first number is the status, e.g.
// "The remote server returned an error: (404) Not Found.". A redirect is never
// followed: it fails the same way, its message naming where it pointed.
//
// The client may be destroyed at any time, also inside its own callbacks; a
// destroyed or disposed client delivers nothing more.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/services/HttpTransport.h"
#include "engine/services/WebExceptionStatus.h"
#include "engine/services/WebForm.h"

namespace arstage {

struct WebProgress {
  int64_t BytesSent = 0;
  int64_t TotalBytesToSend = -1;  // -1: not known
  int64_t BytesReceived = 0;
  int64_t TotalBytesToReceive = -1;  // -1: not known (no Content-Length)
};

struct WebCompletion {
  bool Cancelled = false;  // CancelAsync() was called; nothing else is meaningful
  WebExceptionStatus Status = WebExceptionStatus::Success;
  std::string Error;     // description of the failure when Status is not Success
  long StatusCode = 0;   // HTTP status of the reply, 0 when none arrived
  std::string Result;    // reply bytes in memory mode; the start of an error reply's body
  std::string FilePath;  // file mode, on success: the file written
  bool Succeeded() const { return !Cancelled && Status == WebExceptionStatus::Success; }
};

class WebClientExtension {
 public:
  explicit WebClientExtension(HttpTransport& transport = HttpTransport::Default());
  ~WebClientExtension();
  WebClientExtension(const WebClientExtension&) = delete;
  WebClientExtension& operator=(const WebClientExtension&) = delete;

  // What a file reply must be, when known; set it before starting. A success reply
  // longer than Bytes (or announcing more) fails as it arrives with
  // MessageLengthLimitExceeded; one of another size or MD5 fails with ReceiveFailure.
  // Either way nothing is renamed over the file.
  struct ExpectedFile {
    int64_t Bytes = -1;  // -1: not known (the transport's cap applies)
    std::string Md5;     // 32 hexadecimal characters, any case; empty: not checked
  };
  ExpectedFile Expected;

  // Event handlers; set them before starting. Each may be empty.
  std::function<void(const WebProgress&)> UploadProgressChanged;
  std::function<void(const WebProgress&)> DownloadProgressChanged;
  std::function<void(const WebCompletion&)> UploadValuesCompleted;

  // Starts the POST of the form values to uri, reply kept in memory. Returns false
  // with a message, and delivers nothing, when it cannot start (malformed or
  // refused address, a transfer already running, disposed client).
  bool UploadValuesAsync(const std::string& uri, const WebForm& values, std::string* error = nullptr);
  // Same, the reply written to path: into a temporary file beside it, renamed over
  // path only when the whole reply arrived with a success status.
  bool UploadValuesToFileAsync(const std::string& uri, const WebForm& values, const std::string& path,
                               std::string* error = nullptr);

  // Stops the transfer; the completion arrives at the next Poll with Cancelled set.
  void CancelAsync();
  // Stops the transfer and drops every further callback.
  void Dispose();
  bool IsBusy() const;

  struct Transfer;

 private:
  friend class HttpTransport;
  bool Start(const std::string& uri, const WebForm& values, const std::string* path, std::string* error);

  HttpTransport& transport_;
  std::shared_ptr<Transfer> transfer_;
  bool disposed_ = false;
};

}  // namespace arstage
