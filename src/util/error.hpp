#pragma once
// The error of the inner layers: what kind of failure it was and the text the
// caller shows (the user, the model, a log line). Functions that can fail
// return `Result<T>`; only the command boundary turns an error into an
// exception for the dispatcher.
#include <expected>
#include <string>
#include <utility>

namespace trovik::util {

enum class ErrorKind { Failed, Cancelled, TimedOut };

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Failed;

  bool cancelled() const { return kind == ErrorKind::Cancelled; }
  bool timed_out() const { return kind == ErrorKind::TimedOut; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Failed) {
  return std::unexpected(Error{std::move(message), kind});
}

}  // namespace trovik::util
