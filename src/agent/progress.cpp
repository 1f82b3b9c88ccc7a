#include "agent/progress.hpp"

#include <glib.h>

#include <atomic>
#include <mutex>

#include "platform/app.hpp"
#include "prefs/window_prefs.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/visible_text.hpp"

namespace trovik::agent {
namespace {

struct Rule {
  std::string_view prefix;
  std::size_t least;
};
// Documented fixed beginnings of well-known credential formats.
constexpr Rule kRules[] = {
    {"AIza", 35},  {"sk-ant-", 30}, {"sk-", 24},   {"ghp_", 30},  {"gho_", 30},  {"github_pat_", 40},
    {"xoxb-", 20}, {"xoxp-", 20},   {"xapp-", 20}, {"AKIA", 20},  {"ya29.", 40},
};

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '=' || c == '_';
}

bool is_credential(std::string_view part) {
  if (part.find("://") != std::string_view::npos) return false;
  for (const auto& r : kRules)
    if (part.size() >= r.least && part.substr(0, r.prefix.size()) == r.prefix) return true;
  return false;
}

// A token is also judged part by part between "=" and ":", so a credential
// after "name=", "name:", in a URL query value or in URL user-info is found.
void append_token(std::string& out, std::string_view token) {
  std::size_t start = 0;
  while (start <= token.size()) {
    std::size_t end = token.find_first_of("=:", start);
    if (end == std::string_view::npos) end = token.size();
    std::string_view part = token.substr(start, end - start);
    if (is_credential(part)) {
      out += part.substr(0, 6);
      out += "\u2026[redacted]";
    } else {
      out += part;
    }
    if (end < token.size()) out += token[end];
    start = end + 1;
  }
}

std::mutex listener_mutex;
ProgressListener listener_fn = nullptr;
void* listener_data = nullptr;

}  // namespace

const dispatch::Fields<AgentProgress>& record_fields(const AgentProgress*) {
  using P = AgentProgress;
  static const dispatch::Fields<P> fields{
      "AgentProgress",
      {{"source", &P::source, "string"},
       {"kind", &P::kind, "string"},
       {"message", &P::message, "string"},
       {"request_id", &P::request_id, "string", dispatch::omit_when_absent},
       {"command", &P::command, "string", dispatch::omit_when_absent, "A confirmation's whole command, as redacted as its message."}},
      "The payload of \"agent-progress\"."};
  return fields;
}

void set_progress_listener(ProgressListener fn, void* data) {
  std::lock_guard lock(listener_mutex);
  listener_fn = fn;
  listener_data = data;
}

bool emit_agent_progress(platform::App* app, const AgentProgress& given) {
  // Steps and questions quote model and tool text: nothing in them may hide
  // or reorder what the user reads.
  AgentProgress p = given;
  p.message = util::show_hidden_characters(p.message);
  if (p.command) p.command = util::show_hidden_characters(*p.command);
  ProgressListener fn;
  void* data;
  {
    std::lock_guard lock(listener_mutex);
    fn = listener_fn;
    data = listener_data;
  }
  // Outside the lock: a listener may emit progress itself.
  if (fn) fn(p, data);
  if (!app) return false;
  // An event the pages cannot be sent is not delivered; the run goes on.
  try {
    app->emit("agent-progress", dispatch::record_json(p));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void emit_progress(platform::App* app, std::string_view source, std::string_view kind, std::string_view message) {
  emit_agent_progress(app, {std::string(source), std::string(kind), sanitize_progress_message(message), std::nullopt});
}

std::string sanitize_progress_message(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!token_char(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && token_char(text[j])) ++j;
    append_token(out, text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool has_real_words(std::string_view text) {
  std::size_t run = 0, pos = 0;
  while (pos < text.size()) {
    char32_t c = util::decode_utf8(text, pos);
    bool alpha = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : (c != 0xFFFD && g_unichar_isalpha(c));
    run = alpha ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

bool resolve_banner_pref(const std::string& pref, bool fallback) {
  std::string n = normalize_working_banner(pref);
  if (n == "never") return false;
  if (n == "always") return true;
  return fallback;
}

}  // namespace trovik::agent
