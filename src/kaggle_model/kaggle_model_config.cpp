#include "kaggle_model/kaggle_model_config.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "kaggle_model/config_update.hpp"
#include "store/record_store.hpp"
#include "util/json_read.hpp"

namespace trovik::kaggle_model {
namespace {

using nlohmann::json;

void read_text(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_string()) throw std::runtime_error("type");
  out = it->get<std::string>();
}

void read_bool(const json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_boolean()) throw std::runtime_error("type");
  out = it->get<bool>();
}

void read_u32(const json& o, const char* key, std::uint32_t& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  std::uint64_t v = 0;
  if (it->is_number_unsigned()) {
    v = it->get<std::uint64_t>();
  } else if (it->is_number_integer()) {
    if (it->get<std::int64_t>() < 0) throw std::runtime_error("range");
    v = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    throw std::runtime_error("type");
  }
  if (v > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("range");
  out = static_cast<std::uint32_t>(v);
}

void read_float(const json& o, const char* key, float& out) {
  auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_number()) throw std::runtime_error("type");
  // A number past a float's range would reach the pages as null.
  float value = static_cast<float>(it->get<double>());
  if (!std::isfinite(value)) throw std::runtime_error("range");
  out = value;
}

}  // namespace

KaggleModelConfig default_kaggle_model_config() { return {}; }

std::optional<std::filesystem::path> kaggle_model_config_path() {
  auto dir = store::config_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "kaggle_model.json";
}

KaggleModelConfig parse_kaggle_model_config(std::string_view text) {
  return read_kaggle_model_config(text).value_or(KaggleModelConfig{});
}

std::optional<KaggleModelConfig> read_kaggle_model_config(std::string_view text) {
  KaggleModelConfig c;
  try {
    auto parsed = util::parse_noting_duplicates(text);
    if (!parsed.duplicates.empty() || !parsed.value.is_object()) return std::nullopt;
    const json& o = parsed.value;
    read_text(o, "kaggle_username", c.kaggle_username);
    read_text(o, "kaggle_token", c.kaggle_token);
    read_text(o, "hf_token", c.hf_token);
    read_text(o, "kernel_slug", c.kernel_slug);
    read_text(o, "preset", c.preset);
    read_u32(o, "idle_minutes", c.idle_minutes);
    read_u32(o, "max_minutes", c.max_minutes);
    read_bool(o, "auto_start", c.auto_start);
    read_bool(o, "thinking", c.thinking);
    read_text(o, "chat_model", c.chat_model);
    read_bool(o, "enabled", c.enabled);
    read_bool(o, "agent_tool", c.agent_tool);
    read_float(o, "temperature", c.temperature);
    read_float(o, "top_p", c.top_p);
    read_u32(o, "max_answer_tokens", c.max_answer_tokens);
    read_text(o, "system_prompt", c.system_prompt);
    read_u32(o, "context_tokens", c.context_tokens);
    read_text(o, "access_key", c.access_key);
    read_text(o, "last_url", c.last_url);
    read_u32(o, "server_ctx", c.server_ctx);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return c;
}

std::string kaggle_model_config_text(const KaggleModelConfig& c) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["kaggle_username"] = c.kaggle_username;
  o["kaggle_token"] = c.kaggle_token;
  o["hf_token"] = c.hf_token;
  for (const auto& f : shared_config_fields()) o[f.key] = f.write(c);
  o["access_key"] = c.access_key;
  o["last_url"] = c.last_url;
  o["server_ctx"] = c.server_ctx;
  return o.dump(2);
}

namespace {

store::RecordStore<KaggleModelConfig>& config_store() {
  static store::RecordStore<KaggleModelConfig> store({
      .path = kaggle_model_config_path,
      .parse = [](const std::string& text) { return read_kaggle_model_config(text); },
      .text = kaggle_model_config_text,
      .save_failed = "Could not save the settings: ",
      .defaults = default_kaggle_model_config,
  });
  return store;
}

}  // namespace

KaggleModelConfig load_kaggle_model_config() { return config_store().load(); }

util::Result<KaggleModelConfig> update_kaggle_model_config(
    const std::function<util::Result<void>(KaggleModelConfig&)>& change) {
  return config_store().update(change);
}

util::Result<void> save_kaggle_model_config(const KaggleModelConfig& config) {
  auto saved = config_store().update([&](KaggleModelConfig& stored) { stored = config; });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

bool is_chat_model(const KaggleModelConfig& config) {
  return config.enabled && config.chat_model == "my_ai" && !config.kaggle_token.empty();
}

bool own_model_is_chat_model() { return is_chat_model(load_kaggle_model_config()); }

}  // namespace trovik::kaggle_model
