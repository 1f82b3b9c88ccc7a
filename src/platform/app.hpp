#pragma once
// The application: its windows, managed state, events, plugins and IPC.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/config.hpp"
#include "platform/events.hpp"
#include "platform/ipc.hpp"

namespace trovik::platform {

class App;
class Window;

// A framework plugin: answers "plugin:<name>|<command>" calls.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called before the windows are made.
  virtual void init(App&) {}
  // Called when the event loop starts.
  virtual void start(App&) {}
  // Returns false when the plugin has no such command.
  virtual bool handle(App& app, const std::string& command, InvokeCall& call) = 0;
};

enum class WindowEvent { CloseRequested, FocusGained, FocusLost };

struct Options {
  bool automation = false;  // WebKit's automation mode, for WebDriver
  // Under automation: the GUI-thread stall watch and the blocking-call check.
  // The bench turns them off to time what the user's build does.
  bool automation_checks = true;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> p);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }
  Builder& invoke_handler(std::function<bool(App&, InvokeCall&)> h);
  Builder& setup(std::function<void(App&)> s);  // throws to abort start-up
  Builder& on_window_event(std::function<void(Window&, WindowEvent)> h);
  Builder& on_exit(std::function<void(App&)> h);

  // Creates the application and its windows; throws std::runtime_error.
  std::unique_ptr<App> build(Context context, Options options);

 private:
  friend class App;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::function<bool(App&, InvokeCall&)> invoke_;
  std::function<void(App&)> setup_;
  std::function<void(Window&, WindowEvent)> window_event_;
  std::function<void(App&)> exit_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  const Options& options() const { return options_; }

  // The window of that label, or nullptr. GUI thread only.
  Window* window(std::string_view label);
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }

  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // From any thread. Events go to every window, or to the targets that match.
  // Payload objects keep their member order. Never throws: an event that
  // cannot be sent is logged.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) noexcept;
  void emit_to(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload) noexcept;
  // Like emit; `delivered` runs once, on the GUI thread or at once, when
  // every page that listens has run the event's script, and the work its
  // listeners handed it to has ended (held_deliveries.hpp), or the page has
  // gone (closed, reloaded, crashed): at once when no page listens. A sender
  // that waits for it paces itself to what the pages take in.
  void emit_then(const std::string& event, const nlohmann::ordered_json& payload, std::function<void()> delivered);
  // Like emit, but a page whose window is hidden when the event reaches it
  // is left out: for readings sent many times a second that the next one
  // replaces, so a window shown again is up to date within one reading.
  void emit_to_shown(const std::string& event, const nlohmann::ordered_json& payload) noexcept;
  std::uint32_t listen(std::string event, NativeHandler handler);
  void unlisten(const std::string& event, std::uint32_t id);
  EventRegistry& events() { return events_; }

  Plugin* plugin(std::string_view name);

  // Runs the event loop until exit(); returns the exit status.
  int run();
  // Ends the event loop from any thread; run() then returns `status`.
  void exit(int status);
  int exit_status() const { return exit_status_; }

  // Internal to the platform layer.
  void handle_call(InvokeCall& call);
  void deliver_pending(const std::string& webview);
  void window_event(Window& w, WindowEvent e);
  const std::string& ipc_key() const { return ipc_key_; }

 private:
  friend class Builder;
  App(Builder&& b, Context context, Options options);
  void create_windows();
  struct Completion;
  struct PendingEvents {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    std::vector<std::shared_ptr<Completion>> completions;
    std::vector<bool> shown_only;  // per entry: dropped when the window is hidden
  };
  void emit_matching(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload,
                     const std::shared_ptr<Completion>& completion, bool shown_only = false) noexcept;
  void queue_event(const EventTarget& target, const std::string& event, const nlohmann::ordered_json& payload,
                   const std::shared_ptr<Completion>& completion, bool shown_only);
  // True when the page had nothing pending, so a delivery must be posted.
  bool queue_delivery(const std::string& webview, nlohmann::ordered_json entry,
                      const std::shared_ptr<Completion>& completion, bool shown_only);

  Context context_;
  Options options_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::function<bool(App&, InvokeCall&)> invoke_;
  std::function<void(App&)> setup_;
  std::function<void(Window&, WindowEvent)> window_event_;
  std::function<void(App&)> exit_;
  std::vector<std::unique_ptr<Window>> windows_;
  EventRegistry events_;
  std::string ipc_key_;
  std::mutex pending_lock_;
  std::map<std::string, PendingEvents> pending_;  // by webview
  int exit_status_ = 0;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovik::platform
