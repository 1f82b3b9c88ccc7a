/*
 * Streams JSON messages into a page by wrapping each one in a script. Sending and ending number
 * their entry under one lock and pass the script to the delivery callback. A channel bound to an
 * app queues that script to the GUI thread and looks the window up by label there, so a window
 * closed meanwhile just drops it.
 */
#include "platform/channel.hpp"

#include <webkit2/webkit2.h>

#include <charconv>

#include "platform/app.hpp"
#include "platform/window.hpp"
#include "runtime/runtime.hpp"

namespace trovik::platform {

namespace {
constexpr std::string_view kPrefix = "__CHANNEL__:";
}

Channel::Channel(App& app, std::string webview_label, std::uint32_t id)
    : Channel(id, [&app, label = std::move(webview_label)](std::string script) {
        runtime::on_gui([&app, label, script = std::move(script)] {
          Window* w = app.window(label);
          if (!w) return;  // the page is gone; nothing to tell
          webkit_web_view_evaluate_javascript(w->webview(), script.c_str(), static_cast<gssize>(script.size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
        }, "a channel message");
      }) {}

Channel::Channel(std::uint32_t id, Deliver deliver) : id_(id), deliver_(std::move(deliver)) {}

std::optional<std::uint32_t> Channel::id_from_arg(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() <= kPrefix.size() || text.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::uint32_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  // All the remaining text must be a number that fits 32 bits: `__CHANNEL__:7` gives 7, but `7x`
  // stops early and 4294967296 overflows.
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last) return std::nullopt;
  return id;
}

std::string Channel::script(std::uint32_t id, const nlohmann::json& entry) {
  // Invalid UTF-8 in a message is replaced, because a strict dump would throw.
  return "window.__TROVIK_INTERNALS__&&window.__TROVIK_INTERNALS__.channelMessage(" + std::to_string(id) + "," +
         entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

// The lock is held while delivering so that scripts leave in index order.
void Channel::send(const nlohmann::json& message) {
  std::lock_guard lock(lock_);
  if (ended_) return;
  deliver_(script(id_, {{"index", next_++}, {"message", message}}));
}

void Channel::end() {
  std::lock_guard lock(lock_);
  if (ended_) return;
  ended_ = true;
  // next_ equals the number of messages sent: after indexes 0 and 1, the end entry carries 2.
  deliver_(script(id_, {{"index", next_}, {"end", true}}));
}

}  // namespace trovik::platform
