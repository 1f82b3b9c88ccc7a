#pragma once
// What a command handler sees of its call, and how it registers itself.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dispatch/record.hpp"
#include "platform/ipc.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik {

using nlohmann::json;

// A failure whose text the page shows unchanged.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace dispatch {

// Where a command's handler runs. Gui: on the GUI thread, answering at once;
// it touches no file, socket or child process. Blocking: on the blocking
// pool. Serial: on the blocking pool, one after another in call order with
// the other commands of the same store (the commands that change a store's
// files, and the reads of them, so a read sees every write asked for before
// it; another store never waits behind them). Deferred: on the GUI thread
// too, but only to read its arguments and hand the work on: its handler
// answers through the call's responder later, from any thread, so a call
// that waits holds no thread.
enum class Thread { Gui, Serial, Blocking, Deferred };

// A row's thread, and for a Serial row the store whose strand it joins.
struct Runs {
  Thread thread;
  std::string store;
  Runs(Thread t) : thread(t) {}  // NOLINT: rows name a thread directly
  Runs(Thread t, std::string s) : thread(t), store(std::move(s)) {}
};

// Serial on the strand of `store`.
inline Runs serial_on(std::string store) { return {Thread::Serial, std::move(store)}; }

// Raised while reading an argument; the dispatcher wraps it in the
// "invalid args" sentence.
struct ArgError : std::runtime_error {
  std::string key;
  ArgError(std::string k, const std::string& reason) : std::runtime_error(reason), key(std::move(k)) {}
};

// One argument key as the page sends it, and its type on the page (its
// member's type, "string | null").
struct Arg {
  std::string key;
  bool optional = false;
  std::string ts = {};
};

class Invocation {
 public:
  Invocation(std::string command, const json* payload, bool raw_bytes, std::string window_label,
             platform::App& app, std::shared_ptr<platform::Responder> responder = nullptr)
      : command_(std::move(command)),
        payload_(payload),
        raw_bytes_(raw_bytes),
        window_label_(std::move(window_label)),
        app_(app),
        responder_(std::move(responder)) {}

  const std::string& command() const { return command_; }
  platform::App& app() const { return app_; }
  // The window whose webview made the call; throws when it belongs to no window.
  const std::string& window_label() const;

  // The payload's member `key` as given, none when it is missing or the
  // payload is no object; a bytes payload fails (ArgError). For the reader
  // of an argument struct.
  const json* payload_member(std::string_view key) const;

 private:
  std::string command_;
  const json* payload_;
  bool raw_bytes_;
  std::string window_label_;
  platform::App& app_;
  std::shared_ptr<platform::Responder> responder_;
  std::optional<std::string> answer_text_;
  friend struct InvocationAccess;
};

// A row's handler as the dispatcher runs it: the answer as JSON, its members
// in the order they are written.
using Handler = std::function<nlohmann::ordered_json(Invocation&)>;

// A command's declaration: its name, its thread, its argument keys in the
// order they are read, its result in the interface's types, its handler,
// and the records and unions its types name. Rows are made from their
// handlers' types (dispatch/typed_command.hpp), whose handler reads its
// argument struct in the keys' order, so the first unreadable key is the
// one reported.
struct CommandRow {
  std::string name;
  Runs runs;
  std::vector<Arg> args;
  std::string result;
  Handler handler;
  std::vector<RecordShape> records = {};
  std::vector<UnionShape> unions = {};
};

// JSON text a handler wrote itself (a listing of thousands of entries needs
// no JSON tree between its data and the answer).
struct JsonText {
  std::string text;
};
using TextHandler = std::function<JsonText(Invocation&)>;

// The handler of a Deferred command: it throws (an argument error, a
// CommandError) to be answered at once, or keeps the responder and answers
// through it exactly once.
using DeferredHandler = std::function<void(Invocation&, std::shared_ptr<platform::Responder>)>;
namespace detail {
// The rows of dispatch::deferred, dispatch::single_flight and
// dispatch::text_command, typed by them.
CommandRow deferred_row(std::string name, std::vector<Arg> args, DeferredHandler handler);
CommandRow text_row(std::string name, Runs runs, std::vector<Arg> args, TextHandler handler);
}  // namespace detail

// The value of an inner layer's result, or its error text as the call's
// failure.
template <class T>
T value_or_fail(util::Result<T> result) {
  if (!result) throw CommandError(std::move(result.error().message));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Every declared row, sorted by name (the page's bindings are rendered from it).
std::vector<CommandRow> declared_commands();

// Adds rows to the command table. Called by each module's registration
// function before the event loop starts; a name may be registered once.
void register_commands(std::vector<CommandRow> rows);

}  // namespace dispatch
}  // namespace trovik
