#pragma once
// The download manager's registry of file requests in progress.
#include <map>
#include <memory>
#include <string>

#include "engine/Result.h"
#include "server/client/RequestData.h"

namespace arstage {

// The registry of requests in progress. Keys of the first two maps are the format
// text immediately followed by the code text ("content" + "A7" = "contentA7").
class DownloadingData {
 public:
  std::map<std::string, RequestDataPtr> m_LoadingList;           // registered until finished, failed or cancelled
  std::map<std::string, RequestDataPtr> m_DownloadingList;       // transfer started
  std::map<std::string, RequestEventArgsPtr> m_InteractiveList;  // sequences, by code

  static std::string Key(const std::string& _format, const std::string& _code) { return _format + _code; }

  // Adding a key that is present fails (an internal error naming the key) and changes nothing.
  Status AddLoad(const std::string& _format, const std::string& _code, RequestDataPtr _data);
  Status AddDownload(const std::string& _format, const std::string& _code, RequestDataPtr _data);
  Status AddInteractive(const std::string& _code, RequestEventArgsPtr _events);

  bool IsLoading(const std::string& _format, const std::string& _code) const;
  bool IsDownloading(const std::string& _format, const std::string& _code) const;
  bool IsInteractiveDownloading(const std::string& _code) const;

  // The loading entry of a key / the callbacks of a sequence; null when absent.
  RequestDataPtr operator()(const std::string& _format, const std::string& _code) const;
  RequestEventArgsPtr operator[](const std::string& _code) const;

  // Drops the loading and downloading entries of the key and the sequence under the
  // code, each when present.
  void Remove(const std::string& _format, const std::string& _code);
  // Same, but the two request entries only when they still hold _data: after a request
  // finished, the next element of a sequence may already be registered under its key.
  void Remove(const std::string& _format, const std::string& _code, const RequestDataPtr& _data);
  void FinishedInteractiveLoading(const std::string& _code);
  bool HasLoading() const { return !m_LoadingList.empty(); }
};

}  // namespace arstage
