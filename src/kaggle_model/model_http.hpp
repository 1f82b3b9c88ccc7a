#pragma once
// The one HTTP client of the own model's features: the notebook service,
// the progress topic and the model server.
#include <string>

#include "net/http_client.hpp"

namespace trovik::kaggle_model {

// Built once: 10 s to connect, no overall limit (streams last as long as
// the model writes).
const net::HttpClient& build_model_http_client();
// A request of this client: user agent "nolari-desktop", the build's extra
// CA beside the system store.
net::HttpRequest model_request(std::string method, std::string url);

// The address with every trailing "/" removed.
std::string without_trailing_slashes(std::string url);

}  // namespace trovik::kaggle_model
