#pragma once
// One file request of the download manager and the callbacks its caller listens on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "engine/services/WebExceptionStatus.h"

namespace arstage {

class WebClientExtension;
struct RequestData;
using RequestDataPtr = std::shared_ptr<RequestData>;

// The outcome of one file request. Every callback starts with a do-nothing handler:
// callers replace one (Set) or add theirs beside the others (Add / +=).
struct RequestEventArgs {
  // The user declined the download over mobile data.
  Event<const RequestDataPtr&> NetworkCancelled;
  // The file is in the cache and current; RequestData::Path is where it is.
  Event<const RequestDataPtr&> Finished;
  // (type, code, bytes received, total bytes)
  Event<const std::string&, const std::string&, int64_t, int64_t> ProgressChanged;
  Event<const RequestDataPtr&, WebExceptionStatus, const std::string&> Error;

  RequestEventArgs()
      : NetworkCancelled([](const RequestDataPtr&) {}),
        Finished([](const RequestDataPtr&) {}),
        ProgressChanged([](const std::string&, const std::string&, int64_t, int64_t) {}),
        Error([](const RequestDataPtr&, WebExceptionStatus, const std::string&) {}) {}
};
using RequestEventArgsPtr = std::shared_ptr<RequestEventArgs>;

struct RequestData {
  RequestEventArgsPtr Args;
  std::shared_ptr<WebClientExtension> Client;  // the running transfer, null when none
  // The key's code part: the caller's item code (content files, list images) or the
  // client id in decimal (marker sets).
  std::string Code;
  std::optional<std::string> CheckSum;  // the server's MD5 text of the file
  std::string Path;                     // cache path; empty when the request was refused
  int32_t Id = 0;
  std::string Type;
  std::string Format;
  bool IsExist = false;   // set by the cache check
  bool IsModify = false;  // set by the cache check
  int64_t Size = 0;       // as the server list announces it
  int64_t DownloadedByte = 0;
  bool IsShowDialogUpdate = false;
  float WaitTimes = 15.0f;
  int Retry = 0;

  // Why the request was refused before any file work (unsafe cache name, missing
  // link): it then ends in Error on a later frame.
  std::optional<std::string> Refused_;
  // Each transfer start gets a new number; a stall timer watches only its own transfer.
  int TransferNumber_ = 0;
  double TransferStarted_ = 0;
};

}  // namespace arstage
