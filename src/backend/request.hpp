#pragma once
// How every backend request is built and sent.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_client.hpp"
#include "net/http_client.hpp"

namespace trovik::backend {

struct BackendRequest {
  std::string method = "GET";
  std::string path;  // begins with "/api/"; a query is part of it
  std::optional<nlohmann::json> body;
  std::optional<std::string> bearer;  // the session token, when the request carries one
  std::optional<std::chrono::milliseconds> timeout;
};

void set_bearer_token(net::HttpRequest& request, std::string_view token);
// base URL + path, the bearer header and the JSON body.
net::HttpRequest build_request(const BackendClient& backend, const BackendRequest& request);
net::HttpResult send_backend(const BackendClient& backend, const BackendRequest& request);

// A body as text; invalid bytes become U+FFFD.
std::string body_text(const net::HttpResponse& response);

}  // namespace trovik::backend
