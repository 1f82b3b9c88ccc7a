#pragma once
// The settings of the user's own hosted model, kept in kaggle_model.json.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

struct KaggleModelConfig {
  std::string kaggle_username;
  std::string kaggle_token;
  std::string hf_token;
  std::string kernel_slug = "nolari-research-model";
  std::string preset = "quality";
  std::uint32_t idle_minutes = 45;
  std::uint32_t max_minutes = 240;
  bool auto_start = true;
  bool thinking = false;
  std::string chat_model = "gemini";
  bool enabled = true;
  bool agent_tool = true;
  float temperature = 0.7f;
  float top_p = 0.9f;
  std::uint32_t max_answer_tokens = 0;
  std::string system_prompt;
  std::uint32_t context_tokens = 0;
  std::string access_key;
  std::string last_url;
  std::uint32_t server_ctx = 0;
};
// The settings as the pages see them ("KaggleModelStatus"): the secrets only
// as whether they are set and a hint.
const dispatch::Fields<KaggleModelConfig>& record_fields(const KaggleModelConfig*);

KaggleModelConfig default_kaggle_model_config();
// <config>/trovik/kaggle_model.json
std::optional<std::filesystem::path> kaggle_model_config_path();
// The record a file text holds: any malformation gives the defaults whole.
KaggleModelConfig parse_kaggle_model_config(std::string_view text);
// The same, with nothing for a file that is no record (kept aside at the next save).
std::optional<KaggleModelConfig> read_kaggle_model_config(std::string_view text);
// A copy of the process-wide record, read from the file on the first call.
KaggleModelConfig load_kaggle_model_config();
// Every writer's read-change-write, under the store's one lock, so a change
// made meanwhile (a settings save during a start) is kept; the record as
// saved. `change` refusing writes nothing; a file that could not be read
// is not written over. The file is written whole, 0600.
util::Result<KaggleModelConfig> update_kaggle_model_config(
    const std::function<util::Result<void>(KaggleModelConfig&)>& change);
// Replaces the stored record whole.
util::Result<void> save_kaggle_model_config(const KaggleModelConfig& config);
// The file's text: two-space indentation, the fields in their order.
std::string kaggle_model_config_text(const KaggleModelConfig& config);

// The own model answers the main chat: enabled, chosen and holding a token.
bool is_chat_model(const KaggleModelConfig& config);
bool own_model_is_chat_model();

}  // namespace trovik::kaggle_model
