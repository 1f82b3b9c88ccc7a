#include "agent/own_model/adapter.hpp"

#include <algorithm>
#include <deque>

#include "util/json_text.hpp"
#include "util/text.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kImageNote =
    "[A screenshot was attached here, but you are a text-only model and cannot see images. Use the text tools "
    "instead: read_app_content, get_screen_context, find_elements, list_windows.]";
constexpr std::string_view kRemovalNote =
    "[Earlier steps were removed to fit the model's context window. Re-check anything you depend on - read files "
    "again rather than assuming.]";
constexpr std::string_view kTrimMarker = "\n...[trimmed to fit the model's context window]...\n";
const std::vector<std::string_view> kNeverOffered = {"click", "double_click", "scroll", "capture_screen"};

ordered_json message(std::string_view role, std::string content) {
  ordered_json m = ordered_json::object();
  m["role"] = role;
  m["content"] = std::move(content);
  return m;
}

std::string name_of(const json& v, const char* fallback) { return util::json_text_or(v, "name", fallback); }

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\n" : "") + texts[i];
  return out;
}

std::size_t content_chars(const ordered_json& m) {
  auto c = m.find("content");
  return c != m.end() && c->is_string() ? util::char_count(c->get_ref<const std::string&>()) : 0;
}

std::string role_of(const ordered_json& m) { return util::json_text_or(m, "role"); }

}  // namespace

ChatMessages to_openai_messages(const std::string& system, const std::vector<json>& history) {
  ChatMessages out{message("system", system)};
  std::deque<std::pair<std::string, std::string>> pending;  // (id, tool name)
  unsigned counter = 0;
  for (const auto& entry : history) {
    const json* parts = nullptr;
    std::string role;
    if (entry.is_object()) {
      if (auto r = entry.find("role"); r != entry.end() && r->is_string()) role = r->get<std::string>();
      if (auto p = entry.find("parts"); p != entry.end() && p->is_array()) parts = &*p;
    }
    static const json kNoParts = json::array();
    const json& list = parts ? *parts : kNoParts;
    if (role == "model") {
      pending.clear();
      ordered_json calls = ordered_json::array();
      std::vector<std::string> texts;
      for (const auto& part : list) {
        if (!part.is_object()) continue;
        if (auto fc = part.find("functionCall"); fc != part.end()) {
          std::string id = "call_" + std::to_string(++counter);
          std::string name = name_of(*fc, "tool");
          json args = fc->is_object() && fc->contains("args") ? (*fc)["args"] : json::object();
          ordered_json call = ordered_json::object();
          call["id"] = id;
          call["type"] = "function";
          call["function"] = {{"name", name}, {"arguments", args.dump()}};
          calls.push_back(std::move(call));
          pending.emplace_back(id, name);
        }
        if (auto t = part.find("text"); t != part.end() && t->is_string()) texts.push_back(t->get<std::string>());
      }
      auto m = message("assistant", joined(texts));
      if (!calls.empty()) m["tool_calls"] = std::move(calls);
      out.push_back(std::move(m));
      continue;
    }
    std::vector<std::string> texts;
    bool image = false;
    for (const auto& part : list) {
      if (!part.is_object()) continue;
      if (auto fr = part.find("functionResponse"); fr != part.end()) {
        std::string name = name_of(*fr, "tool");
        std::string id;
        auto match = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.second == name; });
        if (match != pending.end()) {
          id = match->first;
          pending.erase(match);
        } else {
          id = "call_" + std::to_string(++counter);
        }
        ordered_json tool = ordered_json::object();
        tool["role"] = "tool";
        tool["tool_call_id"] = id;
        tool["name"] = name;
        tool["content"] = fr->is_object() && fr->contains("response") ? (*fr)["response"].dump() : "{}";
        out.push_back(std::move(tool));
      } else if (part.contains("inlineData")) {
        image = true;
      } else if (auto t = part.find("text"); t != part.end() && t->is_string()) {
        texts.push_back(t->get<std::string>());
      }
    }
    std::string content = joined(texts);
    if (image) content += (content.empty() ? "" : "\n") + std::string(kImageNote);
    if (util::has_non_space(util::lossy_utf8(content))) out.push_back(message("user", std::move(content)));
  }
  return out;
}

std::optional<ordered_json> to_function_tool(const json& declaration, const std::vector<std::string_view>& excluded) {
  if (!declaration.is_object()) return std::nullopt;
  auto n = declaration.find("name");
  if (n == declaration.end() || !n->is_string()) return std::nullopt;
  std::string name = n->get<std::string>();
  if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) return std::nullopt;
  ordered_json fn = ordered_json::object();
  fn["name"] = name;
  auto d = declaration.find("description");
  fn["description"] = d != declaration.end() ? ordered_json(*d) : ordered_json("");
  auto p = declaration.find("parameters");
  fn["parameters"] = p != declaration.end() ? ordered_json(*p) : ordered_json({{"type", "object"}, {"properties", ordered_json::object()}});
  ordered_json tool = ordered_json::object();
  tool["type"] = "function";
  tool["function"] = std::move(fn);
  return tool;
}

ordered_json to_openai_tools(const json& declarations, std::size_t description_limit, std::size_t schema_limit) {
  ordered_json out = ordered_json::array();
  if (!declarations.is_array()) return out;
  for (const auto& d : declarations) {
    auto tool = to_function_tool(d, kNeverOffered);
    if (!tool) continue;
    auto& fn = (*tool)["function"];
    if (fn["description"].is_string())
      fn["description"] = shorten_description(fn["description"].get<std::string>(), description_limit);
    fn["parameters"] = normalize_schema(fn["parameters"], schema_limit);
    out.push_back(std::move(*tool));
  }
  return out;
}

std::string shorten_description(std::string_view text, std::size_t limit) {
  std::string_view t = util::trim_unicode(text);
  if (util::char_count(t) <= limit) return std::string(t);
  std::string_view prefix = util::first_chars(t, limit);
  if (auto stop = prefix.rfind(". "); stop != std::string_view::npos && stop >= limit / 3)
    return std::string(prefix.substr(0, stop + 1));
  if (auto blank = prefix.rfind(' '); blank != std::string_view::npos && blank > limit / 2)
    return std::string(prefix.substr(0, blank)) + "...";
  return std::string(prefix) + "...";
}

ordered_json normalize_schema(const ordered_json& value, std::size_t limit) {
  if (value.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& v : value) out.push_back(normalize_schema(v, limit));
    return out;
  }
  if (!value.is_object()) return value;
  ordered_json out = ordered_json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "description" && it->is_string())
      out[it.key()] = shorten_description(it->get<std::string>(), limit);
    else
      out[it.key()] = normalize_schema(*it, limit);
  }
  return out;
}

std::size_t estimate_tool_tokens(const ordered_json& tools) { return tools.dump().size() / 3; }

std::size_t estimate_message_tokens(const ChatMessages& messages) {
  std::size_t sum = 0;
  for (const auto& m : messages) {
    sum += content_chars(m) + 16;
    if (auto c = m.find("tool_calls"); c != m.end()) sum += c->dump().size();
  }
  return sum / 3;
}

void trim_message_content(ordered_json& m, std::size_t head, std::size_t tail) {
  if (!m.is_object()) return;
  auto c = m.find("content");
  if (c == m.end() || !c->is_string()) return;
  const std::string& text = c->get_ref<const std::string&>();
  std::size_t n = util::char_count(text);
  if (n <= head + tail + 60) return;
  std::string cut = std::string(util::first_chars(text, head)) + std::string(kTrimMarker) +
                    text.substr(util::byte_offset(text, n - tail));
  *c = std::move(cut);
}

bool fit_context_window(ChatMessages& messages, std::size_t tool_tokens, std::size_t budget) {
  bool note_present = std::any_of(messages.begin(), messages.end(), [](const ordered_json& m) {
    auto c = m.find("content");
    return c != m.end() && c->is_string() && c->get_ref<const std::string&>().starts_with("[Earlier steps were removed");
  });
  auto fits = [&] { return estimate_message_tokens(messages) + tool_tokens <= budget; };
  for (int reductions = 0; !fits() && reductions < 400; ++reductions) {
    auto tool = std::find_if(messages.begin(), messages.end(),
                             [](const ordered_json& m) { return role_of(m) == "tool" && content_chars(m) > 1100; });
    if (tool != messages.end()) {
      trim_message_content(*tool, 500, 500);
      continue;
    }
    if (std::count_if(messages.begin(), messages.end(), [](const ordered_json& m) { return role_of(m) == "assistant"; }) >= 2) {
      auto first = std::find_if(messages.begin(), messages.end(), [](const ordered_json& m) { return role_of(m) == "assistant"; });
      auto end = first + 1;
      while (end != messages.end() && role_of(*end) == "tool") ++end;
      messages.erase(first, end);
      if (!note_present) {
        std::size_t at = messages.size() > 1 && role_of(messages[1]) == "user" ? 2 : 1;
        messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(std::min(at, messages.size())),
                        message("user", std::string(kRemovalNote)));
        note_present = true;
      }
      continue;
    }
    auto big_user = std::find_if(messages.begin() + std::min<std::ptrdiff_t>(1, messages.size()), messages.end(),
                                 [](const ordered_json& m) { return role_of(m) == "user" && content_chars(m) > 5200; });
    if (big_user != messages.end()) {
      trim_message_content(*big_user, 1500, 3500);
      continue;
    }
    std::ptrdiff_t longest = -1;
    std::size_t longest_chars = 0;
    for (std::size_t i = 1; i < messages.size(); ++i) {
      if (role_of(messages[i]) == "system") continue;
      if (content_chars(messages[i]) >= longest_chars) {
        longest_chars = content_chars(messages[i]);
        longest = static_cast<std::ptrdiff_t>(i);
      }
    }
    if (longest < 0 || longest_chars <= 3000) break;
    trim_message_content(messages[static_cast<std::size_t>(longest)], 1200, 1200);
  }
  return fits();
}

}  // namespace trovik::agent
