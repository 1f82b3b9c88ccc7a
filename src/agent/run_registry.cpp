#include "agent/run_registry.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "agent/browser_bridge.hpp"
#include "agent/progress.hpp"
#include "dispatch/events.hpp"
#include "dispatch/typed_command.hpp"
#include "input/input_hold.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

template <class T>
struct Table {
  std::mutex mutex;
  T value;
};
Table<std::set<std::string>>& active() {
  static Table<std::set<std::string>> t;
  return t;
}
Table<std::set<std::string>>& cancels() {
  static Table<std::set<std::string>> t;
  return t;
}
Table<std::map<std::string, runtime::CancelToken>>& tokens() {
  static Table<std::map<std::string, runtime::CancelToken>> t;
  return t;
}
Table<std::map<std::string, std::vector<std::string>>>& updates() {
  static Table<std::map<std::string, std::vector<std::string>>> t;
  return t;
}

}  // namespace

void register_run(const std::string& source) {
  {
    std::lock_guard lock(active().mutex);
    active().value.insert(source);
  }
  runtime::CancelToken token;
  {
    std::lock_guard lock(tokens().mutex);
    token = tokens().value.try_emplace(source).first->second;
  }
  if (is_cancelled(source)) token.cancel();
}

void unregister_run(const std::string& source) {
  {
    std::lock_guard lock(active().mutex);
    active().value.erase(source);
  }
  {
    std::lock_guard lock(tokens().mutex);
    tokens().value.erase(source);
  }
  {
    std::lock_guard lock(updates().mutex);
    updates().value.erase(source);
  }
  input::release_input_hold(source);
}

bool is_run_active(const std::string& source) {
  std::lock_guard lock(active().mutex);
  return active().value.count(source) != 0;
}

std::vector<std::string> active_run_ids() {
  std::lock_guard lock(active().mutex);
  return {active().value.begin(), active().value.end()};
}

runtime::CancelToken run_cancel_token(const std::string& source) {
  std::lock_guard lock(tokens().mutex);
  auto it = tokens().value.find(source);
  return it == tokens().value.end() ? runtime::CancelToken() : it->second;
}

bool take_cancel_request(const std::string& source) {
  std::lock_guard lock(cancels().mutex);
  return cancels().value.erase(source) != 0;
}

bool is_cancelled(const std::string& source) {
  std::lock_guard lock(cancels().mutex);
  return cancels().value.count(source) != 0;
}

void cancel_agent_run(const std::string& source) {
  {
    std::lock_guard lock(cancels().mutex);
    cancels().value.insert(source);
  }
  run_cancel_token(source).cancel();
  if (auto cancel = browser_bridge().cancel_tasks_of) cancel(source);
}

std::size_t cancel_all_runs() {
  auto ids = active_run_ids();
  for (const auto& id : ids) cancel_agent_run(id);
  return ids.size();
}

void queue_user_update(const std::string& source, const std::string& text) {
  std::lock_guard lock(updates().mutex);
  updates().value[source].push_back(text);
}

std::vector<std::string> take_user_updates(const std::string& source) {
  std::lock_guard lock(updates().mutex);
  auto it = updates().value.find(source);
  if (it == updates().value.end()) return {};
  auto out = std::move(it->second);
  updates().value.erase(it);
  return out;
}

bool steer_run(const std::string& source, const std::string& text) {
  std::string trimmed(util::trim_unicode(text));
  if (trimmed.empty()) return false;
  std::size_t steered = 0;
  if (auto steer = browser_bridge().steer_tasks_of) steered = steer(source, trimmed);
  if (!is_run_active(source)) return steered > 0;
  queue_user_update(source, trimmed);
  return true;
}

RunRegistration::RunRegistration(std::string source) : source_(std::move(source)) {
  take_cancel_request(source_);
  register_run(source_);
}

RunRegistration::~RunRegistration() { unregister_run(source_); }

void register_run_commands() {
  dispatch::register_commands({
      dispatch::command("agent_cancel_all", dispatch::Thread::Gui, [] { return cancel_all_runs(); }),
  });
}

}  // namespace trovik::agent
