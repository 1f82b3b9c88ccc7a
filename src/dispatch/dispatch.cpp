/*
 * Keeps the process-wide table of commands and carries each call from its name to its answer.
 * dispatch_command finds the row, moves the call into a closure and runs that on the thread the
 * row asks for. There run_row builds the Invocation, reads the declared keys, calls the handler
 * and resolves or rejects through the call's responder. Registration has to come before the first
 * call of a command, and rows stay in the table once added, which lets work keep a pointer to its
 * row.
 */
#include "dispatch/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <map>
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

// Gives the code here writable access to two members of Invocation: deferred_command passes the
// responder on to its handler, while text_command stores a text that run_row then sends.
struct InvocationAccess {
  static std::shared_ptr<platform::Responder> responder(Invocation& inv) { return inv.responder_; }
  static std::optional<std::string>& answer_text(Invocation& inv) { return inv.answer_text_; }
};

namespace {

// Rows are added but never changed or removed, and an unordered_map keeps its elements in place
// when it rehashes. A change that erases or replaces rows would break the pointers find hands out
// after its lock is released.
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

// Reads each declared key as its type; a record is left to its module's
// reader in the handler, which then reads it and the keys after it.
void read_declared_args(const Invocation& inv, const std::vector<Arg>& args) {
  for (const auto& a : args) {
    // The null pointer only carries the type T and is never dereferenced. The values read are
    // dropped: what counts is that a bad argument throws before the handler has done anything.
    auto read = [&]<class T>(T*) {
      if (a.optional)
        (void)inv.opt<T>(a.key);
      else
        (void)inv.arg<T>(a.key);
    };
    switch (a.type) {
      case ArgType::Text: read(static_cast<std::string*>(nullptr)); break;
      case ArgType::Boolean: read(static_cast<bool*>(nullptr)); break;
      case ArgType::I32: read(static_cast<std::int32_t*>(nullptr)); break;
      case ArgType::I64: read(static_cast<std::int64_t*>(nullptr)); break;
      case ArgType::U32: read(static_cast<std::uint32_t*>(nullptr)); break;
      case ArgType::U16: read(static_cast<std::uint16_t*>(nullptr)); break;
      case ArgType::F64: read(static_cast<double*>(nullptr)); break;
      case ArgType::Texts: read(static_cast<std::vector<std::string>*>(nullptr)); break;
      case ArgType::Json: read(static_cast<json*>(nullptr)); break;
      case ArgType::Record:
        read(static_cast<json*>(nullptr));
        // Going on would let a fault in a later key be reported ahead of one inside the record.
        return;
    }
  }
}

// Atomic because handlers on several threads read it while it may be set.
std::atomic<bool> drift_fails{true};

// Whether this command's drift is the first seen in this process.
bool first_drift_of(const std::string& command) {
  static std::mutex lock;
  static std::set<std::string> seen;
  std::lock_guard guard(lock);
  return seen.insert(command).second;
}

// Turns every std::exception into a rejection, so none reaches the thread that runs the work. The
// first matching catch wins, so the specific types have to stand before std::exception.
void run_row(const CommandRow& row, platform::App& app, platform::InvokeCall& call) {
  auto& responder = *call.responder;
  try {
    bool deferred = row.runs.thread == Thread::Deferred;
    // A raw call passes no payload, and member() relies on the bytes pointer to tell that from a
    // missing key. The responder goes in only for Deferred; in the other modes the answer is sent
    // below.
    Invocation inv(call.command, call.raw_bytes ? nullptr : &call.payload, call.raw_bytes, call.window_label, app,
                   row.args, deferred ? call.responder : nullptr);
    read_declared_args(inv, row.args);
    auto value = row.handler(inv);
    // The handler holds the responder now and may answer later; the null it returned must not be
    // sent as the answer.
    if (deferred) return;
    // A text answer goes out as it stands, without the check against the row's result type.
    if (auto& text = InvocationAccess::answer_text(inv)) {
      responder.resolve_text(*text);
      return;
    }
    // An answer that departs from its row's record is the handler's fault.
    if (auto wrong = record_mismatch(row.result, value)) {
      std::string fault = "command " + call.command + " answers what its row does not declare: " + *wrong;
      // Caught below as a logic_error, so the fault is both logged and sent as the rejection.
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

CommandRow deferred_command(std::string name, std::vector<Arg> args, std::string result, DeferredHandler handler) {
  return {std::move(name), Thread::Deferred, std::move(args), std::move(result),
          [handler = std::move(handler)](Invocation& inv) -> nlohmann::ordered_json {
            handler(inv, InvocationAccess::responder(inv));
            return nullptr;
          }};
}

CommandRow text_command(std::string name, Runs runs, std::vector<Arg> args, std::string result, TextHandler handler) {
  return {std::move(name), std::move(runs), std::move(args), std::move(result), [handler = std::move(handler)](Invocation& inv) -> nlohmann::ordered_json {
            // Storing the text, even an empty one, is what tells run_row to use resolve_text and
            // ignore the null.
            InvocationAccess::answer_text(inv) = handler(inv).text;
            return nullptr;
          }};
}

void register_commands(std::vector<CommandRow> rows) {
  auto& t = table();
  std::unique_lock lock(t.lock);
  for (auto& row : rows) {
    // Copied first, because the row is moved into the table and the error below still needs the
    // name.
    auto name = row.name;
    // Two flags are compared, and equal means wrong: Serial with an empty store is true == true,
    // and Blocking with a store is false == false.
    if ((row.runs.thread == Thread::Serial) == row.runs.store.empty())
      throw std::logic_error("a command names a store exactly when it runs Serial: " + name);
    if (!t.rows.emplace(name, std::move(row)).second)
      throw std::logic_error("command registered twice: " + name);
  }
}

const std::string& Invocation::window_label() const {
  if (window_label_.empty()) throw CommandError("the calling webview is not part of any window");
  return window_label_;
}

// An integer may be read as a wider type that holds all its values, never a narrower one:
// 3000000000 fits U32 and I64 but not I32, so U32 is not readable as I32. A Record is also
// readable as Json, which read_declared_args needs.
bool readable_as(ArgType declared, ReadAs as) {
  switch (declared) {
    case ArgType::Text: return as == ReadAs::Text;
    case ArgType::Boolean: return as == ReadAs::Boolean;
    case ArgType::I32: return as == ReadAs::I32 || as == ReadAs::I64;
    case ArgType::I64: return as == ReadAs::I64;
    case ArgType::U32: return as == ReadAs::U32 || as == ReadAs::I64;
    case ArgType::U16: return as == ReadAs::U16 || as == ReadAs::U32 || as == ReadAs::I32 || as == ReadAs::I64;
    case ArgType::F64: return as == ReadAs::F64;
    case ArgType::Texts: return as == ReadAs::Texts;
    case ArgType::Json: return as == ReadAs::Json;
    case ArgType::Record: return as == ReadAs::Json || as == ReadAs::Record;
  }
  return false;
}

// Compares the handler's read with its own row, not with what was sent. A mismatch is therefore a
// logic_error, which run_row logs, and not an ArgError blamed on the caller.
void Invocation::check_declared(std::string_view key, ReadAs as) const {
  auto it = std::find_if(declared_.begin(), declared_.end(), [&](const Arg& a) { return a.key == key; });
  if (it == declared_.end())
    throw std::logic_error("command " + command_ + " reads the key " + std::string(key) + ", which its row does not declare");
  if (!readable_as(it->type, as))
    throw std::logic_error("command " + command_ + " reads the key " + std::string(key) +
                           " as another type than its row declares");
}

const json* Invocation::member(std::string_view key) const {
  // Has to come first: a raw call also has a null payload_, and would otherwise look like one that
  // merely lacks the key.
  if (raw_bytes_)
    throw ArgError(std::string(key), "command " + command_ + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload");
  if (!payload_ || !payload_->is_object()) return nullptr;
  auto it = payload_->find(key);
  // A key present with the value null gives a pointer to that null, while nullptr means absent.
  // The pointer leads into the payload and is valid only as long as that is.
  return it == payload_->end() ? nullptr : &*it;
}

// Parses a row's key list: "id: text, limit?: i32, opts: Options" gives a required Text, an
// optional I32 and a Record whose record is "Options". An empty spec gives no keys.
std::vector<Arg> keys(std::string_view spec) {
  static const std::map<std::string_view, ArgType> kTypes = {
      {"text", ArgType::Text}, {"boolean", ArgType::Boolean}, {"i32", ArgType::I32},   {"i64", ArgType::I64},
      {"u32", ArgType::U32},   {"u16", ArgType::U16},         {"f64", ArgType::F64},   {"text[]", ArgType::Texts},
      {"json", ArgType::Json}};
  auto trim = [](std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
  };
  std::vector<Arg> out;
  while (!spec.empty()) {
    auto comma = spec.find(',');
    auto item = trim(spec.substr(0, comma));
    // The last item needs its own case: npos + 1 wraps to 0, which would leave spec unchanged and
    // loop forever.
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    auto colon = item.find(':');
    if (colon == std::string_view::npos) throw std::logic_error("a key without a type: " + std::string(item));
    auto name = trim(item.substr(0, colon));
    auto type = trim(item.substr(colon + 1));
    // The mark belongs to the name, so "limit?" becomes the optional key "limit", and a lone "?"
    // is left empty and refused below.
    bool optional = !name.empty() && name.back() == '?';
    if (optional) name.remove_suffix(1);
    if (name.empty() || type.empty()) throw std::logic_error("a malformed key: " + std::string(item));
    Arg arg{std::string(name), ArgType::Record, optional};
    if (auto it = kTypes.find(type); it != kTypes.end())
      arg.type = it->second;
    else if (type.front() >= 'A' && type.front() <= 'Z')
      arg.record = std::string(type);
    else
      throw std::logic_error("an unknown key type: " + std::string(item));
    out.push_back(std::move(arg));
  }
  return out;
}

std::vector<CommandRow> declared_commands() {
  auto& t = table();
  std::shared_lock lock(t.lock);
  std::vector<CommandRow> rows;
  for (const auto& [name, row] : t.rows) rows.push_back(row);
  // The map's order is unspecified; sorting keeps the generated contract the same from run to run.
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
  // Returns before the call is moved from, so the caller still holds it whole and can answer it.
  if (!row) return false;
  // The closure owns the call, since the work may run after this function returns; app is held by
  // reference and has to outlive it.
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
      // Both modes run on the calling thread before this returns, and busy covers just that time,
      // not a Deferred answer sent later.
      runtime::GuiBusy busy(row->name);
      work();
      break;
    }
  }
  return true;
}

}  // namespace trovik::dispatch
