#pragma once
// The model server script pushed to the notebook service, filled with one
// start's values.
#include <cstdint>
#include <string>
#include <string_view>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

std::string_view model_server_template();
std::string_view proxy_source();

struct ScriptValues {
  std::string topic, api_key, hf_token, model_repo, tag_2gpu, tag_1gpu, file_2gpu, file_1gpu;
  std::uint32_t idle_minutes = 0, max_minutes = 0, context_tokens = 0;
  std::string topic_service;
  std::string ollama_sha256, cloudflared_sha256;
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

}  // namespace trovik::kaggle_model
