#pragma once
// The error of the inner layers: the text the caller shows (the user, the
// model, a log line). Functions that can fail return `Result<T>`; only the
// command boundary turns an error into an exception for the dispatcher.
#include <expected>
#include <string>
#include <utility>

namespace trovik::util {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace trovik::util
