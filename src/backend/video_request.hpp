#pragma once
// The backend's video watcher: a hosted model watches a public video and
// returns notes, a transcript or an answer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/backend_client.hpp"

namespace trovik::backend {

struct VideoRequest {
  std::string url;
  std::string question;
  std::string mode = "notes";
  std::optional<double> start_sec;
  std::optional<double> end_sec;
};

nlohmann::json video_request_body(const VideoRequest& request);
// The reply text; throws CommandError with the failure sentence.
std::string watch_video_via_backend(const BackendClient& backend, const VideoRequest& request);

}  // namespace trovik::backend
