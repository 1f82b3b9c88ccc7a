#include "commands/mentions/mentions.hpp"

#include "backend/agent_requests.hpp"
#include "capture/screen_capture.hpp"
#include "clipboard/clipboard.hpp"
#include "input/pointer.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"
#include "web_page/page_text.hpp"

namespace trovik::mentions {
namespace {

std::string first_chars(const std::string& text, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  util::for_each_char(text, [&](char32_t, std::string_view bytes) {
    if (count++ < n) out += bytes;
  });
  return out;
}

std::string strip_prefixes(std::string url) {
  while (url.rfind("https://", 0) == 0) url.erase(0, 8);
  while (url.rfind("http://", 0) == 0) url.erase(0, 7);
  return url;
}

}  // namespace

const dispatch::Fields<MentionAttachment>& record_fields(const MentionAttachment*) {
  using M = MentionAttachment;
  static const dispatch::Fields<M> fields{
      "MentionAttachment",
      {{"kind", &M::kind}, {"label", &M::label}, {"text", &M::text}, {"image_data_url", &M::image_data_url}}};
  return fields;
}

const dispatch::Fields<MentionRequest>& record_fields(const MentionRequest*) {
  using R = MentionRequest;
  static const dispatch::Fields<R> fields{"ResolveMentionArgs",
                                          {{"kind", &R::kind},
                                           {"x", &R::x},
                                           {"y", &R::y},
                                           {"path", &R::path},
                                           {"targetHwnd", &R::target_window}}};
  return fields;
}

MentionAttachment resolve_clipboard() {
  nlohmann::json outcome = clipboard::tool_clipboard(std::nullopt);
  if (outcome.is_object() && outcome.contains("error")) {
    const auto& e = outcome["error"];
    throw CommandError(e.is_string() ? e.get<std::string>() : "clipboard unavailable");
  }
  std::string text;
  if (outcome.is_object() && outcome.contains("result") && outcome["result"].is_string())
    text = outcome["result"].get<std::string>();
  return {"clipboard", "Clipboard", "[CLIPBOARD]\n" + web_page::cap_page_text(text), std::nullopt};
}

MentionAttachment resolve_link(const backend::BackendClient& backend, const std::optional<std::string>& path) {
  if (!path || !(path->rfind("http://", 0) == 0 || path->rfind("https://", 0) == 0))
    throw CommandError("Not a web link.");
  const std::string url = util::lossy_utf8(*path);
  std::pair<std::string, std::string> page;
  try {
    page = backend::fetch_via_backend(backend, url, web_page::kPageTextCap);
  } catch (const std::exception& backend_failure) {
    try {
      page = web_page::fetch_page_text(url);
    } catch (const std::exception& direct_failure) {
      throw CommandError(std::string(backend_failure.what()) + " / " + direct_failure.what());
    }
  }
  std::string title = util::lossy_utf8(page.first);
  std::string_view trimmed_title = util::trim_unicode(title);
  std::string label = !trimmed_title.empty() ? first_chars(std::string(trimmed_title), 80)
                                             : first_chars(strip_prefixes(url), 60);
  return {"link", label,
          "[LINK - " + label + " (" + url + ")]\n" + web_page::cap_page_text(util::lossy_utf8(page.second)),
          std::nullopt};
}

MentionAttachment resolve_mention(AppState& state, const MentionRequest& request) {
  const std::string& kind = request.kind;
  if (kind == "web") return {"web", "Web", std::nullopt, std::nullopt};
  if (kind == "clipboard") return resolve_clipboard();
  if (kind == "link") return resolve_link(*state.backend, request.path);
  if (kind == "file") return resolve_file(request.path);
  if (kind == "screen") {
    std::string image = dispatch::value_or_fail(capture::capture_cursor_screen());
    return {"screen", "Screen", std::nullopt, image};
  }
  if (kind == "window") {
    std::int32_t x, y;
    if (request.x && request.y) {
      x = *request.x;
      y = *request.y;
    } else {
      std::tie(x, y) = input::get_cursor_position();
    }
    auto context = capture::window_context_task(request.target_window.value_or(0), x, y);
    return {"window", context.label, web_page::cap_page_text(context.text), context.image};
  }
  throw CommandError("Unknown mention: " + kind);
}

void register_mention_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("resolve_mention", Thread::Blocking,
                        [](Invocation& inv, const MentionRequest& request) {
                          return resolve_mention(*inv.app().state<AppState>(), request);
                        }),
  });
}

}  // namespace trovik::mentions
