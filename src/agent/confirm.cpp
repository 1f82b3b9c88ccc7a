/*
 * Lets a run block on a yes-or-no question until another thread delivers the answer. ask_and_wait
 * stores a promise in `pending` under a fresh id, emits the question with that id and polls the
 * future; answer_confirmation takes the promise out by id and fulfils it. Cancellation or the time
 * limit ends the wait as a refusal. The consent check builds on this and remembers approvals in a
 * set owned by its caller.
 */
#include "agent/confirm.hpp"

#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "agent/cmdsafety/classify.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "dispatch/typed_command.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {
namespace {

// Guards `pending`. It is held only for map work, never during the wait, so answers can get in.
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
    // The entry must exist before the question is emitted, or a quick answer would find no id to
    // match.
    pending[id] = promise;
  }
  // Leaves the map as sole owner. If the promise is then destroyed unanswered, the future becomes
  // ready and get() throws future_error, which counts as no.
  promise.reset();
  // Questions quote model and tool text, so credentials are hidden here too.
  AgentProgress asked{source, "confirm", sanitize_progress_message(question), id};
  if (command) asked.command = sanitize_progress_message(*command);
  emit_agent_progress(app, asked);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Waiting in slices of 250 ms lets a cancelled run be noticed soon, not only at the full
    // limit.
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
    // Taking the promise out and erasing its entry under one lock means a second answer to the
    // same id finds nothing, so set_value cannot be called twice.
    promise = std::move(it->second);
    pending.erase(it);
  }
  // The waiter holds the only other reference to the shared state.
  promise->set_value(approved);
  // True says that a waiting question was found, not that the user approved.
  return true;
}

std::size_t pending_confirmation_count() {
  std::lock_guard lock(pending_mutex);
  return pending.size();
}

util::Result<> ensure_app_control_consent(platform::App* app, const std::string& source, const std::string& process,
                                          const std::string& title, std::set<std::string>& approved_apps) {
  // Case and surrounding blanks are dropped, so `Editor` and ` editor ` share one approval.
  std::string key = lower_text(util::trim_unicode(process));
  if (key.empty() || approved_apps.count(key)) return {};
  std::string label = util::trim_unicode(title).empty() ? process : title + " (" + process + ")";
  // Waits up to the default limit of 300 seconds. Only a yes is stored, so after a refusal the
  // next action asks again.
  if (request_confirmation(app, source, "First action on \"" + label + "\" this task - let Nolari control it?")) {
    approved_apps.insert(key);
    return {};
  }
  return util::fail("Denied: the user has not approved Nolari controlling \"" + process + "\" for this task.");
}

namespace {

struct AgentConfirmArgs {
  std::string request_id;
  bool approved = false;
};
// The unnamed pointer only selects this overload by type; the table is built once and shared.
const dispatch::Fields<AgentConfirmArgs>& record_fields(const AgentConfirmArgs*) {
  using A = AgentConfirmArgs;
  static const dispatch::Fields<A> fields{"AgentConfirmArgs",
                                          {{"requestId", &A::request_id}, {"approved", &A::approved}}};
  return fields;
}

}  // namespace

void register_confirm_commands() {
  dispatch::register_commands({
      dispatch::command("agent_confirm", dispatch::Thread::Gui,
                        [](const AgentConfirmArgs& a) { return answer_confirmation(a.request_id, a.approved); }),
  });
}

}  // namespace trovik::agent
