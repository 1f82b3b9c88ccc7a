/*
 * Queues usage events in memory and sends them in batches from a background task. track_event
 * filters and queues an event, moves the session clock and starts an upload unless one is already
 * waiting; upload waits four seconds, then drains the queue through send_batch. A mutex guards the
 * queue, and the session times and the pending flag are atomics, so events may come from several
 * threads. Sharing is checked when an event is recorded and again before a batch goes out.
 */
#include "analytics/analytics.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "backend/request.hpp"
#include "context/app_context.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"
#include "prefs/window_prefs.hpp"
#include "runtime/runtime.hpp"
#include "store/store.hpp"
#include "util/uuid.hpp"

namespace trovik::analytics {
namespace {

constexpr std::size_t kQueueLimit = 200;
constexpr std::size_t kBatchSize = 20;
constexpr std::int64_t kSessionGap = 1800;

std::mutex queue_lock;
std::deque<nlohmann::json> queue;
std::atomic<std::int64_t> last_event_secs{0};
std::atomic<std::int64_t> session_start_secs{0};
// True from the moment an upload is started until its wait ends, not until its sending ends.
std::atomic<bool> upload_pending{false};

// Unicode White_Space, as UTF-8 sequences.
bool has_white_space(const std::string& text) {
  const gchar* p = text.c_str();
  const gchar* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // GLib returns -1 for a malformed sequence and -2 for an incomplete one; the scan ends there.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    switch (c) {
      case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
      case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
      default:
        if (c >= 0x2000 && c <= 0x200A) return true;
    }
    p = g_utf8_next_char(p);
  }
  return false;
}

std::int64_t now_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, s.count());
}

std::string client_id() {
  // Read once per process, on the first batch; a later change to the file is not seen.
  static const std::string id = load_analytics_id();
  return id;
}

bool sharing() { return load_window_prefs().share_usage_stats; }

void upload(platform::App& app) {
  // A quit meanwhile drops the batch, as its request would be given up anyway.
  bool quitting = runtime::quitting().wait_for(std::chrono::seconds(4));
  // Cleared before the queue is drained, so an event queued after the last look at the queue
  // starts an upload of its own instead of being stranded. Two uploads can then overlap, but the
  // lock gives an event to just one of them.
  upload_pending = false;
  if (quitting) return;
  while (true) {
    nlohmann::json events = nlohmann::json::array();
    {
      std::lock_guard lock(queue_lock);
      // With 45 events waiting, the rounds take 20, 20 and 5, and the next finds none and ends the
      // loop. The lock is released before the batch is sent, so track_event does not wait for the
      // network.
      while (!queue.empty() && events.size() < kBatchSize) {
        events.push_back(std::move(queue.front()));
        queue.pop_front();
      }
    }
    if (events.empty() || !sharing()) return;
    // The session id is the start time of the session that is current at sending, read once for
    // the whole batch.
    nlohmann::json batch = {{"app", "zuvavez"},
                            {"appVersion", context::kVersion},
                            {"platform", "linux-x86_64"},
                            {"clientId", client_id()},
                            {"sessionId", std::to_string(session_start_secs.load())},
                            {"events", std::move(events)}};
    send_batch(app, batch);
  }
}

struct AnalyticsTrackArgs {
  std::string name;
  std::optional<nlohmann::json> params;
};
const dispatch::Fields<AnalyticsTrackArgs>& record_fields(const AnalyticsTrackArgs*) {
  static const dispatch::Fields<AnalyticsTrackArgs> fields{
      "AnalyticsTrackArgs", {{"name", &AnalyticsTrackArgs::name}, {"params", &AnalyticsTrackArgs::params}}};
  return fields;
}

}  // namespace

nlohmann::json filter_params(const nlohmann::json& params) {
  nlohmann::json kept = nlohmann::json::object();
  if (!params.is_object()) return kept;
  for (const auto& [key, value] : params.items()) {
    // The limit of 64 counts UTF-8 bytes, not characters. Null, arrays and objects are dropped:
    // {"tab": "home", "title": "My file"} keeps only tab.
    bool keep = value.is_boolean() || value.is_number() ||
                (value.is_string() && value.get_ref<const std::string&>().size() <= 64 &&
                 !has_white_space(value.get_ref<const std::string&>()));
    if (keep) kept[key] = value;
  }
  return kept;
}

bool starts_session(std::int64_t session_start, std::int64_t previous, std::int64_t now) {
  // A gap of exactly 1800 s stays in the session and 1801 s starts a new one. A clock set back
  // gives a negative gap, which counts as 0.
  return session_start == 0 || std::max<std::int64_t>(0, now - previous) > kSessionGap;
}

void track_event(platform::App& app, const std::string& name, const nlohmann::json& params) {
  if (!sharing()) return;
  {
    std::lock_guard lock(queue_lock);
    queue.push_back({{"name", name}, {"params", filter_params(params)}});
    while (queue.size() > kQueueLimit) queue.pop_front();
  }
  std::int64_t now = now_secs();
  // The exchange hands back the time of the event before this one and stores the new time in a
  // single step.
  std::int64_t previous = last_event_secs.exchange(now);
  if (starts_session(session_start_secs.load(), previous, now)) session_start_secs = now;
  if (upload_pending.exchange(true)) return;  // the waiting task will send this one
  // The task holds app by reference, so app has to outlive it.
  runtime::spawn_blocking([&app] { upload(app); });
}

std::string load_analytics_id() {
  auto path = store::config_dir() / "analytics_id";
  auto text = store::read_file(path);
  if (text && *text) {
    auto begin = (*text)->find_first_not_of(" \t\r\n\f\v");
    auto end = (*text)->find_last_not_of(" \t\r\n\f\v");
    // A trimmed id of fewer than 8 characters counts as unusable and is replaced by a new one
    // below.
    if (begin != std::string::npos && end - begin + 1 >= 8) return (*text)->substr(begin, end - begin + 1);
  }
  std::string id = util::random_uuid_v4();
  // The id still serves this process when it cannot be written, and a file
  // that could not be read is left as it is.
  if (text) (void)store::write_file_atomic(path, id);
  return id;
}

void send_batch(platform::App& app, const nlohmann::json& batch) {
  auto state = app.state<AppState>();
  if (!state) return;
  backend::BackendRequest request;
  request.method = "POST";
  request.path = "/api/analytics/collect";
  request.body = batch;
  request.bearer = backend::current_session_token(*state->backend);
  request.timeout = std::chrono::seconds(5);
  backend::send_backend(*state->backend, request);  // the outcome does not matter
}

void register_analytics_commands() {
  dispatch::register_commands({
      dispatch::command("analytics_track", dispatch::serial_on("window_prefs"),
                        [](dispatch::Invocation& inv, const AnalyticsTrackArgs& a) {
                          // Absent parameters become null, which filter_params turns into an empty
                          // object.
                          track_event(inv.app(), a.name, a.params.value_or(nullptr));
                        }),
  });
}

}  // namespace trovik::analytics
