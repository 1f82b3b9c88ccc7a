#include "bridge/link_watchdog.hpp"

#include "agent/progress.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_tasks.hpp"
#include "bridge/link_settings.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "link/link_tasks.hpp"
#include "platform/app.hpp"
#include "runtime/runtime.hpp"
#include "util/json_text.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::json;

constexpr std::int64_t kQuietMs = 45'000;
constexpr std::int64_t kAskEveryMs = 30'000;
constexpr std::int64_t kGiveUpMs = 300'000;

}  // namespace

WatchdogScan scan_link_tasks(std::int64_t now) {
  WatchdogScan scan;
  link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
    for (auto& t : tasks) {
      if (t.status != "running" && t.status != "stalled") continue;
      std::int64_t idle = now - t.updated_ms;
      if (idle < kQuietMs) continue;
      if (t.status == "running") {
        t.status = "stalled";
        link::emit_bridge_task(t);
      }
      if (t.direction != "to_browser") continue;
      if (idle > kGiveUpMs) {
        scan.give_up.push_back(t.id);
      } else if (now - t.last_status_request_ms > kAskEveryMs) {
        t.last_status_request_ms = now;
        scan.ask.push_back(t.id);
      }
    }
  });
  return scan;
}

void act_on_scan(const WatchdogScan& scan) {
  for (const auto& id : scan.ask) send_to_linked_primary(json{{"type", "status_request"}, {"id", id}});
  for (const auto& id : scan.give_up)
    fail_browser_task(id, {"The browser agent stopped responding (no progress for 5 minutes)."});
}

void watch_link_tasks() {
  runtime::after(std::chrono::seconds(5), [] {
    // A task given up is recorded on disk: off the task threads.
    runtime::spawn_blocking([] { act_on_scan(scan_link_tasks(bridge_memory::now_ms())); });
    watch_link_tasks();
  });
}

void forward_zuvavez_progress(const json& p) {
  if (!p.is_object()) return;
  auto source = p.find("source");
  if (source == p.end() || !source->is_string()) return;
  const auto& text = source->get_ref<const std::string&>();
  if (!text.starts_with("browser:")) return;
  std::string id = text.substr(8);
  std::string kind = util::json_text_or(p, "kind", "tool");
  if (kind == "done") return;
  std::string message = util::json_text_or(p, "message");
  link::record_link_task_step(id, kind, message);
  send_to_linked_primary(json{{"type", "zuvavez_progress"}, {"id", id}, {"kind", kind}, {"message", message}});
}

void emit_browser_progress(platform::App& app, const std::string& source, const std::string& message) {
  dispatch::emit(app, agent::kAgentProgress, {source, "tool-result", message, std::nullopt});
}

void spawn_link_watchdog(platform::App& app) {
  link::set_link_app(app);
  link_config();
  // Read now, so that the bridge's task threads only ever find it in memory.
  bridge_memory::lock_bridge_memory();
  app.listen(agent::kAgentProgress.name(), [](const json& payload) { forward_zuvavez_progress(payload); });
  watch_link_tasks();
}

}  // namespace trovik::bridge
