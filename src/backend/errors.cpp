#include "backend/errors.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::backend {
namespace {

constexpr const char* kServerTroubleText =
    "Nolari is having trouble on its side right now. Your account and chats are safe - please try again in a few "
    "minutes.";
constexpr const char* kRequestRefusedText = "Nolari Vantor could not handle that request. Please try again.";

std::string candidate_text(const std::string& body) {
  auto parsed = util::parse_bounded_json(body);
  if (parsed.is_object()) {
    auto it = parsed.find("error");
    if (it == parsed.end()) it = parsed.find("message");
    if (it != parsed.end() && it->is_string()) return std::string(util::trim_unicode(it->get<std::string>()));
  }
  return std::string(util::trim_unicode(body));
}

// A JSON dump, an HTML page, a proxy's status or quota note, or a long text
// says nothing useful to the user.
bool fit_to_show(const std::string& text) {
  if (text.empty()) return false;
  if (text.find("{\"") != std::string::npos || text.find("[\"") != std::string::npos) return false;
  // ASCII lower case is enough: the words looked for are ASCII.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"http status", "exceeded the quota", "<html", "<!doctype"})
    if (lower.find(word) != std::string::npos) return false;
  return util::char_count(text) <= 300;
}

}  // namespace

std::string describe_network_error(const net::TransportError& error) {
  if (error.timeout && !error.connect) return kTimedOutText;
  if (error.connect) return kUnreachableText;
  return "Network error: " + util::lossy_utf8(error.message);
}

util::ErrorKind network_error_kind(const net::TransportError& error) {
  if (error.cancelled) return util::ErrorKind::Cancelled;
  return error.timeout ? util::ErrorKind::TimedOut : util::ErrorKind::Failed;
}

std::string friendly_error_text(std::uint16_t status, std::string_view body) {
  std::string candidate = candidate_text(util::lossy_utf8(body));
  if (fit_to_show(candidate)) return candidate;
  if (status == 402 || status >= 500) return kServerTroubleText;
  return kRequestRefusedText;
}

}  // namespace trovik::backend
