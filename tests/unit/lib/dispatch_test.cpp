// The command table: exact name matching, argument reading and its error
// texts, one answer per call.
#include "dispatch/dispatch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "dispatch/command.hpp"
#include "dispatch/record.hpp"
#include "dispatch/single_flight.hpp"
#include "dispatch/typed_command.hpp"
#include "runtime/runtime.hpp"
#include "util/captured_stderr.hpp"
#include "util/error.hpp"

namespace trovik {
namespace {

using dispatch::Invocation;
using dispatch::Thread;

// Collects the single answer of a call, waiting for async ones.
struct Answer {
  std::mutex m;
  int count = 0;
  std::string text;

  std::shared_ptr<platform::Responder> responder() {
    return std::make_shared<platform::Responder>([this](std::string t) {
      std::lock_guard l(m);
      ++count;
      text = std::move(t);
    });
  }
  // Async answers arrive through the GUI loop, so run it while waiting.
  std::string wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard l(m);
        if (count > 0) return text;
      }
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "no answer";
  }
};

// The responder posts answers to the GUI thread; with no loop running in a
// unit test, the calling thread counts as the GUI thread.
struct GuiThread {
  GuiThread() { runtime::set_gui_thread(); }
};

platform::App& no_app() { return *reinterpret_cast<platform::App*>(alignof(std::max_align_t)); }

// Sends a call and returns its answer slot at once; null when not handled.
std::shared_ptr<Answer> send(const std::string& name, const json& payload, bool raw = false) {
  static GuiThread gui;
  auto answer = std::make_shared<Answer>();
  platform::InvokeCall c;
  c.command = name;
  c.payload = payload;
  c.raw_bytes = raw;
  c.responder = answer->responder();
  const bool handled = dispatch::dispatch_command(no_app(), c);
  c.responder.reset();
  // An unhandled call's responder still settles through the GUI loop; let it
  // land here, not in a later test's wait after this answer is gone.
  if (!handled) answer->wait();
  return handled ? answer : nullptr;
}

std::string call(const std::string& name, const json& payload, bool raw = false) {
  auto answer = send(name, payload, raw);
  return answer ? answer->wait() : "not handled";
}

// A gate a handler waits at until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  void pass() {
    std::unique_lock l(m);
    ++waiting;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  bool wait_for_waiters(int n) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return waiting >= n; });
  }
};

// One argument key of type T, named as the page would name such a key.
template <class T>
struct OneKey {
  T value{};
};
template <class T>
constexpr const char* key_for() {
  if constexpr (std::is_same_v<T, std::string>) return "name";
  else if constexpr (std::is_same_v<T, bool>) return "flag";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "ids";
  else if constexpr (std::is_same_v<T, json>) return "v";
  else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) return "limit";
  else return "n";
}
template <class T>
const dispatch::Fields<OneKey<T>>& record_fields(const OneKey<T>*) {
  static const dispatch::Fields<OneKey<T>> f{"TOneKeyArgs", {{key_for<T>(), &OneKey<T>::value}}};
  return f;
}

// A row that answers its one key as read.
template <class T>
dispatch::CommandRow echo(std::string name, dispatch::Runs runs = Thread::Gui) {
  return dispatch::command(std::move(name), std::move(runs), [](const OneKey<T>& a) { return a.value; });
}

struct OrderArgs {
  std::int32_t x = 0;
  std::int32_t width = 0;
};
const dispatch::Fields<OrderArgs>& record_fields(const OrderArgs*) {
  static const dispatch::Fields<OrderArgs> f{"TOrderArgs", {{"x", &OrderArgs::x}, {"width", &OrderArgs::width}}};
  return f;
}

void register_test_commands() {
  static bool done = false;
  if (done) return;
  done = true;
  dispatch::register_commands({
      echo<std::string>("t_text"),
      echo<bool>("t_bool"),
      echo<std::int32_t>("t_i32"),
      echo<std::int64_t>("t_i64"),
      echo<std::uint32_t>("t_u32"),
      echo<std::uint16_t>("t_u16"),
      echo<double>("t_f64"),
      echo<std::vector<std::string>>("t_list"),
      echo<json>("t_json"),
      dispatch::command("t_opt", Thread::Gui,
                        [](const OneKey<std::optional<std::uint32_t>>& a) {
                          return a.value ? json(*a.value) : json("absent");
                        }),
      dispatch::command("t_order", Thread::Gui, [](const OrderArgs&) {}),
      dispatch::command("t_fails", Thread::Gui, []() -> dispatch::Never { throw CommandError("Could not start it: busy"); }),
      echo<std::string>("t_async", Thread::Blocking),
      dispatch::command("t_window", Thread::Gui, [](Invocation& inv) { return inv.window_label(); }),
  });
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { register_test_commands(); }
};

TEST_F(Dispatch, NamesMatchExactly) {
  EXPECT_EQ(call("t_text", {{"name", "a"}}), R"({"ok":"a"})");
  for (const char* wrong : {"T_text", "t_text ", "t_tex", "t_textt", ""})
    EXPECT_EQ(call(wrong, {{"name", "a"}}), "not handled") << wrong;
}

struct ArgCase {
  const char* command;
  json payload;
  const char* answer;
};

TEST_F(Dispatch, ReadsEachArgumentType) {
  const ArgCase cases[] = {
      {"t_text", {{"name", "x"}}, R"({"ok":"x"})"},
      {"t_text", {{"name", 5}}, R"({"err":"invalid args `name` for command `t_text`: invalid type: integer `5`, expected a string"})"},
      {"t_text", json::object(), R"({"err":"invalid args `name` for command `t_text`: command t_text missing required key name"})"},
      {"t_text", json::array(), R"({"err":"invalid args `name` for command `t_text`: command t_text missing required key name"})"},
      {"t_text", {{"name", nullptr}}, R"({"err":"invalid args `name` for command `t_text`: invalid type: null, expected a string"})"},
      {"t_bool", {{"flag", true}}, R"({"ok":true})"},
      {"t_bool", {{"flag", "true"}}, R"({"err":"invalid args `flag` for command `t_bool`: invalid type: string \"true\", expected a boolean"})"},
      {"t_i32", {{"n", -5}}, R"({"ok":-5})"},
      {"t_i32", {{"n", 2147483648LL}}, R"({"err":"invalid args `n` for command `t_i32`: invalid value: integer `2147483648`, expected i32"})"},
      {"t_i32", {{"n", 1.5}}, R"({"err":"invalid args `n` for command `t_i32`: invalid type: floating point `1.5`, expected i32"})"},
      {"t_i64", {{"n", -9007199254740993LL}}, R"({"ok":-9007199254740993})"},
      {"t_u32", {{"n", 4294967295LL}}, R"({"ok":4294967295})"},
      {"t_u32", {{"n", -1}}, R"({"err":"invalid args `n` for command `t_u32`: invalid value: integer `-1`, expected u32"})"},
      {"t_u16", {{"n", 65535}}, R"({"ok":65535})"},
      {"t_u16", {{"n", 65536}}, R"({"err":"invalid args `n` for command `t_u16`: invalid value: integer `65536`, expected u16"})"},
      {"t_f64", {{"n", 2}}, R"({"ok":2.0})"},
      {"t_f64", {{"n", "2"}}, R"({"err":"invalid args `n` for command `t_f64`: invalid type: string \"2\", expected f64"})"},
      {"t_list", {{"ids", {"a", "b"}}}, R"({"ok":["a","b"]})"},
      {"t_list", {{"ids", {"a", 1}}}, R"({"err":"invalid args `ids` for command `t_list`: invalid type: integer `1`, expected a string"})"},
      {"t_list", {{"ids", "a"}}, R"({"err":"invalid args `ids` for command `t_list`: invalid type: string \"a\", expected a sequence"})"},
      {"t_json", {{"v", {{"any", {1, 2}}}}}, R"({"ok":{"any":[1,2]}})"},
      {"t_json", {{"v", nullptr}}, R"({"ok":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command << " " << c.payload;
}

TEST_F(Dispatch, OptionalKeysAreAbsentWhenMissingNullOrNoObject) {
  for (const json& payload : {json::object(), json{{"limit", nullptr}}, json("not an object"), json(7)})
    EXPECT_EQ(call("t_opt", payload), R"({"ok":"absent"})") << payload;
  EXPECT_EQ(call("t_opt", {{"limit", 5}}), R"({"ok":5})");
  EXPECT_EQ(call("t_opt", {{"limit", "5"}}),
            R"({"err":"invalid args `limit` for command `t_opt`: invalid type: string \"5\", expected u32"})");
  EXPECT_EQ(call("t_opt", {{"limit", -1}}),
            R"({"err":"invalid args `limit` for command `t_opt`: invalid value: integer `-1`, expected u32"})");
}

TEST_F(Dispatch, TheFirstUnreadableKeyInOrderIsReported) {
  EXPECT_EQ(call("t_order", json::object()),
            R"({"err":"invalid args `x` for command `t_order`: command t_order missing required key x"})");
}

TEST_F(Dispatch, ExtraMembersAreIgnored) {
  EXPECT_EQ(call("t_text", {{"name", "a"}, {"other", 1}}), R"({"ok":"a"})");
}

TEST_F(Dispatch, ByteBodiesCannotBeReadAsKeys) {
  EXPECT_EQ(call("t_text", nullptr, /*raw=*/true),
            R"({"err":"invalid args `name` for command `t_text`: command t_text expected a value for key name but the IPC call used a bytes payload"})");
}

TEST_F(Dispatch, HandlerErrorsRejectUnchanged) {
  EXPECT_EQ(call("t_fails", json::object()), R"({"err":"Could not start it: busy"})");
}

TEST_F(Dispatch, AsyncCommandsAnswerFromTheirTaskWithTheSameErrors) {
  EXPECT_EQ(call("t_async", {{"name", "later"}}), R"({"ok":"later"})");
  EXPECT_EQ(call("t_async", json::object()),
            R"({"err":"invalid args `name` for command `t_async`: command t_async missing required key name"})");
}

TEST_F(Dispatch, ACallFromNoWindowIsRefusedWhenTheHandlerNeedsIt) {
  EXPECT_EQ(call("t_window", json::object()), R"({"err":"the calling webview is not part of any window"})");
}

TEST(Responder, AnswersOnceAndSettlesAForgottenCall) {
  GuiThread gui;
  std::vector<std::string> sent;
  auto r = std::make_shared<platform::Responder>([&](std::string t) { sent.push_back(t); });
  r->resolve(1);
  r->reject("late");
  EXPECT_EQ(sent, std::vector<std::string>{R"({"ok":1})"});
}

// A sender holds the page's reply objects, which only the GUI thread may
// release: also when a worker answers the call and lets go of it only after
// the answer has reached the page.
TEST(Responder, ItsSenderIsReleasedOnTheGuiThread) {
  GuiThread gui;
  std::mutex m;
  std::condition_variable cv;
  bool sent = false, worker_done = false;
  std::optional<std::thread::id> released_on;
  std::shared_ptr<int> held(new int(0), [&](int* p) {
    delete p;
    std::lock_guard l(m);
    released_on = std::this_thread::get_id();
  });
  auto r = std::make_shared<platform::Responder>([held, &m, &cv, &sent](std::string) {
    std::lock_guard l(m);
    sent = true;
    cv.notify_all();
  });
  held.reset();
  std::thread worker([&, r = std::move(r)]() mutable {
    r->resolve(1);
    std::unique_lock l(m);
    cv.wait(l, [&] { return sent; });
    l.unlock();
    r.reset();
    l.lock();
    worker_done = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      std::lock_guard l(m);
      if ((worker_done && released_on) || std::chrono::steady_clock::now() > deadline) break;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_EQ(released_on, std::this_thread::get_id());
}

TEST(Dispatcher, RegisteringANameTwiceIsAnError) {
  dispatch::register_commands({dispatch::command("t_once", Thread::Gui, [] {})});
  EXPECT_THROW(dispatch::register_commands({dispatch::command("t_once", Thread::Gui, [] {})}), std::logic_error);
}

TEST(Dispatcher, ASerialRowNamesItsStoreAndNoOtherRowDoes) {
  auto none = [] {};
  EXPECT_THROW(dispatch::register_commands({dispatch::command("t_serial_nameless", Thread::Serial, none)}), std::logic_error);
  EXPECT_THROW(dispatch::register_commands({dispatch::command("t_gui_with_store", dispatch::Runs(Thread::Gui, "s"), none)}),
               std::logic_error);
}

// One strand per store: a call waits for the earlier calls of its own store,
// never for another store's.
TEST(Dispatcher, SerialCallsOfAStoreRunInOrderBesideOtherStores) {
  static Gate gate;
  static std::mutex order_lock;
  static std::vector<std::string> order;
  auto note = [](const std::string& what) {
    std::lock_guard l(order_lock);
    order.push_back(what);
  };
  dispatch::register_commands({
      dispatch::command("t_slow_list", dispatch::serial_on("t_sessions"),
                        [note] {
                          gate.pass();
                          note("list");
                          return std::string("listed");
                        }),
      dispatch::command("t_save", dispatch::serial_on("t_sessions"),
                        [note] {
                          note("save");
                          return std::string("saved");
                        }),
      dispatch::command("t_skills", dispatch::serial_on("t_skills"),
                        [note] {
                          note("skills");
                          return std::string("skills");
                        }),
  });
  auto list = send("t_slow_list", json::object());
  ASSERT_TRUE(gate.wait_for_waiters(1));
  auto save = send("t_save", json::object());
  EXPECT_EQ(call("t_skills", json::object()), R"({"ok":"skills"})");  // while the list still runs
  gate.release();
  EXPECT_EQ(list->wait(), R"({"ok":"listed"})");
  EXPECT_EQ(save->wait(), R"({"ok":"saved"})");
  EXPECT_EQ(order, (std::vector<std::string>{"skills", "list", "save"}));
}

TEST(Dispatcher, ASingleFlightReadServesEveryCallThatArrivesWhileItRuns) {
  static Gate gate;
  static std::atomic<int> reads{0};
  static std::atomic<bool> fail{false};
  dispatch::register_commands({dispatch::single_flight("t_context", [] {
    int n = ++reads;
    if (n == 1) gate.pass();
    if (fail) throw CommandError("no context");
    return n;
  })});
  auto first = send("t_context", json::object());
  ASSERT_TRUE(gate.wait_for_waiters(1));
  auto second = send("t_context", json::object());
  auto third = send("t_context", json::object());
  gate.release();
  for (const auto& answer : {first, second, third}) EXPECT_EQ(answer->wait(), R"({"ok":1})");
  EXPECT_EQ(reads, 1);
  // Once it has answered, the next call reads again; a failure reaches its callers.
  EXPECT_EQ(call("t_context", json::object()), R"({"ok":2})");
  fail = true;
  EXPECT_EQ(call("t_context", json::object()), R"({"err":"no context"})");
}

TEST(Dispatcher, ATextRowAnswersItsJsonTextUnchanged) {
  dispatch::register_commands({dispatch::text_command<json>("t_text_row", Thread::Blocking, [](const OneKey<std::string>& a) {
    return dispatch::JsonText{"[{\"name\":" + json(a.value).dump() + "}]"};
  })});
  EXPECT_EQ(call("t_text_row", {{"name", "a"}}), R"({"ok":[{"name":"a"}]})");
  EXPECT_EQ(call("t_text_row", json::object()),
            R"({"err":"invalid args `name` for command `t_text_row`: command t_text_row missing required key name"})");
}

struct FixtureStep {
  std::string kind;
};
struct FixtureRecord {
  std::uint32_t n = 0;
  std::optional<std::string> label;
  std::vector<FixtureStep> steps;
  std::optional<std::string> hint = {};
};
inline constexpr dispatch::Union kFixtureKind{"TKind", "a", "b"};
const dispatch::Fields<FixtureStep>& record_fields(const FixtureStep*) {
  static const dispatch::Fields<FixtureStep> f{"TStep",
                                               {{"kind", &FixtureStep::kind, dispatch::literal(kFixtureKind)}}};
  return f;
}
const dispatch::Fields<FixtureRecord>& record_fields(const FixtureRecord*) {
  static const dispatch::Fields<FixtureRecord> f{"TRecord",
                                                 {{"n", &FixtureRecord::n},
                                                  {"label", &FixtureRecord::label},
                                                  {"steps", &FixtureRecord::steps},
                                                  {"hint", &FixtureRecord::hint, dispatch::omit_when_absent}}};
  return f;
}

// Once per process, whichever test comes first.
void register_fixture_records() {
  static const bool registered = [] {
    dispatch::register_records(dispatch::records_named_by<FixtureRecord>());
    return true;
  }();
  (void)registered;
}

// A handler that writes its own answer under a record's name is held to the
// record's keys and their kinds, however deep.
TEST(Dispatcher, AnAnswerDepartingFromItsRecordIsAnError) {
  register_fixture_records();
  auto answering = [](const char* name, json answer) -> dispatch::CommandRow {
    return {name, Thread::Gui, {}, "TRecord | null", [answer](Invocation&) -> json { return answer; }};
  };
  dispatch::register_commands({
      dispatch::command("t_rec_built", Thread::Gui, [] { return FixtureRecord{7, std::nullopt, {{"b"}}}; }),
      dispatch::command("t_rec_hinted", Thread::Gui, [] { return FixtureRecord{1, "x", {}, "see"}; }),
      answering("t_rec_none", nullptr),
      answering("t_rec_missing", {{"n", 1}, {"label", "x"}}),
      answering("t_rec_extra", {{"n", 1}, {"label", nullptr}, {"steps", json::array()}, {"lable", "x"}}),
      answering("t_rec_mistyped", {{"n", "1"}, {"label", nullptr}, {"steps", json::array()}}),
      answering("t_rec_deep", {{"n", 1}, {"label", nullptr}, {"steps", {{{"kind", "a"}}, {{"kind", "c"}}}}}),
      answering("t_rec_null_hint", {{"n", 1}, {"label", nullptr}, {"steps", json::array()}, {"hint", nullptr}}),
      {"t_rec_undescribed", Thread::Gui, {}, "TUndescribed", [](Invocation&) -> json { return json::object(); }},
  });
  const ArgCase cases[] = {
      {"t_rec_built", {}, R"({"ok":{"n":7,"label":null,"steps":[{"kind":"b"}]}})"},
      {"t_rec_hinted", {}, R"({"ok":{"n":1,"label":"x","steps":[],"hint":"see"}})"},
      {"t_rec_none", {}, R"({"ok":null})"},
      {"t_rec_missing",
       {},
       R"({"err":"command t_rec_missing answers what its row does not declare: answer lacks the key \"steps\" of TRecord"})"},
      {"t_rec_extra",
       {},
       R"({"err":"command t_rec_extra answers what its row does not declare: answer holds the key \"lable\", which TRecord does not name"})"},
      {"t_rec_mistyped",
       {},
       R"({"err":"command t_rec_mistyped answers what its row does not declare: answer.n is the text \"1\", not number"})"},
      {"t_rec_deep",
       {},
       R"({"err":"command t_rec_deep answers what its row does not declare: answer.steps[1].kind is the text \"c\", not TKind"})"},
      // A key that may be left out is still held to its type when present.
      {"t_rec_null_hint",
       {},
       R"({"err":"command t_rec_null_hint answers what its row does not declare: answer.hint is null, not string"})"},
      // Every result is described: a name nothing describes is no type to take on trust.
      {"t_rec_undescribed",
       {},
       R"({"err":"command t_rec_undescribed answers what its row does not declare: answer is declared as TUndescribed, which nothing describes"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command;
}

// The same drift in the user's program: the answer goes out as the handler
// made it, and one line per command names the key, however often it is called.
TEST(Dispatcher, InTheUsersProgramADriftIsAnsweredAndLoggedOnce) {
  register_fixture_records();
  dispatch::register_commands({
      {"t_drift_user", Thread::Gui, {}, "TRecord",
       [](Invocation&) -> json { return {{"n", 1}, {"label", nullptr}, {"steps", json::array()}, {"lable", "x"}}; }},
  });
  ::testing::CapturedStderr log;
  dispatch::fail_calls_on_answer_drift(false);
  const std::string first = call("t_drift_user", json::object()), second = call("t_drift_user", json::object());
  dispatch::fail_calls_on_answer_drift(true);
  const std::string answered = R"({"ok":{"label":null,"lable":"x","n":1,"steps":[]}})";
  EXPECT_EQ(first, answered);
  EXPECT_EQ(second, answered);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[dispatch] command t_drift_user answers what its row does not declare: answer holds the key "
                             "\"lable\", which TRecord does not name (answered as it is)"});
  EXPECT_EQ(call("t_drift_user", json::object()),
            R"({"err":"command t_drift_user answers what its row does not declare: answer holds the key \"lable\", which TRecord does not name"})")
      << "failing again once tests and automation runs ask for it";
}

// A command's arguments as a struct: read by its field list before the
// handler runs, in the list's order, with the same texts as the one-key rows
// above; an optional member is a key that may be missing or null, and the
// first key that cannot be read is the one reported.
struct FixtureArgs {
  std::string name;
  std::optional<std::uint32_t> limit;
  std::int32_t x = 0;
  FixtureRecord record;
};
const dispatch::Fields<FixtureArgs>& record_fields(const FixtureArgs*) {
  static const dispatch::Fields<FixtureArgs> f{"FixtureArgs",
                                               {{"name", &FixtureArgs::name},
                                                {"limit", &FixtureArgs::limit},
                                                {"x", &FixtureArgs::x},
                                                {"record", &FixtureArgs::record}}};
  return f;
}

TEST(TypedCommand, ItsArgumentStructIsReadWithTheDispatchersErrors) {
  static std::atomic<int> ran{0};
  dispatch::register_commands({dispatch::command("t_typed", Thread::Gui, [](const FixtureArgs& a) {
    ++ran;
    return a.name + " " + (a.limit ? std::to_string(*a.limit) : "-") + " " + std::to_string(a.x) + " " +
           std::to_string(a.record.n);
  })});
  const json record = {{"n", 3}};
  const ArgCase cases[] = {
      {"t_typed", {{"name", "a"}, {"x", -2}, {"record", record}}, R"({"ok":"a - -2 3"})"},
      {"t_typed",
       {{"name", "a"}, {"limit", nullptr}, {"x", 1}, {"record", record}, {"other", 1}},
       R"({"ok":"a - 1 3"})"},
      {"t_typed", {{"name", "a"}, {"limit", 7}, {"x", 1}, {"record", record}}, R"({"ok":"a 7 1 3"})"},
      {"t_typed", json::object(),
       R"({"err":"invalid args `name` for command `t_typed`: command t_typed missing required key name"})"},
      {"t_typed", json("not an object"),
       R"({"err":"invalid args `name` for command `t_typed`: command t_typed missing required key name"})"},
      {"t_typed",
       {{"name", 5}},
       R"({"err":"invalid args `name` for command `t_typed`: invalid type: integer `5`, expected a string"})"},
      {"t_typed",
       {{"name", nullptr}},
       R"({"err":"invalid args `name` for command `t_typed`: invalid type: null, expected a string"})"},
      {"t_typed",
       {{"name", "a"}, {"limit", -1}},
       R"({"err":"invalid args `limit` for command `t_typed`: invalid value: integer `-1`, expected u32"})"},
      {"t_typed",
       {{"name", "a"}, {"limit", 1}},
       R"({"err":"invalid args `x` for command `t_typed`: command t_typed missing required key x"})"},
      {"t_typed",
       {{"name", "a"}, {"limit", nullptr}},
       R"({"err":"invalid args `x` for command `t_typed`: command t_typed missing required key x"})"},
      {"t_typed",
       {{"name", "a"}, {"x", 1}},
       R"({"err":"invalid args `record` for command `t_typed`: command t_typed missing required key record"})"},
      {"t_typed",
       {{"name", "a"}, {"x", 2147483648LL}},
       R"({"err":"invalid args `x` for command `t_typed`: invalid value: integer `2147483648`, expected i32"})"},
      {"t_typed",
       {{"name", "a"}, {"x", 1}, {"record", {{"n", "3"}}}},
       R"({"err":"invalid args `record` for command `t_typed`: invalid type: string \"3\", expected u32"})"},
      {"t_typed",
       {{"name", "a"}, {"x", 1}, {"record", 4}},
       R"({"err":"invalid args `record` for command `t_typed`: invalid type: integer `4`, expected struct TRecord"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.answer) << c.payload;
  EXPECT_EQ(
      call("t_typed", nullptr, /*raw=*/true),
      R"({"err":"invalid args `name` for command `t_typed`: command t_typed expected a value for key name but the IPC call used a bytes payload"})");
  EXPECT_EQ(ran, 3) << "the handler runs only once every key is read";
}

// What the row tells the page comes from the same types: the keys in order,
// each with its member's type, and the result from the handler's return.
TEST(TypedCommand, ItsRowIsMadeFromTheHandlersTypes) {
  auto row = dispatch::command("t_typed_row", Thread::Gui,
                               [](const FixtureArgs&) { return util::Result<std::vector<FixtureRecord>>{}; });
  std::vector<std::string> keys;
  for (const auto& a : row.args) keys.push_back(a.key + (a.optional ? "?: " : ": ") + a.ts);
  EXPECT_EQ(keys, (std::vector<std::string>{"name: string", "limit?: number | null", "x: number", "record: TRecord"}));
  EXPECT_EQ(row.result, "TRecord[]");
  std::vector<std::string> named;
  for (const auto& r : row.records) named.push_back(r.name);
  EXPECT_EQ(named, (std::vector<std::string>{"TRecord", "TStep"}));
  EXPECT_EQ(dispatch::command("t_typed_none", Thread::Gui, [] {}).result, "null");
  auto polled = dispatch::single_flight("t_typed_poll", [] { return FixtureRecord{}; });
  EXPECT_EQ(polled.result, "TRecord");
  EXPECT_EQ(polled.records.size(), 2u);
}

// A text of a literal union is checked against the union's values, in the
// answer itself or inside a record; a failed Result rejects with its text.
TEST(TypedCommand, AnAnswerOutsideItsUnionIsAnError) {
  static std::string answer;
  dispatch::register_commands({
      dispatch::command("t_kind", Thread::Gui, dispatch::literal(kFixtureKind), [] { return answer; }),
      dispatch::command("t_steps", Thread::Gui,
                        [] {
                          return std::vector<FixtureStep>{{"a"}, {answer}};
                        }),
      dispatch::command("t_result", Thread::Gui, [] { return util::Result<std::string>{util::fail("It went away")}; }),
  });
  answer = "b";
  EXPECT_EQ(call("t_kind", json::object()), R"({"ok":"b"})");
  EXPECT_EQ(call("t_steps", json::object()), R"({"ok":[{"kind":"a"},{"kind":"b"}]})");
  answer = "c";
  EXPECT_EQ(call("t_kind", json::object()),
            R"({"err":"command t_kind answers what its row does not declare: answer is the text \"c\", not TKind"})");
  EXPECT_EQ(
      call("t_steps", json::object()),
      R"({"err":"command t_steps answers what its row does not declare: answer[1].kind is the text \"c\", not TKind"})");
  EXPECT_EQ(call("t_result", json::object()), R"({"err":"It went away"})");
}

}  // namespace
}  // namespace trovik
