#include "agent/confirm.hpp"

#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "agent/cmdsafety/classify.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "dispatch/command.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {
namespace {

std::mutex pending_mutex;
std::map<std::string, std::shared_ptr<std::promise<bool>>> pending;

void drop(const std::string& id) {
  std::lock_guard lock(pending_mutex);
  pending.erase(id);
}

bool ask_and_wait(platform::App* app, const std::string& source, const std::string& question,
                  const std::optional<std::string>& command, std::chrono::milliseconds limit) {
  std::string id = util::random_uuid_v4();
  auto promise = std::make_shared<std::promise<bool>>();
  auto answer = promise->get_future();
  {
    std::lock_guard lock(pending_mutex);
    pending[id] = promise;
  }
  promise.reset();
  // Questions quote model and tool text, so credentials are hidden here too.
  AgentProgress asked{source, "confirm", sanitize_progress_message(question), id};
  if (command) asked.command = sanitize_progress_message(*command);
  emit_agent_progress(app, asked);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (answer.wait_for(std::chrono::milliseconds(250)) == std::future_status::ready) {
      try {
        return answer.get();
      } catch (const std::future_error&) {
        return false;
      }
    }
    if (is_cancelled(source) || std::chrono::steady_clock::now() - start >= limit) {
      drop(id);
      return false;
    }
  }
}

}  // namespace

bool request_confirmation(platform::App* app, const std::string& source, const std::string& question,
                          std::chrono::milliseconds limit) {
  return ask_and_wait(app, source, question, std::nullopt, limit);
}

bool request_confirmation(platform::App* app, const std::string& source, const std::string& question,
                          const std::string& command, std::chrono::milliseconds limit) {
  return ask_and_wait(app, source, question, command, limit);
}

bool answer_confirmation(const std::string& request_id, bool approved) {
  std::shared_ptr<std::promise<bool>> promise;
  {
    std::lock_guard lock(pending_mutex);
    auto it = pending.find(request_id);
    if (it == pending.end()) return false;
    promise = std::move(it->second);
    pending.erase(it);
  }
  // The waiter holds the only other reference to the shared state.
  promise->set_value(approved);
  return true;
}

std::size_t pending_confirmation_count() {
  std::lock_guard lock(pending_mutex);
  return pending.size();
}

util::Result<> ensure_app_control_consent(platform::App* app, const std::string& source, const std::string& process,
                                          const std::string& title, std::set<std::string>& approved_apps) {
  std::string key = lower_text(util::trim_unicode(process));
  if (key.empty() || approved_apps.count(key)) return {};
  std::string label = util::trim_unicode(title).empty() ? process : title + " (" + process + ")";
  if (request_confirmation(app, source, "First action on \"" + label + "\" this task - let Nolari control it?")) {
    approved_apps.insert(key);
    return {};
  }
  return util::fail("Denied: the user has not approved Nolari controlling \"" + process + "\" for this task.");
}

void register_confirm_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      {"agent_confirm", Thread::Gui, dispatch::keys("requestId: text, approved: boolean"), "boolean",
       [](dispatch::Invocation& inv) -> json {
         auto request_id = inv.arg<std::string>("requestId");
         auto approved = inv.arg<bool>("approved");
         return answer_confirmation(request_id, approved);
       }},
  });
}

}  // namespace trovik::agent
