#include "platform/app.hpp"
#include "platform/gui_stall.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "platform/automation.hpp"
#include "runtime/io_stall.hpp"
#include "platform/core_plugins.hpp"
#include "platform/held_deliveries.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "runtime/gui_busy.hpp"
#include "runtime/runtime.hpp"
#include "util/blocking_call.hpp"
#include "util/log.hpp"

namespace trovik::platform {

struct App::Impl {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ~Impl() { g_main_loop_unref(loop); }
};

namespace {

std::string random_key() {
  unsigned char bytes[32];
  GRand* rand = g_rand_new();  // seeded from /dev/urandom
  for (auto& b : bytes) b = static_cast<unsigned char>(g_rand_int_range(rand, 0, 256));
  g_rand_free(rand);
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (auto b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
Builder& Builder::invoke_handler(std::function<bool(App&, InvokeCall&)> h) {
  invoke_ = std::move(h);
  return *this;
}
Builder& Builder::setup(std::function<void(App&)> s) {
  setup_ = std::move(s);
  return *this;
}
Builder& Builder::on_window_event(std::function<void(Window&, WindowEvent)> h) {
  window_event_ = std::move(h);
  return *this;
}
Builder& Builder::on_exit(std::function<void(App&)> h) {
  exit_ = std::move(h);
  return *this;
}

std::unique_ptr<App> Builder::build(Context context, Options options) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("failed to initialize GTK: cannot open display");
  runtime::set_gui_thread();
  auto core = core_plugins();
  plugins_.insert(plugins_.begin(), std::make_move_iterator(core.begin()), std::make_move_iterator(core.end()));
  std::unique_ptr<App> app(new App(std::move(*this), std::move(context), options));
  for (auto& p : app->plugins_) p->init(*app);  // may end a second instance here
  app->create_windows();
  return app;
}

App::App(Builder&& b, Context context, Options options)
    : context_(std::move(context)),
      options_(options),
      plugins_(std::move(b.plugins_)),
      state_(std::move(b.state_)),
      invoke_(std::move(b.invoke_)),
      setup_(std::move(b.setup_)),
      window_event_(std::move(b.window_event_)),
      exit_(std::move(b.exit_)),
      ipc_key_(random_key()),
      impl_(std::make_unique<Impl>()) {}

App::~App() = default;

void App::create_windows() {
  if (options_.automation) enable_automation(*this, shared_web_context(*this));
  WebKitWebView* first = nullptr;
  for (const auto& config : context_.windows) {
    // One web process serves every window: the pages are ours and small, and
    // a crash reloads them all within a second.
    WebKitWebView* view = create_webview(*this, config, first);
    if (!first) first = view;
    windows_.push_back(std::make_unique<Window>(*this, config, view));
    webkit_web_view_load_uri(view, page_url(*this, config).c_str());
  }
  for (auto& w : windows_) {
    if (!w->config().visible) continue;
    w->show();
    if (w->config().focus) w->set_focus();
  }
}

Window* App::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

Plugin* App::plugin(std::string_view name) {
  for (auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

// Counts the pages an event still has to reach.
struct App::Completion {
  std::atomic<std::size_t> left{1};  // one for the sender, until every page is queued
  std::function<void()> done;
  void release() {
    if (--left == 0 && done) done();
  }
};

void App::emit(const std::string& event, const nlohmann::ordered_json& payload) noexcept {
  emit_matching(EventTarget::any(), event, payload, nullptr);
}

void App::emit_to(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload) noexcept {
  emit_matching(target, event, payload, nullptr);
}

void App::emit_then(const std::string& event, const nlohmann::ordered_json& payload, std::function<void()> delivered) {
  auto completion = std::make_shared<Completion>();
  completion->done = std::move(delivered);
  emit_matching(EventTarget::any(), event, payload, completion);
  completion->release();
}

void App::emit_to_shown(const std::string& event, const nlohmann::ordered_json& payload) noexcept {
  emit_matching(EventTarget::any(), event, payload, nullptr, true);
}

// An event that cannot be sent is logged: the senders, on every kind of
// thread, have nothing better to do with the failure.
void App::emit_matching(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload,
                        const std::shared_ptr<Completion>& completion, bool shown_only) noexcept {
  try {
    queue_event(target, event, payload, completion, shown_only);
  } catch (const std::exception& e) {
    util::log_warn("events", "could not send " + event + ": " + e.what());
  }
}

void App::queue_event(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload,
                      const std::shared_ptr<Completion>& completion, bool shown_only) {
  std::vector<Delivery> pages;
  std::vector<NativeHandler> natives;
  events_.match(event, target, pages, natives);
  // A reading for shown windows wakes the GUI thread for none that is hidden.
  // A page listens only once every window exists, so the list is complete.
  if (shown_only)
    std::erase_if(pages, [this](const Delivery& d) {
      Window* w = window(d.webview);
      return w && !w->shown();
    });
  // One entry per page names its listeners in order, so the payload is
  // copied, written out and parsed once per page however many listen.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> listening;
  for (auto& d : pages) {
    auto it = std::find_if(listening.begin(), listening.end(), [&](const auto& l) { return l.first == d.webview; });
    auto& ids = it != listening.end() ? it->second : listening.emplace_back(d.webview, nlohmann::ordered_json::array()).second;
    ids.push_back(d.id);
  }
  std::vector<std::string> posted;
  for (auto& [webview, ids] : listening)
    if (queue_delivery(webview, {{"event", event}, {"ids", std::move(ids)}, {"payload", payload}}, completion, shown_only))
      posted.push_back(webview);
  // One wake of the GUI thread serves every page the event reaches.
  if (!posted.empty())
    runtime::on_gui([this, posted = std::move(posted)] {
      for (const auto& webview : posted) deliver_pending(webview);
    }, "delivering events");
  if (natives.empty()) return;
  nlohmann::json plain = payload;
  for (auto& handler : natives) runtime::spawn([handler, plain] { handler(plain); });
}

std::uint32_t App::listen(std::string event, NativeHandler handler) {
  return events_.listen_native(std::move(event), EventTarget::any(), std::move(handler));
}

void App::unlisten(const std::string& event, std::uint32_t id) { events_.unlisten(event, id); }

// Events of a burst go to each page in one script call, in order.
bool App::queue_delivery(const std::string& webview, nlohmann::ordered_json entry,
                         const std::shared_ptr<Completion>& completion, bool shown_only) {
  std::lock_guard lock(pending_lock_);
  auto& queue = pending_[webview];
  bool first = queue.entries.empty();
  queue.entries.push_back(std::move(entry));
  queue.shown_only.push_back(shown_only);
  if (completion) {
    ++completion->left;
    queue.completions.push_back(completion);
  }
  return first;
}

namespace {

// A page answers true when a listener is still at work on what it was handed:
// the delivery then ends when the page says so, or when the page goes.
void script_ran(GObject* view, GAsyncResult* result, gpointer data) {
  auto ticket = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  bool held = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);  // a page that went away has still been served
  if (!held) finish_delivery(ticket);
}

}  // namespace

void App::deliver_pending(const std::string& webview) {
  PendingEvents batch;
  {
    std::lock_guard lock(pending_lock_);
    auto it = pending_.find(webview);
    if (it == pending_.end() || it->second.entries.empty()) return;
    batch = std::move(it->second);
    it->second = PendingEvents{};
  }
  auto release = [completions = batch.completions] {
    for (const auto& c : completions) c->release();
  };
  Window* w = window(webview);
  if (w && !w->is_visible()) {
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < batch.entries.size(); ++i)
      if (!batch.shown_only[i]) kept.push_back(std::move(batch.entries[i]));
    batch.entries = std::move(kept);
  }
  if (!w || batch.entries.empty()) {
    release();
    return;
  }
  // A named function called on plain JSON is read by the engine's JSON reader;
  // its script parser would intern every string of the payload instead.
  std::string entries = batch.entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (batch.completions.empty()) {
    std::string script = "window.__TROVIK_INTERNALS__.deliverEvents(" + entries + ")";
    webkit_web_view_evaluate_javascript(w->webview(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return;
  }
  auto ticket = hold_delivery(webview, release);
  std::string script = "window.__TROVIK_INTERNALS__.deliverHeldEvents({\"ticket\":" + std::to_string(ticket) +
                       ",\"batch\":" + entries + "})";
  webkit_web_view_evaluate_javascript(w->webview(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, script_ran,
                                      reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(ticket)));
}

void App::window_event(Window& w, WindowEvent e) {
  runtime::GuiBusy busy("a window event");
  if (window_event_) window_event_(w, e);
}

void App::handle_call(InvokeCall& call) {
  const std::string& name = call.command;
  if (name.rfind("plugin:", 0) == 0) {
    if (!context_.permissions.allows(call.window_label, name)) {
      call.responder->reject("Command " + name + " not allowed by ACL");
      return;
    }
    auto bar = name.find('|');
    Plugin* p = bar == std::string::npos ? nullptr : plugin(name.substr(7, bar - 7));
    if (!p || !p->handle(*this, name.substr(bar + 1), call))
      call.responder->reject("Command " + name + " is not available on this platform");
    return;
  }
  if (!invoke_ || !invoke_(*this, call)) call.responder->reject("Command " + name + " not found");
}

int App::run() {
  for (auto& p : plugins_) p->start(*this);
  // The set-up step runs once the loop is ready.
  bool checks = options_.automation && options_.automation_checks;
  if (checks) gui_stall::watch(*this);
  runtime::on_gui([this, checks] {
    if (setup_) setup_(*this);
    gui_stall::setup_returned();
    if (checks) {
      util::arm_blocking_call_check();
      runtime::watch_io_stalls();
    }
  }, "the set-up step");
  g_main_loop_run(impl_->loop);
  gui_stall::loop_ended();
  if (exit_) exit_(*this);
  return exit_status_;
}

void App::exit(int status) {
  runtime::on_gui([this, status] {
    exit_status_ = status;
    g_main_loop_quit(impl_->loop);
  }, "quitting");
}

}  // namespace trovik::platform
