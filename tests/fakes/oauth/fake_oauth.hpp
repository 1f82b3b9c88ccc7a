#pragma once
// Plays Google's authorization endpoint and the user's browser for the
// implicit flow: from an authorization URL it makes the redirect Google
// would send, loads it like a browser (the fragment stays local), and does
// what the forwarding page's script does.
#include <optional>
#include <string>

namespace trovik::fakes {

struct SenderOptions {
  std::string token = "fake-google-access-token";
  enum class State { Same, Wrong, Missing } state = State::Same;
  std::optional<std::string> error;  // an OAuth error code in place of a token
  bool no_fragment = false;          // a redirect that carries nothing
};

struct SenderReport {
  std::string authorization_url;
  std::string location;  // where "Google" redirected
  unsigned callback_status = 0;
  std::string callback_body;
  std::string finish_target;  // what the page's script asked for
  unsigned finish_status = 0;
  std::string finish_body;
  std::string failure;  // a transport failure, empty when both requests were answered
};

// The address Google redirects to: redirect_uri#access_token=...&state=...
std::string google_redirect(const std::string& authorization_url, const SenderOptions& options);
SenderReport deliver_redirect(const std::string& authorization_url, const SenderOptions& options);
// A plain GET of an http:// URL; returns false with `failure` set when no answer came.
bool http_get(const std::string& url, unsigned& status, std::string& body, std::string& failure);

}  // namespace trovik::fakes
