#pragma once
// The failure category handed to every error callback of the content-server
// client. The numeric values are fixed: callers compare them.
namespace arstage {

enum class WebExceptionStatus : int {
  Success = 0,
  NameResolutionFailure = 1,
  ConnectFailure = 2,
  ReceiveFailure = 3,
  SendFailure = 4,
  PipelineFailure = 5,
  RequestCanceled = 6,
  ProtocolError = 7,  // the server answered with an HTTP error status
  ConnectionClosed = 8,
  TrustFailure = 9,  // the server's certificate could not be validated
  SecureChannelFailure = 10,
  ServerProtocolViolation = 11,
  KeepAliveFailure = 12,
  Pending = 13,
  Timeout = 14,
  ProxyNameResolutionFailure = 15,
  UnknownError = 16,
  MessageLengthLimitExceeded = 17,
  CacheEntryNotFound = 18,
  RequestProhibitedByCachePolicy = 19,
  RequestProhibitedByProxy = 20,
};

// The value's name ("SendFailure"), for log lines.
const char* ToString(WebExceptionStatus status);

}  // namespace arstage
