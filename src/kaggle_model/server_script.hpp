#pragma once
// The model server script pushed to the notebook service, filled with one
// start's values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

std::string_view model_server_template();
std::string_view proxy_source();

// Where the script downloads from, keeps its files and listens, and how long
// its minute and its watchdog's round are: the notebook's own values, which
// only a test changes (to loopback stand-ins and a fast clock).
struct ScriptPlaces {
  std::string ollama_releases = "https://github.com/ollama/ollama/releases/download";
  std::string cloudflared_releases = "https://github.com/cloudflare/cloudflared/releases/download";
  std::string model_hub = "https://huggingface.co";
  std::string work_dir = "/tmp", install_dir = "/usr", model_dir = "/kaggle/temp";
  std::uint32_t ollama_port = 11434, proxy_port = 8000;
  // Empty: the self-test goes through the tunnel's own address.
  std::string self_test_base;
  std::uint32_t minute_seconds = 60, watch_seconds = 30;
};

struct ScriptValues {
  std::string topic, api_key, hf_token, model_repo, tag_2gpu, tag_1gpu, file_2gpu, file_1gpu;
  std::uint32_t idle_minutes = 0, max_minutes = 0, context_tokens = 0;
  std::string topic_service;
  std::string ollama_sha256, cloudflared_sha256;
  ScriptPlaces places;
};

// One pass over the template: each placeholder becomes a Python string
// literal (the numbers decimal integers); an inserted value is never looked
// at again.
std::string fill_server_script(std::string_view templ, const ScriptValues& values);
// A Python string literal holding `text` unchanged.
std::string python_string_literal(std::string_view text);

// The values of the settings, checked again (a hand-edited file bypasses the
// update checks): the text of the failed check, else the values with the
// numbers clamped as an update would clamp them.
util::Result<ScriptValues> script_values(const KaggleModelConfig& config, const std::string& topic);

// The script runs no download it has no checksum for: a build made without
// both pins cannot start a model, and says so before anything is pushed.
// The refusal's text, else nothing.
std::optional<std::string> unpinned_downloads(std::string_view ollama_sha256, std::string_view cloudflared_sha256);

}  // namespace trovik::kaggle_model
