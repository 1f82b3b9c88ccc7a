#include "kaggle_model/model_http.hpp"

#include "context/build_settings.hpp"

namespace trovik::kaggle_model {

const net::HttpClient& build_model_http_client() {
  static const net::HttpClient client([] {
    net::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(10);
    o.total_timeout = std::chrono::milliseconds(0);
    return o;
  }());
  return client;
}

net::HttpRequest model_request(std::string method, std::string url) {
  net::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.user_agent = "nolari-desktop";
  r.extra_ca_file = build::model_server_ca_file;
  return r;
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace trovik::kaggle_model
