#include "dispatch/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "dispatch/command.hpp"
#include "dispatch/record.hpp"
#include "runtime/gui_busy.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::dispatch {

struct InvocationAccess {
  static std::shared_ptr<platform::Responder> responder(Invocation& inv) { return inv.responder_; }
  static std::optional<std::string>& answer_text(Invocation& inv) { return inv.answer_text_; }
};

namespace {

struct Table {
  std::shared_mutex lock;
  std::unordered_map<std::string, CommandRow> rows;
};

Table& table() {
  static Table t;
  return t;
}

const CommandRow* find(const std::string& name) {
  auto& t = table();
  std::shared_lock lock(t.lock);
  auto it = t.rows.find(name);  // exact, byte for byte
  return it == t.rows.end() ? nullptr : &it->second;
}

std::atomic<bool> drift_fails{true};

// Whether this command's drift is the first seen in this process.
bool first_drift_of(const std::string& command) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard guard(lock);
  return seen.insert(command).second;
}

void run_row(const CommandRow& row, platform::App& app, platform::InvokeCall& call) {
  auto& responder = *call.responder;
  try {
    bool deferred = row.runs.thread == Thread::Deferred;
    Invocation inv(call.command, call.raw_bytes ? nullptr : &call.payload, call.raw_bytes, call.window_label, app,
                   deferred ? call.responder : nullptr);
    auto value = row.handler(inv);
    if (deferred) return;
    if (auto& text = InvocationAccess::answer_text(inv)) {
      responder.resolve_text(*text);
      return;
    }
    // An answer that departs from its row's record is the handler's fault.
    if (auto wrong = record_mismatch(row.result, value)) {
      std::string fault = "command " + call.command + " answers what its row does not declare: " + *wrong;
      if (drift_fails.load()) throw std::logic_error(fault);
      if (first_drift_of(call.command)) util::log_warn("dispatch", fault + " (answered as it is)");
    }
    responder.resolve(value);
  } catch (const ArgError& e) {
    responder.reject("invalid args `" + e.key + "` for command `" + call.command + "`: " + e.what());
  } catch (const std::logic_error& e) {
    util::log_error("dispatch", e.what());
    responder.reject(std::string(e.what()));
  } catch (const std::exception& e) {
    responder.reject(std::string(e.what()));
  }
}

}  // namespace

void fail_calls_on_answer_drift(bool fail) { drift_fails.store(fail); }

CommandRow detail::deferred_row(std::string name, std::vector<Arg> args, DeferredHandler handler) {
  return {std::move(name), Thread::Deferred, std::move(args), {},
          [handler = std::move(handler)](Invocation& inv) -> nlohmann::ordered_json {
            handler(inv, InvocationAccess::responder(inv));
            return nullptr;
          }};
}

CommandRow detail::text_row(std::string name, Runs runs, std::vector<Arg> args, TextHandler handler) {
  return {std::move(name), std::move(runs), std::move(args), {},
          [handler = std::move(handler)](Invocation& inv) -> nlohmann::ordered_json {
            InvocationAccess::answer_text(inv) = handler(inv).text;
            return nullptr;
          }};
}

void register_commands(std::vector<CommandRow> rows) {
  auto& t = table();
  std::unique_lock lock(t.lock);
  for (auto& row : rows) {
    auto name = row.name;
    if ((row.runs.thread == Thread::Serial) == row.runs.store.empty())
      throw std::logic_error("a command names a store exactly when it runs Serial: " + name);
    if (t.rows.contains(name)) throw std::logic_error("command registered twice: " + name);
    register_records(row.records);
    register_unions(row.unions);
    t.rows.emplace(name, std::move(row));
  }
}

const std::string& Invocation::window_label() const {
  if (window_label_.empty()) throw CommandError("the calling webview is not part of any window");
  return window_label_;
}

const json* Invocation::payload_member(std::string_view key) const {
  if (raw_bytes_)
    throw ArgError(std::string(key), "command " + command_ + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload");
  if (!payload_ || !payload_->is_object()) return nullptr;
  auto it = payload_->find(key);
  return it == payload_->end() ? nullptr : &*it;
}

std::vector<CommandRow> declared_commands() {
  auto& t = table();
  std::shared_lock lock(t.lock);
  std::vector<CommandRow> rows;
  for (const auto& [name, row] : t.rows) rows.push_back(row);
  std::sort(rows.begin(), rows.end(), [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; });
  return rows;
}

std::vector<std::string> registered_commands() {
  auto& t = table();
  std::shared_lock lock(t.lock);
  std::vector<std::string> names;
  for (const auto& [name, row] : t.rows) names.push_back(name);
  return names;
}

bool dispatch_command(platform::App& app, platform::InvokeCall& call) {
  const CommandRow* row = find(call.command);
  if (!row) return false;
  auto work = [row, &app, call = std::move(call)]() mutable { run_row(*row, app, call); };
  switch (row->runs.thread) {
    case Thread::Blocking:
      runtime::spawn_blocking(std::move(work));
      break;
    case Thread::Serial:
      runtime::spawn_serial(row->runs.store, std::move(work));
      break;
    case Thread::Gui:
    case Thread::Deferred: {
      runtime::GuiBusy busy(row->name);
      work();
      break;
    }
  }
  return true;
}

}  // namespace trovik::dispatch
