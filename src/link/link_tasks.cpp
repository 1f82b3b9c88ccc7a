#include "link/link_tasks.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "bridge_memory/bridge_memory.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::link {
namespace {

using nlohmann::ordered_json;

struct Registry {
  std::mutex mutex;
  std::vector<LinkTask> tasks;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<platform::App*> app_handle{nullptr};

LinkTask* find_in(std::vector<LinkTask>& tasks, const std::string& id) {
  auto it = std::find_if(tasks.begin(), tasks.end(), [&](const LinkTask& t) { return t.id == id; });
  return it == tasks.end() ? nullptr : &*it;
}

void keep_newest_finished(std::vector<LinkTask>& tasks) {
  auto finished = std::count_if(tasks.begin(), tasks.end(), [](const LinkTask& t) { return !is_link_task_active(t.status); });
  for (auto it = tasks.begin(); finished > static_cast<std::ptrdiff_t>(kFinishedKept) && it != tasks.end();) {
    if (is_link_task_active(it->status)) {
      ++it;
    } else {
      it = tasks.erase(it);
      --finished;
    }
  }
}

// Changes the task under the lock, then emits its copy after unlocking.
void change_task(const std::string& id, const std::function<void(LinkTask&)>& change) {
  std::optional<LinkTask> copy;
  {
    std::lock_guard lock(registry().mutex);
    LinkTask* task = find_in(registry().tasks, id);
    if (!task) return;
    if (is_link_task_active(task->status)) change(*task);
    copy = *task;
  }
  emit_bridge_task(*copy);
}

}  // namespace

std::string clip_text(std::string_view text, std::size_t max) {
  auto trimmed = util::trim_unicode(text);
  if (util::char_count(trimmed) > max) return util::truncate_chars_ellipsis(trimmed, max);
  return std::string(trimmed);
}

bool is_link_task_active(std::string_view status) {
  return status == "queued" || status == "running" || status == "waiting" || status == "stalled";
}

bool is_active_from_browser(const LinkTask& task) {
  return task.direction == "from_browser" && is_link_task_active(task.status);
}

const dispatch::Fields<LinkTaskStep>& record_fields(const LinkTaskStep*) {
  static const dispatch::Fields<LinkTaskStep> fields{
      "LinkStep",
      {{"kind", &LinkTaskStep::kind}, {"message", &LinkTaskStep::message}, {"at_ms", &LinkTaskStep::at_ms}}};
  return fields;
}

const dispatch::Fields<LinkTask>& record_fields(const LinkTask*) {
  static const dispatch::Fields<LinkTask> fields{"LinkTask",
                                                 {{"id", &LinkTask::id},
                                                  {"direction", &LinkTask::direction},
                                                  {"title", &LinkTask::title},
                                                  {"status", &LinkTask::status},
                                                  {"steps", &LinkTask::steps},
                                                  {"started_ms", &LinkTask::started_ms},
                                                  {"updated_ms", &LinkTask::updated_ms},
                                                  {"result", &LinkTask::result},
                                                  {"error", &LinkTask::error},
                                                  {"queue_position", &LinkTask::queue_position}}};
  return fields;
}

void set_link_app(platform::App& app) {
  platform::App* expected = nullptr;
  app_handle.compare_exchange_strong(expected, &app);
}

platform::App* link_app() { return app_handle.load(); }

void create_link_task(const std::string& id, const std::string& direction, std::string_view title,
                      const std::string& status) {
  LinkTask task;
  task.id = id;
  task.direction = direction;
  task.title = clip_text(title, 160);
  task.status = status;
  task.started_ms = task.updated_ms = bridge_memory::now_ms();
  {
    std::lock_guard lock(registry().mutex);
    auto& tasks = registry().tasks;
    std::erase_if(tasks, [&](const LinkTask& t) { return t.id == id; });
    tasks.push_back(task);
    keep_newest_finished(tasks);
  }
  emit_bridge_task(task);
}

void record_link_task_step(const std::string& id, const std::string& kind, std::string_view message) {
  change_task(id, [&](LinkTask& t) {
    t.updated_ms = bridge_memory::now_ms();
    t.status = kind == "confirm" ? "waiting" : "running";
    if (util::trim_unicode(message).empty()) return;
    t.steps.push_back({kind, clip_text(message, 400), t.updated_ms});
    if (t.steps.size() > kStepsKept) t.steps.erase(t.steps.begin(), t.steps.end() - kStepsKept);
  });
}

void finish_link_task(const std::string& id, const TaskOutcome& outcome) {
  change_task(id, [&](LinkTask& t) {
    t.updated_ms = bridge_memory::now_ms();
    if (outcome) {
      t.status = "done";
      t.result = clip_text(*outcome, 800);
    } else if (outcome.error().cancelled()) {
      t.status = "cancelled";
    } else {
      t.status = "failed";
      t.error = clip_text(outcome.error().message, 400);
    }
  });
}

void emit_bridge_task(const LinkTask& task) {
  if (auto* app = link_app()) dispatch::emit(*app, kBridgeTask, task);
}

std::vector<LinkTask> list_link_tasks() {
  std::lock_guard lock(registry().mutex);
  return registry().tasks;
}

std::optional<LinkTask> find_link_task(const std::string& id) {
  std::lock_guard lock(registry().mutex);
  if (auto* t = find_in(registry().tasks, id)) return *t;
  return std::nullopt;
}

void with_link_tasks(const std::function<void(std::vector<LinkTask>&)>& f) {
  std::lock_guard lock(registry().mutex);
  f(registry().tasks);
}

}  // namespace trovik::link
