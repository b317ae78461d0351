#pragma once
// The outcome of an operation that can fail: a value, or an error with a kind and a
// message. Failures travel as values from the record decoders up to the callbacks at
// the system's edges; exceptions are caught where a library throws them and turned
// into an Error there, so each failure keeps the category it was born with (a reply
// that does not decode is a decode failure, not a send failure).
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace arstage {

class Error {
 public:
  enum class Kind {
    None,
    Decode,       // outside data that does not have the expected form (JSON, files, payloads)
    Io,           // a local file or folder could not be read or written
    Transport,    // the request could not be sent or its reply not received
    Status,       // the peer answered with an error status
    Timeout,      // a wait ran out
    Cancelled,    // the caller gave up
    NotFound,     // the thing asked for does not exist
    Unsupported,  // a kind of input this build does not handle
    Limit,        // a size or count cap was reached
    Internal,     // a fault of our own
  };

  Error() = default;
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  explicit operator bool() const { return kind_ != Kind::None; }

  // Prefixes the message with where the failure was met ("field 'Id': ...").
  Error& Context(const std::string& where) {
    message_ = message_.empty() ? where : where + ": " + message_;
    return *this;
  }

 private:
  Kind kind_ = Kind::None;
  std::string message_;
};

const char* ToString(Error::Kind kind);

inline Error DecodeError(std::string m) { return {Error::Kind::Decode, std::move(m)}; }
inline Error IoError(std::string m) { return {Error::Kind::Io, std::move(m)}; }
inline Error TransportError(std::string m) { return {Error::Kind::Transport, std::move(m)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    static const Error none;
    return ok() ? none : std::get<1>(v_);
  }
  Error&& take_error() && { return std::get<1>(std::move(v_)); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> v_;
};

// Operations without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  Error&& take_error() && { return std::move(error_); }

 private:
  Error error_;
};

using Status = Result<void>;

}  // namespace arstage
