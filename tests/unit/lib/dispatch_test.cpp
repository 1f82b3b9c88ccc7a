// The command table: exact name matching, argument reading and its error
// texts, one answer per call.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <mutex>
#include <thread>

#include "dispatch/command.hpp"
#include "dispatch/dispatch.hpp"
#include "dispatch/record.hpp"
#include "dispatch/single_flight.hpp"
#include "runtime/runtime.hpp"
#include "util/captured_stderr.hpp"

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

void register_test_commands() {
  static bool done = false;
  if (done) return;
  done = true;
  dispatch::register_commands({
      {"t_text", Thread::Gui, dispatch::keys("name: text"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::string>("name"); }},
      {"t_bool", Thread::Gui, dispatch::keys("flag: boolean"), "unknown", [](Invocation& inv) -> json { return inv.arg<bool>("flag"); }},
      {"t_i32", Thread::Gui, dispatch::keys("n: i32"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::int32_t>("n"); }},
      {"t_i64", Thread::Gui, dispatch::keys("n: i64"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::int64_t>("n"); }},
      {"t_u32", Thread::Gui, dispatch::keys("n: u32"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::uint32_t>("n"); }},
      {"t_u16", Thread::Gui, dispatch::keys("n: u16"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::uint16_t>("n"); }},
      {"t_f64", Thread::Gui, dispatch::keys("n: f64"), "unknown", [](Invocation& inv) -> json { return inv.arg<double>("n"); }},
      {"t_list", Thread::Gui, dispatch::keys("ids: text[]"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::vector<std::string>>("ids"); }},
      {"t_json", Thread::Gui, dispatch::keys("v: json"), "unknown", [](Invocation& inv) -> json { return inv.arg<json>("v"); }},
      {"t_opt", Thread::Gui, dispatch::keys("limit?: u32"), "unknown",
       [](Invocation& inv) -> json {
         auto limit = inv.opt<std::uint32_t>("limit");
         return limit ? json(*limit) : json("absent");
       }},
      {"t_order", Thread::Gui, dispatch::keys("x: i32, width: i32"), "unknown",
       [](Invocation& inv) -> json {
         inv.arg<std::int32_t>("x");
         inv.arg<std::int32_t>("width");
         return nullptr;
       }},
      {"t_fails", Thread::Gui, {}, "unknown", [](Invocation&) -> json { throw CommandError("Could not start it: busy"); }},
      {"t_async", Thread::Blocking, dispatch::keys("name: text"), "unknown", [](Invocation& inv) -> json { return inv.arg<std::string>("name"); }},
      {"t_window", Thread::Gui, {}, "unknown", [](Invocation& inv) -> json { return inv.window_label(); }},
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
  dispatch::register_commands({{"t_once", Thread::Gui, {}, "unknown", [](Invocation&) -> json { return nullptr; }}});
  EXPECT_THROW(dispatch::register_commands({{"t_once", Thread::Gui, {}, "unknown", [](Invocation&) -> json { return nullptr; }}}),
               std::logic_error);
}

TEST(Dispatcher, ASerialRowNamesItsStoreAndNoOtherRowDoes) {
  auto none = [](Invocation&) -> json { return nullptr; };
  EXPECT_THROW(dispatch::register_commands({{"t_serial_nameless", Thread::Serial, {}, "unknown", none}}), std::logic_error);
  EXPECT_THROW(dispatch::register_commands({{"t_gui_with_store", dispatch::Runs(Thread::Gui, "s"), {}, "unknown", none}}),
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
      {"t_slow_list", dispatch::serial_on("t_sessions"), {}, "unknown",
       [note](Invocation&) -> json {
         gate.pass();
         note("list");
         return "listed";
       }},
      {"t_save", dispatch::serial_on("t_sessions"), {}, "unknown",
       [note](Invocation&) -> json {
         note("save");
         return "saved";
       }},
      {"t_skills", dispatch::serial_on("t_skills"), {}, "unknown",
       [note](Invocation&) -> json {
         note("skills");
         return "skills";
       }},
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
  dispatch::register_commands({dispatch::single_flight_command("t_context", "number", []() -> nlohmann::ordered_json {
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
  dispatch::register_commands({dispatch::text_command("t_text_row", Thread::Blocking, dispatch::keys("name: text"), "unknown", [](Invocation& inv) {
    return dispatch::JsonText{"[{\"name\":" + nlohmann::json(inv.arg<std::string>("name")).dump() + "}]"};
  })});
  EXPECT_EQ(call("t_text_row", {{"name", "a"}}), R"({"ok":[{"name":"a"}]})");
  EXPECT_EQ(call("t_text_row", json::object()),
            R"({"err":"invalid args `name` for command `t_text_row`: command t_text_row missing required key name"})");
}

// The declared keys are read in order before the handler runs, whatever the
// handler reads afterwards.
TEST(Dispatcher, DeclaredKeysAreReadInOrderBeforeTheHandler) {
  static std::atomic<int> ran{0};
  dispatch::register_commands({
      {"t_declared", Thread::Gui, dispatch::keys("x: i32, width?: u32, name: text, prefs: WindowPrefs, after: text"),
       "unknown",
       [](Invocation&) -> json {
         ++ran;
         return "ran";
       }},
  });
  const ArgCase cases[] = {
      {"t_declared", json::object(),
       R"({"err":"invalid args `x` for command `t_declared`: command t_declared missing required key x"})"},
      {"t_declared", {{"x", 1}, {"width", "wide"}},
       R"({"err":"invalid args `width` for command `t_declared`: invalid type: string \"wide\", expected u32"})"},
      {"t_declared", {{"x", 1}, {"width", nullptr}},
       R"({"err":"invalid args `name` for command `t_declared`: command t_declared missing required key name"})"},
      {"t_declared", {{"x", 1}, {"name", "n"}},
       R"({"err":"invalid args `prefs` for command `t_declared`: command t_declared missing required key prefs"})"},
      // A record and the keys after it are its module's to read, in the handler.
      {"t_declared", {{"x", 1}, {"name", "n"}, {"prefs", json::object()}}, R"({"ok":"ran"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.answer) << c.payload;
  EXPECT_EQ(ran, 1);
}

// A handler that reads a key its row does not declare, or as another type,
// is answered as a fault naming the command and the key.
TEST(Dispatcher, AHandlerReadsOnlyItsDeclaredKeysAsDeclared) {
  dispatch::register_commands({
      {"t_undeclared", Thread::Gui, dispatch::keys("name: text"), "unknown",
       [](Invocation& inv) -> json { return inv.opt<std::string>("nmae").value_or(""); }},
      {"t_mistyped", Thread::Gui, dispatch::keys("n: u16"), "unknown",
       [](Invocation& inv) -> json { return inv.arg<std::string>("n"); }},
      {"t_widened", Thread::Gui, dispatch::keys("n: u16, limit: u32, x: i32, prefs: WindowPrefs"), "unknown",
       [](Invocation& inv) -> json {
         return inv.arg<std::int64_t>("n") + inv.arg<std::int64_t>("limit") + inv.arg<std::int64_t>("x") +
                static_cast<std::int64_t>(inv.arg<json>("prefs").size());
       }},
      {"t_narrowed", Thread::Gui, dispatch::keys("n: i64"), "unknown",
       [](Invocation& inv) -> json { return inv.arg<std::int32_t>("n"); }},
      {"t_record_as_text", Thread::Gui, dispatch::keys("prefs: WindowPrefs"), "unknown",
       [](Invocation& inv) -> json { return inv.arg<std::string>("prefs"); }},
  });
  const ArgCase cases[] = {
      {"t_undeclared", {{"name", "a"}}, R"({"err":"command t_undeclared reads the key nmae, which its row does not declare"})"},
      {"t_mistyped", {{"n", 1}}, R"({"err":"command t_mistyped reads the key n as another type than its row declares"})"},
      {"t_widened", {{"n", 1}, {"limit", 2}, {"x", -4}, {"prefs", {{"a", 1}}}}, R"({"ok":0})"},
      {"t_narrowed", {{"n", 1}}, R"({"err":"command t_narrowed reads the key n as another type than its row declares"})"},
      {"t_record_as_text", {{"prefs", json::object()}},
       R"({"err":"command t_record_as_text reads the key prefs as another type than its row declares"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command;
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
const dispatch::Fields<FixtureStep>& record_fields(const FixtureStep*) {
  static const dispatch::Fields<FixtureStep> f{"TStep", {{"kind", &FixtureStep::kind, "'a' | 'b'"}}};
  return f;
}
const dispatch::Fields<FixtureRecord>& record_fields(const FixtureRecord*) {
  static const dispatch::Fields<FixtureRecord> f{"TRecord",
                                                 {{"n", &FixtureRecord::n, "number"},
                                                  {"label", &FixtureRecord::label, "string | null"},
                                                  {"steps", &FixtureRecord::steps, "TStep[]"},
                                                  {"hint", &FixtureRecord::hint, "string", dispatch::omit_when_absent}}};
  return f;
}

// Once per process, whichever test comes first.
void register_fixture_records() {
  static const bool registered = [] {
    dispatch::register_records({dispatch::shape_of<FixtureStep>(), dispatch::shape_of<FixtureRecord>()});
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
      {"t_rec_built", Thread::Gui, {}, "TRecord",
       [](Invocation&) -> nlohmann::ordered_json { return dispatch::record_json(FixtureRecord{7, std::nullopt, {{"b"}}}); }},
      {"t_rec_hinted", Thread::Gui, {}, "TRecord",
       [](Invocation&) -> nlohmann::ordered_json { return dispatch::record_json(FixtureRecord{1, "x", {}, "see"}); }},
      answering("t_rec_none", nullptr),
      answering("t_rec_missing", {{"n", 1}, {"label", "x"}}),
      answering("t_rec_extra", {{"n", 1}, {"label", nullptr}, {"steps", json::array()}, {"lable", "x"}}),
      answering("t_rec_mistyped", {{"n", "1"}, {"label", nullptr}, {"steps", json::array()}}),
      answering("t_rec_deep", {{"n", 1}, {"label", nullptr}, {"steps", {{{"kind", "a"}}, {{"kind", "c"}}}}}),
      answering("t_rec_null_hint", {{"n", 1}, {"label", nullptr}, {"steps", json::array()}, {"hint", nullptr}}),
  });
  const ArgCase cases[] = {
      {"t_rec_built", {}, R"({"ok":{"n":7,"label":null,"steps":[{"kind":"b"}]}})"},
      {"t_rec_hinted", {}, R"({"ok":{"n":1,"label":"x","steps":[],"hint":"see"}})"},
      {"t_rec_none", {}, R"({"ok":null})"},
      {"t_rec_missing", {},
       R"({"err":"command t_rec_missing answers what its row does not declare: answer lacks the key \"steps\" of TRecord"})"},
      {"t_rec_extra", {},
       R"({"err":"command t_rec_extra answers what its row does not declare: answer holds the key \"lable\", which TRecord does not name"})"},
      {"t_rec_mistyped", {},
       R"({"err":"command t_rec_mistyped answers what its row does not declare: answer.n is the text \"1\", not number"})"},
      {"t_rec_deep", {},
       R"({"err":"command t_rec_deep answers what its row does not declare: answer.steps[1].kind is the text \"c\", not 'a' | 'b'"})"},
      // A key that may be left out is still held to its type when present.
      {"t_rec_null_hint", {},
       R"({"err":"command t_rec_null_hint answers what its row does not declare: answer.hint is null, not string"})"},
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

TEST(Dispatcher, KeyListsReadAsTheTableWritesThem) {
  auto args = dispatch::keys("id: text, limit?: u32, ids: text[], body?: json, rects: GlassRect[]");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[1].key, "limit");
  EXPECT_TRUE(args[1].optional);
  EXPECT_EQ(args[1].type, dispatch::ArgType::U32);
  EXPECT_EQ(args[2].type, dispatch::ArgType::Texts);
  EXPECT_EQ(args[4].type, dispatch::ArgType::Record);
  EXPECT_EQ(args[4].record, "GlassRect[]");
  for (const char* bad : {"id", "id: string", ": text", "id?: "}) EXPECT_THROW(dispatch::keys(bad), std::logic_error) << bad;
}

}  // namespace
}  // namespace trovik
