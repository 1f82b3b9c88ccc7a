#include "kaggle_model/server_script.hpp"

#include <algorithm>
#include <cstdio>

#include "context/build_settings.hpp"
#include "kaggle_model/config_update.hpp"
#include "kaggle_model/model_presets.hpp"

extern "C" {
extern const char trovik_model_server_py[];
extern const char trovik_model_server_py_end[];
extern const char trovik_proxy_py[];
extern const char trovik_proxy_py_end[];
}

namespace trovik::kaggle_model {

std::string_view model_server_template() {
  return {trovik_model_server_py, static_cast<std::size_t>(trovik_model_server_py_end - trovik_model_server_py)};
}

std::string_view proxy_source() {
  return {trovik_proxy_py, static_cast<std::size_t>(trovik_proxy_py_end - trovik_proxy_py)};
}

std::string python_string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string fill_server_script(std::string_view templ, const ScriptValues& v) {
  const std::pair<std::string_view, std::string> fills[] = {
      {"__TOPIC__", python_string_literal(v.topic)},
      {"__API_KEY__", python_string_literal(v.api_key)},
      {"__HF_TOKEN__", python_string_literal(v.hf_token)},
      {"__MODEL_REPO__", python_string_literal(v.model_repo)},
      {"__TAG_2GPU__", python_string_literal(v.tag_2gpu)},
      {"__TAG_1GPU__", python_string_literal(v.tag_1gpu)},
      {"__FILE_2GPU__", python_string_literal(v.file_2gpu)},
      {"__FILE_1GPU__", python_string_literal(v.file_1gpu)},
      {"__IDLE__", std::to_string(v.idle_minutes)},
      {"__MAX__", std::to_string(v.max_minutes)},
      {"__CTX__", std::to_string(v.context_tokens)},
      {"__TOPIC_SERVICE__", python_string_literal(v.topic_service)},
      {"__OLLAMA_SHA256__", python_string_literal(v.ollama_sha256)},
      {"__CLOUDFLARED_SHA256__", python_string_literal(v.cloudflared_sha256)},
      {"__PROXY_SOURCE__", python_string_literal(proxy_source())},
      {"__OLLAMA_RELEASES__", python_string_literal(v.places.ollama_releases)},
      {"__CLOUDFLARED_RELEASES__", python_string_literal(v.places.cloudflared_releases)},
      {"__MODEL_HUB__", python_string_literal(v.places.model_hub)},
      {"__WORK_DIR__", python_string_literal(v.places.work_dir)},
      {"__INSTALL_DIR__", python_string_literal(v.places.install_dir)},
      {"__MODEL_DIR__", python_string_literal(v.places.model_dir)},
      {"__OLLAMA_PORT__", std::to_string(v.places.ollama_port)},
      {"__PROXY_PORT__", std::to_string(v.places.proxy_port)},
      {"__SELF_TEST_BASE__", python_string_literal(v.places.self_test_base)},
      {"__MINUTE__", std::to_string(v.places.minute_seconds)},
      {"__WATCH_SECONDS__", std::to_string(v.places.watch_seconds)},
  };
  std::string out;
  out.reserve(templ.size() + 16'384);
  std::size_t i = 0;
  while (i < templ.size()) {
    auto at = templ.find("__", i);
    if (at == std::string_view::npos) break;
    bool filled = false;
    for (const auto& [name, value] : fills) {
      if (templ.compare(at, name.size(), name) == 0) {
        out.append(templ.substr(i, at - i));
        out += value;
        i = at + name.size();
        filled = true;
        break;
      }
    }
    if (!filled) {
      out.append(templ.substr(i, at + 1 - i));
      i = at + 1;
    }
  }
  out.append(templ.substr(std::min(i, templ.size())));
  return out;
}

util::Result<ScriptValues> script_values(const KaggleModelConfig& config, const std::string& topic) {
  if (auto problem = hub_token_problem(config.hf_token))
    return util::fail("Your model settings are not valid: " + *problem);
  const auto& preset = find_model_preset(config.preset);
  ScriptValues v;
  v.topic = topic;
  v.api_key = config.access_key;
  v.hf_token = config.hf_token;
  v.model_repo = preset.model;
  v.tag_2gpu = preset.tag_2gpu;
  v.tag_1gpu = preset.tag_1gpu;
  v.file_2gpu = preset.file_2gpu;
  v.file_1gpu = preset.file_1gpu;
  v.idle_minutes = std::clamp<std::uint32_t>(config.idle_minutes, 5, 240);
  v.max_minutes = std::clamp<std::uint32_t>(config.max_minutes, 15, 720);
  v.context_tokens = config.context_tokens == 0 ? 0 : std::clamp<std::uint32_t>(config.context_tokens, 2048, 32768);
  v.topic_service = build::topic_service_url;
  v.ollama_sha256 = build::ollama_sha256;
  v.cloudflared_sha256 = build::cloudflared_sha256;
  return v;
}

std::optional<std::string> unpinned_downloads(std::string_view ollama_sha256, std::string_view cloudflared_sha256) {
  std::string missing;
  if (ollama_sha256.empty()) missing = "the model server (OLLAMA_SHA256)";
  if (cloudflared_sha256.empty())
    missing += (missing.empty() ? "" : " and ") + std::string("the tunnel client (CLOUDFLARED_SHA256)");
  if (missing.empty()) return std::nullopt;
  return "This build cannot start your model: it was made without the checksum of " + missing +
         ", and the notebook installs nothing it cannot check. A build made with both checksums set can start it.";
}

}  // namespace trovik::kaggle_model
