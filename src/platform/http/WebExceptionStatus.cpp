/*
 * Turns a WebExceptionStatus into its enumerator's name by a plain switch, with "UnknownError" as
 * the answer for a value outside the listed ones.
 */
#include "engine/services/WebExceptionStatus.h"

namespace arstage {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. The switch has no default on purpose of coverage: a compiler that warns about unhandled
// enumerators can then point at a status added to the enum but not here.
const char* ToString(WebExceptionStatus status) {
  switch (status) {
    case WebExceptionStatus::Success:
      return "Success";
    case WebExceptionStatus::NameResolutionFailure:
      return "NameResolutionFailure";
    case WebExceptionStatus::ConnectFailure:
      return "ConnectFailure";
    case WebExceptionStatus::ReceiveFailure:
      return "ReceiveFailure";
    case WebExceptionStatus::SendFailure:
      return "SendFailure";
    case WebExceptionStatus::PipelineFailure:
      return "PipelineFailure";
    case WebExceptionStatus::RequestCanceled:
      return "RequestCanceled";
    case WebExceptionStatus::ProtocolError:
      return "ProtocolError";
    case WebExceptionStatus::ConnectionClosed:
      return "ConnectionClosed";
    case WebExceptionStatus::TrustFailure:
      return "TrustFailure";
    case WebExceptionStatus::SecureChannelFailure:
      return "SecureChannelFailure";
    case WebExceptionStatus::ServerProtocolViolation:
      return "ServerProtocolViolation";
    case WebExceptionStatus::KeepAliveFailure:
      return "KeepAliveFailure";
    case WebExceptionStatus::Pending:
      return "Pending";
    case WebExceptionStatus::Timeout:
      return "Timeout";
    case WebExceptionStatus::ProxyNameResolutionFailure:
      return "ProxyNameResolutionFailure";
    case WebExceptionStatus::UnknownError:
      return "UnknownError";
    case WebExceptionStatus::MessageLengthLimitExceeded:
      return "MessageLengthLimitExceeded";
    case WebExceptionStatus::CacheEntryNotFound:
      return "CacheEntryNotFound";
    case WebExceptionStatus::RequestProhibitedByCachePolicy:
      return "RequestProhibitedByCachePolicy";
    case WebExceptionStatus::RequestProhibitedByProxy:
      return "RequestProhibitedByProxy";
  }
  // Reached when the value matches no case, for instance an integer cast to the enum, so callers
  // get a printable text and not a null pointer.
  return "UnknownError";
}

}  // namespace arstage
