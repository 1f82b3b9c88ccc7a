#include "kaggle_model/start_flow.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include "context/build_settings.hpp"
#include "kaggle_model/config_update.hpp"
#include "kaggle_model/model_http.hpp"
#include "kaggle_model/notebook.hpp"
#include "kaggle_model/research_events.hpp"
#include "kaggle_model/run_state.hpp"
#include "kaggle_model/server_address.hpp"
#include "kaggle_model/server_script.hpp"
#include "runtime/locked.hpp"
#include "runtime/runtime.hpp"

namespace trovik::kaggle_model {
namespace {

using namespace std::chrono_literals;

runtime::Locked<std::optional<std::string>> announced_server_url;

void sleep_for(const StartPacing& pacing, std::chrono::milliseconds d) {
  if (pacing.sleep)
    pacing.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

bool cancelled(std::uint64_t generation) {
  bool cancelled = false;
  with_research_run([&](ResearchRunState& s) { cancelled = s.cancel_requested || s.start_generation != generation; });
  return cancelled;
}

util::Result<void> start_cancelled() { return util::fail("Start cancelled.", util::ErrorKind::Cancelled); }

// The detected context size of a log line: "context " and 1,024..1,048,576.
std::optional<std::uint32_t> context_of(const std::string& line) {
  for (std::size_t at = line.find("context "); at != std::string::npos; at = line.find("context ", at + 1)) {
    std::size_t i = at + 8;
    std::uint64_t n = 0;
    std::size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      if (n <= 0xFFFFFFFFull) n = n * 10 + static_cast<unsigned>(line[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) continue;
    if (n >= 1024 && n <= 1'048'576) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  return std::nullopt;
}

void log_line(platform::App* app, const std::string& line) { push_research_run_log(app, line); }

struct Follow {
  std::set<std::string> handled;
  std::optional<std::uint32_t> context;
};

// One poll's messages; a failure text when the start must end.
util::Result<void> handle_messages(platform::App* app, const KaggleModelConfig& config, const std::string& topic,
                                   const std::string& body, Follow& follow) {
  for (auto& [id, message] : parse_topic_event(body)) {
    if (!follow.handled.insert(id).second) continue;
    if (message.size() > 7 && message.starts_with("https://")) {
      if (auto address = verified_server_address(message, topic, config.access_key, build::tunnel_domain))
        announced_server_url.set(*address);
      else
        log_line(app, "Ignored a server address that did not carry this start's signature.");
      continue;
    }
    std::string line = message.starts_with("LOG: ") ? message.substr(5) : message;
    if (auto ctx = context_of(line)) follow.context = ctx;
    log_line(app, line);
    if (line.find("ABORT") != std::string::npos || line.starts_with("FAILED")) return util::fail(line);
  }
  return {};
}

util::Result<void> save_server(const KaggleModelConfig& started_with, const std::string& address,
                               std::uint32_t context) {
  // Edits saved during the start stay; the access key is the pushed one, as
  // no update can change it.
  auto saved = update_kaggle_model_config([&](KaggleModelConfig& fresh) -> util::Result<void> {
    fresh.last_url = address;
    fresh.server_ctx = context;
    fresh.access_key = started_with.access_key;
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

// Under the start-stop lock: `finish` (saving, logging) runs and the state
// becomes ready only while this start still owns it and no stop came;
// nothing when it was cancelled.
std::optional<util::Result<void>> settle_ready(platform::App* app, std::uint64_t generation,
                                               const std::function<util::Result<void>()>& finish) {
  std::lock_guard lock(start_stop_lock());
  if (cancelled(generation)) return std::nullopt;
  if (auto done = finish(); !done) return done;
  set_research_run_state(app, "ready", "Ready");
  return util::Result<void>{};
}

void model_server_start_task(platform::App* app, const KaggleModelConfig& config, std::uint64_t generation) {
  auto result = run_model_server_start(app, config, generation);
  if (result) return;
  std::lock_guard lock(start_stop_lock());
  bool replaced = false;
  with_research_run([&](ResearchRunState& s) { replaced = s.start_generation != generation; });
  if (replaced) return;
  log_line(app, "Failed: " + result.error().message);
  set_research_run_state(app, "error", result.error().message);
}

}  // namespace

util::Result<void> start_model_server(platform::App* app) {
  // Before the settings: nothing the user sets there makes such a build able to start.
  if (auto refused = unpinned_downloads(build::ollama_sha256, build::cloudflared_sha256)) return util::fail(*refused);
  KaggleModelConfig config = load_kaggle_model_config();
  if (config.kaggle_token.empty()) return util::fail("Add your Kaggle token first (Settings -> My AI model).");
  if (config.kaggle_username.empty()) {
    auto name = detect_kaggle_username(config.kaggle_token);
    if (!name) return util::fail(name.error().message);
    auto saved = update_kaggle_model_config([&](KaggleModelConfig& c) -> util::Result<void> {
      c.kaggle_username = *name;
      return {};
    });
    if (!saved) return std::unexpected(saved.error());
    config = *saved;
  }
  if (config.access_key.empty()) {
    auto saved = update_kaggle_model_config([](KaggleModelConfig& c) { return validate_kaggle_model_config(c, {}); });
    if (!saved) return std::unexpected(saved.error());
    config = *saved;
  }
  bool already = false;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(start_stop_lock());
    with_research_run([&](ResearchRunState& s) {
      if (s.state == "starting") {
        already = true;
        return;
      }
      s.log.clear();
      s.cancel_requested = false;
      s.state = "starting";
      s.message = "Starting your model on Kaggle\u2026";
      s.started = std::chrono::steady_clock::now();
      generation = ++s.start_generation;
    });
  }
  if (already) return {};
  announced_server_url.set(std::nullopt);
  if (app) dispatch::emit(*app, kResearchProgress, research_run_snapshot());
  runtime::spawn_blocking([app, config, generation] { model_server_start_task(app, config, generation); });
  return {};
}

std::mutex& start_stop_lock() {
  static std::mutex lock;
  return lock;
}

net::HttpResult request_server_shutdown(const std::string& url, const std::string& access_key) {
  auto request = model_request("POST", without_trailing_slashes(url) + "/__shutdown");
  request.headers = {{"Authorization", "Bearer " + access_key}};
  request.total_timeout = std::chrono::seconds(10);
  return build_model_http_client().send(request);
}

util::Result<void> run_model_server_start(platform::App* app, const KaggleModelConfig& config, std::uint64_t generation,
                                          const StartPacing& pacing) {
  log_line(app, "Checking whether your server is already running\u2026");
  if (auto probe = probe_model_server(config.last_url, config.access_key)) {
    auto settled = settle_ready(app, generation, [&]() -> util::Result<void> {
      set_probe_result(probe->latency_ms, probe->model);
      log_line(app, "It is already running - nothing to start.");
      return {};
    });
    return settled ? *settled : start_cancelled();
  }
  if (cancelled(generation)) return start_cancelled();

  std::string topic = new_progress_topic();
  auto values = script_values(config, topic);
  if (!values) return util::fail(values.error().message);
  std::string script = fill_server_script(model_server_template(), *values);

  log_line(app, "Pushing the server to Kaggle\u2026");
  auto ref = push_kernel(config, script);
  if (!ref) return util::fail(ref.error().message);
  if (cancelled(generation)) return start_cancelled();
  log_line(app, "Started " + (ref->empty() ? config.kernel_slug : *ref) +
                    " on a Kaggle GPU. First start takes about 8-10 minutes (model download).");

  auto follow_start = std::chrono::steady_clock::now();
  Follow follow;
  std::string address;
  for (unsigned poll = 0;;) {
    if (cancelled(generation)) return start_cancelled();
    if (std::chrono::steady_clock::now() - follow_start > pacing.give_up)
      return util::fail(std::string("Gave up after 40 minutes. Check the notebook's log on ") +
                        build::notebook_web_url + ".");
    sleep_for(pacing, poll == 0 ? pacing.first_poll : pacing.later_polls);
    ++poll;
    if (auto body = poll_topic(topic))
      if (auto handled = handle_messages(app, config, topic, *body, follow); !handled) return handled;
    auto taken = announced_server_url.update([](std::optional<std::string>& v) { return std::exchange(v, std::nullopt); });
    if (taken) {
      address = *taken;
      break;
    }
    if (poll >= 11 && poll % 10 == 0) {
      auto status = fetch_kernel_status(config);
      static const char* const kEnded[] = {"error", "complete", "canceled", "cancelled", "cancelacknowledged"};
      if (status && std::find(std::begin(kEnded), std::end(kEnded), status->status) != std::end(kEnded))
        return util::fail("Kaggle ended the session before the model was ready (" + status->status + ")" +
                          (status->failure_message.empty() ? "" : ": " + status->failure_message));
    }
  }

  log_line(app, "Server is up - checking the connection\u2026");
  // A server this start reached is its own to stop once the start is cancelled.
  auto cancel_reached = [&] {
    request_server_shutdown(address, config.access_key);
    return start_cancelled();
  };
  std::string last_failure;
  for (int attempt = 0; attempt < 12; ++attempt) {
    if (cancelled(generation)) return cancel_reached();
    auto probe = probe_model_server(address, config.access_key);
    if (probe) {
      auto settled = settle_ready(app, generation, [&]() -> util::Result<void> {
        if (auto saved = save_server(config, address, follow.context.value_or(0)); !saved) return saved;
        set_probe_result(probe->latency_ms, probe->model);
        log_line(app, "Ready.");
        return {};
      });
      return settled ? *settled : cancel_reached();
    }
    last_failure = probe.error().message;
    sleep_for(pacing, pacing.probe_retry);
  }
  if (cancelled(generation)) return cancel_reached();
  return util::fail("The server announced itself but did not answer: " + last_failure);
}

}  // namespace trovik::kaggle_model
