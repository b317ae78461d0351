#pragma once
// The query side of the content-server transport: a form post that starts with the
// common fields ("api_key", "platform"), whose reply text goes to a handler, with exactly
// one error callback on any failure. Also the two queries that need nothing more: the
// app version and the monitor report.
//
// Every failure of a query reaches its caller as SendFailure, the one category the
// protocol gives queries; its own kind (transport, status, decode...) is kept in the
// developer log line and in the message.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/services/WebExceptionStatus.h"
#include "engine/services/WebForm.h"

namespace arstage {

class HttpTransport;
class WebClientExtension;

using ResponseCallback = std::function<void(const std::string&)>;
using ErrorCallback = std::function<void(WebExceptionStatus, const std::string&)>;

class RequestTransport {
 public:
  // Turns a reply text into the caller's records; an error fails the query.
  using ReplyHandler = std::function<Status(const std::string& text)>;

  RequestTransport() = default;
  ~RequestTransport();
  RequestTransport(const RequestTransport&) = delete;
  RequestTransport& operator=(const RequestTransport&) = delete;

  // The HTTP transport every request of this run goes through, with the build settings'
  // trusted CA and loopback rule applied.
  static HttpTransport& Http();
  // "api_key" and "platform", in this order.
  static WebForm CommonFields();

  // What a query's completion does besides calling its handler.
  struct Options {
    // Writes the address and then the whole reply text to the developer log.
    bool logReply = true;
    // The developer-log line of a failure: a warning "Request failed (kind): uri: ..."
    // or, with this set, an error "<errorPrefix>message".
    std::optional<std::string> errorPrefix;
  };
  // Starts the post; false when it could not even start (error has then been called).
  bool Post(const std::string& uri, const WebForm& form, ReplyHandler handler, ErrorCallback error, Options options);
  bool Post(const std::string& uri, const WebForm& form, ReplyHandler handler, ErrorCallback error) {
    return Post(uri, form, std::move(handler), std::move(error), Options());
  }

  // SendRequest of the protocol: common fields, then "cms_last_update" when a date is given.
  void Send(const std::string& uri, ReplyHandler handler, ErrorCallback error,
            const std::optional<std::string>& strDate);

  // The version reply's VersionAndroid as numbers.
  void GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error);
  // "2.10.3" -> 2, 10, 3; a decode error for a missing text or a piece that is not a number.
  static Result<std::vector<int>> ParseVersionNumber(const std::optional<std::string>& versionStr);
  // Fire and forget: nothing is reported back.
  void AlertLoadingMarker(const std::string& error);

  // Keeps a running client alive until its completion has been delivered.
  void Keep(std::shared_ptr<WebClientExtension> client);
  // False when the client is not kept here.
  bool Release(WebClientExtension* client);
  // Stops every running query; none of them reports anything afterwards.
  void DisposeAll();

  // Clients started while there is no Request component (the transport used alone).
  static RequestTransport& Detached();

 private:
  std::set<std::shared_ptr<WebClientExtension>> running_;
};

// Calls an error callback, keeping a failure inside it out of the caller.
void SafeError(const ErrorCallback& error, WebExceptionStatus status, const std::string& message);

}  // namespace arstage
