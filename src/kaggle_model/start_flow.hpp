#pragma once
// Starting the user's model server on the notebook service and following it
// until it answers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kaggle_model/kaggle_model_config.hpp"
#include "net/http_client.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::kaggle_model {

struct StartPacing {
  std::chrono::milliseconds first_poll{3'000}, later_polls{6'000}, probe_retry{3'000};
  std::chrono::seconds give_up{2'400};
  std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
};

// The entry of research_start and of the gate's auto-start: checks the
// settings, switches the state to "starting" (one start at a time) and
// spawns the start task; returns once it is spawned.
util::Result<void> start_model_server(platform::App* app);
// The start flow itself, on a copy of the settings, as start `generation`
// (the state's `start_generation` when it began): it ends as cancelled when a
// stop asked for it or a later start replaced it.
util::Result<void> run_model_server_start(platform::App* app, const KaggleModelConfig& config, std::uint64_t generation,
                                          const StartPacing& pacing = {});

// Held by a stop for its whole length and by a start while it decides to save
// a server as ready, so a start never saves a server that a stop missed.
std::mutex& start_stop_lock();

// POST {url}/__shutdown with the access key.
net::HttpResult request_server_shutdown(const std::string& url, const std::string& access_key);

}  // namespace trovik::kaggle_model
