#pragma once
// The content-server client: one app-wide component. Queries are form posts answered with
// JSON; every callback runs on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/http/WebExceptionStatus.h"
#include "shell/Singleton.h"

namespace arstage {

class HttpTransport;
class WebClientExtension;

using ResponseCallback = std::function<void(const std::string&)>;
using ErrorCallback = std::function<void(WebExceptionStatus, const std::string&)>;

class Request : public Singleton<Request> {
 public:
  static void SendRequest(const std::string& uri, ResponseCallback response, ErrorCallback error,
                          const std::optional<std::string>& strDate);
  static void GetVersion(std::function<void(const std::vector<int>&)> response, ErrorCallback error);
  // "2.10.3" -> 2, 10, 3; throws std::invalid_argument for a piece that is not a number.
  static std::vector<int> GetVersionNumber(const std::optional<std::string>& versionStr);
  static void Get_AlertLoadingMarker(const std::string& error);
  static bool IsInternetReachable();

  // The transport every request of this run goes through (polled once per frame).
  static HttpTransport& Transport();
  // Keeps a running client alive until its completion has been delivered.
  static void Keep(std::shared_ptr<WebClientExtension> client);
  static void Release(WebClientExtension* client);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::set<std::shared_ptr<WebClientExtension>> running_;
};

}  // namespace arstage
