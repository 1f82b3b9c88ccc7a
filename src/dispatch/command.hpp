#pragma once
// What a command handler sees of its call, and how it registers itself.
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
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

// Reads one JSON value as T, or throws std::runtime_error with the reader's
// description of the mismatch. Named records specialise this (or provide
// nlohmann from_json) in their own module.
template <class T>
T read_value(const json& v);

// The JSON value an argument key must hold, and the C++ types a handler may
// read it as: Text as std::string; Boolean as bool; I32 as int32_t or
// int64_t; I64 as int64_t; U32 as uint32_t or int64_t; U16 as uint16_t,
// uint32_t, int32_t or int64_t; F64 as double; Texts as
// std::vector<std::string>; Json as json; Record as json or the record's own
// type (any type with a read_value of its module). Described: a key of the
// row's argument struct (dispatch/typed_command.hpp), read by its field list.
enum class ArgType { Text, Boolean, I32, I64, U32, U16, F64, Texts, Json, Record, Described };

// One argument key as the page sends it. A Record is read by its own module;
// `ts` is its type on the page where `type` does not tell it ("WindowPrefs",
// "GlassRect[]"; for a Described key its member's type, "string | null").
struct Arg {
  std::string key;
  ArgType type;
  bool optional = false;
  std::string ts = {};
};

// The C++ type a handler reads a key as, in the terms of the mapping above.
enum class ReadAs { Text, Boolean, I32, I64, U32, U16, F64, Texts, Json, Record };

template <class T>
constexpr ReadAs read_as() {
  if constexpr (std::is_same_v<T, std::string>) return ReadAs::Text;
  else if constexpr (std::is_same_v<T, bool>) return ReadAs::Boolean;
  else if constexpr (std::is_same_v<T, std::int32_t>) return ReadAs::I32;
  else if constexpr (std::is_same_v<T, std::int64_t>) return ReadAs::I64;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return ReadAs::U32;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return ReadAs::U16;
  else if constexpr (std::is_same_v<T, double>) return ReadAs::F64;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return ReadAs::Texts;
  else if constexpr (std::is_same_v<T, json>) return ReadAs::Json;
  else return ReadAs::Record;
}

// Whether a key declared as `declared` may be read as `as`.
bool readable_as(ArgType declared, ReadAs as);

class Invocation {
 public:
  Invocation(std::string command, const json* payload, bool raw_bytes, std::string window_label,
             platform::App& app, const std::vector<Arg>& declared,
             std::shared_ptr<platform::Responder> responder = nullptr)
      : command_(std::move(command)),
        payload_(payload),
        raw_bytes_(raw_bytes),
        window_label_(std::move(window_label)),
        app_(app),
        declared_(declared),
        responder_(std::move(responder)) {}

  const std::string& command() const { return command_; }
  platform::App& app() const { return app_; }
  // The window whose webview made the call; throws when it belongs to no window.
  const std::string& window_label() const;

  template <class T>
  T arg(std::string_view key) const {
    check_declared(key, read_as<T>());
    const json* v = member(key);
    if (!v) throw ArgError(std::string(key), "command " + command_ + " missing required key " + std::string(key));
    return read(key, *v, static_cast<T*>(nullptr));
  }

  template <class T>
  std::optional<T> opt(std::string_view key) const {
    check_declared(key, read_as<T>());
    const json* v = member(key);
    if (!v || v->is_null()) return std::nullopt;
    return read(key, *v, static_cast<T*>(nullptr));
  }

  // The payload's member `key` as given, none when it is missing or the
  // payload is no object; a bytes payload fails (ArgError). For the reader
  // of an argument struct.
  const json* payload_member(std::string_view key) const { return member(key); }

 private:
  const json* member(std::string_view key) const;
  // A key the row does not declare, or read as another type than declared,
  // is the handler's fault: std::logic_error naming the command and the key.
  void check_declared(std::string_view key, ReadAs as) const;

  template <class T>
  T read(std::string_view key, const json& v, T*) const {
    try {
      return read_value<T>(v);
    } catch (const std::exception& e) {
      throw ArgError(std::string(key), e.what());
    }
  }

  std::string command_;
  const json* payload_;
  bool raw_bytes_;
  std::string window_label_;
  platform::App& app_;
  const std::vector<Arg>& declared_;
  std::shared_ptr<platform::Responder> responder_;
  std::optional<std::string> answer_text_;
  friend struct InvocationAccess;
};

// Handlers may return an ordered_json where the member order is fixed.
using Handler = std::function<nlohmann::ordered_json(Invocation&)>;

// The keys of a row written as the command table writes them, in reading
// order: "id: text, limit?: u32". Types: text, boolean, i32, i64, u32, u16,
// f64, text[], json, or a record's name ("WindowPrefs", "GlassRect[]"); a
// "?" marks an optional key. Throws std::logic_error on a malformed list.
std::vector<Arg> keys(std::string_view spec);

// A command's declaration: its name, its thread, its argument keys in the
// order they are read, its result in the interface's types, and its handler.
// The dispatcher reads the keys in this order before the handler runs, so
// the first unreadable one is the one reported. A row made from its
// handler's types (dispatch::command) reads its argument struct itself, in
// the same order, and names the records and unions its types use.
struct CommandRow {
  std::string name;
  Runs runs;
  std::vector<Arg> args;
  std::string result;
  Handler handler;
  bool reads_own_args = false;
  std::vector<RecordShape> records = {};
  std::vector<UnionShape> unions = {};
};

// JSON text a handler wrote itself (a listing of thousands of entries needs
// no JSON tree between its data and the answer).
struct JsonText {
  std::string text;
};
using TextHandler = std::function<JsonText(Invocation&)>;
CommandRow text_command(std::string name, Runs runs, std::vector<Arg> args, std::string result, TextHandler handler);

// The handler of a Deferred command: it throws (an argument error, a
// CommandError) to be answered at once, or keeps the responder and answers
// through it exactly once.
using DeferredHandler = std::function<void(Invocation&, std::shared_ptr<platform::Responder>)>;
namespace detail {
// The row of dispatch::deferred and dispatch::single_flight, typed by them.
CommandRow deferred_row(std::string name, std::vector<Arg> args, DeferredHandler handler);
}  // namespace detail

// The value of an inner layer's result, or its error text as the call's
// failure.
template <class T>
T value_or_fail(util::Result<T> result) {
  if (!result) throw CommandError(std::move(result.error().message));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A text, or null.
inline nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Every declared row, sorted by name (the page's bindings are rendered from it).
std::vector<CommandRow> declared_commands();

// Adds rows to the command table. Called by each module's registration
// function before the event loop starts; a name may be registered once.
void register_commands(std::vector<CommandRow> rows);

}  // namespace dispatch
}  // namespace trovik
