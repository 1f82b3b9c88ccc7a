#include "backend/request.hpp"

#include "util/text.hpp"

namespace trovik::backend {

void set_bearer_token(net::HttpRequest& request, std::string_view token) {
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
}

net::HttpRequest build_request(const BackendClient& backend, const BackendRequest& request) {
  net::HttpRequest out;
  out.method = request.method;
  out.url = current_base_url(backend) + request.path;
  if (request.bearer) set_bearer_token(out, *request.bearer);
  if (request.body) {
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = request.body->dump();
  }
  out.total_timeout = request.timeout;
  out.cancel = backend.cancel;
  return out;
}

net::HttpResult send_backend(const BackendClient& backend, const BackendRequest& request) {
  net::HttpRequest built;
  try {
    built = build_request(backend, request);
  } catch (const std::exception& e) {
    // A body that cannot be written (text that is not UTF-8) is never sent.
    return net::TransportError{false, false, false, e.what()};
  }
  return backend.client->send(built);
}

std::string body_text(const net::HttpResponse& response) { return util::lossy_utf8(response.body); }

}  // namespace trovik::backend
