#pragma once
// The sentences a backend failure is shown as.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/error.hpp"

namespace trovik::backend {

inline constexpr const char* kTimedOutText =
    "The AI timed out - Nolari's models are very busy right now. Try again in a moment.";
inline constexpr const char* kUnreachableText =
    "Can't reach Nolari Vantor. Check your internet connection and try again.";

// No answer arrived.
std::string describe_network_error(const net::TransportError& error);
// Whether no answer arrived because the request ran past its limit or was
// cancelled.
util::ErrorKind network_error_kind(const net::TransportError& error);
// An error answer: its short "error"/"message" text when that is fit to
// show, else a fixed sentence by status.
std::string friendly_error_text(std::uint16_t status, std::string_view body);

}  // namespace trovik::backend
