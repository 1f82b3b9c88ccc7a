#include "kaggle_model/config_update.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kaggle_model/model_presets.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace trovik::kaggle_model {
namespace {

std::string trimmed(std::string_view s) { return std::string(util::trim_unicode(s)); }

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_hf_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

template <class T>
T clamp_to(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

const dispatch::Fields<ConfigUpdate>& record_fields(const ConfigUpdate*) {
  using U = ConfigUpdate;
  constexpr auto omit = dispatch::omit_when_absent;
  static const dispatch::Fields<U> fields{"ConfigUpdate",
                                          {{"kaggle_username", &U::kaggle_username, omit},
                                           {"kaggle_token", &U::kaggle_token, omit},
                                           {"hf_token", &U::hf_token, omit},
                                           {"kernel_slug", &U::kernel_slug, omit},
                                           {"preset", &U::preset, omit},
                                           {"idle_minutes", &U::idle_minutes, omit},
                                           {"max_minutes", &U::max_minutes, omit},
                                           {"auto_start", &U::auto_start, omit},
                                           {"thinking", &U::thinking, omit},
                                           {"chat_model", &U::chat_model, omit},
                                           {"enabled", &U::enabled, omit},
                                           {"agent_tool", &U::agent_tool, omit},
                                           {"temperature", &U::temperature, omit},
                                           {"top_p", &U::top_p, omit},
                                           {"max_answer_tokens", &U::max_answer_tokens, omit},
                                           {"system_prompt", &U::system_prompt, omit},
                                           {"context_tokens", &U::context_tokens, omit}},
                                          "What a settings change sends: a key left out (or null) keeps its value."};
  return fields;
}

bool is_valid_name_text(std::string_view text, std::size_t min, std::size_t max, bool upper_allowed) {
  if (text.size() < min || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           (upper_allowed && c >= 'A' && c <= 'Z');
  });
}

std::string clean_token_text(std::string_view text) {
  std::string_view t = util::trim_unicode(text);
  if (auto eq = t.rfind('='); eq != std::string_view::npos) t = t.substr(eq + 1);
  t = util::trim_unicode(t);
  while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
  return std::string(t);
}

std::optional<std::string> hub_token_problem(std::string_view token) {
  if (std::all_of(token.begin(), token.end(), is_hf_token_char)) return std::nullopt;
  return "That does not look like a Hugging Face token (letters, digits, - _ . only).";
}

std::string token_hint(std::string_view token) {
  std::size_t n = util::char_count(token);
  if (n == 0) return "";
  if (n < 8) return "\u2026";
  return "\u2026" + std::string(token.substr(util::byte_offset(token, n - 4)));
}

util::Result<void> validate_kaggle_model_config(KaggleModelConfig& c, const ConfigUpdate& u) {
  if (u.kaggle_username) {
    std::string name = trimmed(*u.kaggle_username);
    if (!name.empty() && !is_valid_name_text(name, 2, 60, true))
      return util::fail(
          "The Kaggle username can only contain letters, digits, - and _ (it is the name in your profile URL).");
    c.kaggle_username = name;
  }
  if (u.kaggle_token) c.kaggle_token = clean_token_text(*u.kaggle_token);
  if (u.hf_token) {
    std::string token = clean_token_text(*u.hf_token);
    if (auto problem = hub_token_problem(token)) return util::fail(*problem);
    c.hf_token = token;
  }
  if (u.kernel_slug) {
    std::string slug = ascii_lower(trimmed(*u.kernel_slug));
    if (!is_valid_name_text(slug, 3, 50, false) || slug.find('_') != std::string::npos)
      return util::fail("The kernel name must be 3-50 characters: lowercase letters, digits and dashes.");
    c.kernel_slug = slug;
  }
  if (u.preset) {
    auto presets = model_presets();
    if (std::none_of(presets.begin(), presets.end(), [&](const ModelPreset& p) { return p.name == *u.preset; }))
      return util::fail("Unknown model preset.");
    c.preset = *u.preset;
  }
  if (u.idle_minutes) c.idle_minutes = clamp_to<std::uint32_t>(*u.idle_minutes, 5, 240);
  if (u.max_minutes) c.max_minutes = clamp_to<std::uint32_t>(*u.max_minutes, 15, 720);
  if (u.auto_start) c.auto_start = *u.auto_start;
  if (u.thinking) c.thinking = *u.thinking;
  if (u.chat_model) {
    if (*u.chat_model != "gemini" && *u.chat_model != "my_ai") return util::fail("Unknown model choice.");
    if (*u.chat_model == "my_ai" && c.kaggle_token.empty())
      return util::fail("Add your Kaggle token first (Settings -> My AI model), then choose My AI.");
    c.chat_model = *u.chat_model;
  }
  if (u.enabled) c.enabled = *u.enabled;
  if (u.agent_tool) c.agent_tool = *u.agent_tool;
  if (u.temperature) {
    float t = static_cast<float>(*u.temperature);
    if (!std::isfinite(t)) return util::fail("Temperature must be a number.");
    c.temperature = clamp_to(t, 0.0f, 2.0f);
  }
  if (u.top_p) {
    float p = static_cast<float>(*u.top_p);
    if (!std::isfinite(p)) return util::fail("Top-p must be a number.");
    c.top_p = clamp_to(p, 0.05f, 1.0f);
  }
  if (u.max_answer_tokens)
    c.max_answer_tokens = *u.max_answer_tokens == 0 ? 0 : clamp_to<std::uint32_t>(*u.max_answer_tokens, 64, 16384);
  if (u.system_prompt) {
    std::string_view prompt = util::trim_unicode(*u.system_prompt);
    c.system_prompt = std::string(util::first_chars(prompt, 4000));
  }
  if (u.context_tokens)
    c.context_tokens = *u.context_tokens == 0 ? 0 : clamp_to<std::uint32_t>(*u.context_tokens, 2048, 32768);

  if (c.kaggle_token.empty() && c.chat_model == "my_ai") c.chat_model = "gemini";
  if (c.access_key.empty()) c.access_key = util::random_uuid_v4_hex() + util::random_uuid_v4_hex();
  return {};
}

namespace {

// The shortest text of the float, read back as the double nearest it, is
// what the JSON writer then prints ("0.7", "2.0"); a value that is not
// finite stays so, and the writer prints null.
double shortest_double(float value) {
  if (!std::isfinite(value)) return value;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

}  // namespace

nlohmann::ordered_json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  return shortest_double(value);
}

const std::vector<dispatch::Field<KaggleModelConfig>>& shared_config_fields() {
  using C = KaggleModelConfig;
  static const std::vector<dispatch::Field<C>> fields{
      {"kernel_slug", &C::kernel_slug},
      {"preset", &C::preset},
      {"idle_minutes", &C::idle_minutes},
      {"max_minutes", &C::max_minutes},
      {"auto_start", &C::auto_start},
      {"thinking", &C::thinking},
      {"chat_model", &C::chat_model},
      {"enabled", &C::enabled},
      {"agent_tool", &C::agent_tool},
      {"temperature", [](const C& c) { return shortest_double(c.temperature); }},
      {"top_p", [](const C& c) { return shortest_double(c.top_p); }},
      {"max_answer_tokens", &C::max_answer_tokens},
      {"system_prompt", &C::system_prompt},
      {"context_tokens", &C::context_tokens},
  };
  return fields;
}

const dispatch::Fields<KaggleModelConfig>& record_fields(const KaggleModelConfig*) {
  using C = KaggleModelConfig;
  static const dispatch::Fields<C> fields = [] {
    dispatch::Fields<C> f{"KaggleModelStatus",
                          {{"kaggle_username", &C::kaggle_username},
                           {"has_kaggle_token", [](const C& c) { return !c.kaggle_token.empty(); }},
                           {"kaggle_token_hint", [](const C& c) { return token_hint(c.kaggle_token); }},
                           {"has_hf_token", [](const C& c) { return !c.hf_token.empty(); }}}};
    const auto& shared = shared_config_fields();
    f.fields.insert(f.fields.end(), shared.begin(), shared.end());
    f.fields.push_back({"has_server", [](const C& c) { return !c.last_url.empty(); }});
    return f;
  }();
  return fields;
}

}  // namespace trovik::kaggle_model
