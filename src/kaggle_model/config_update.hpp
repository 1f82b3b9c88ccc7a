#pragma once
// What the settings page may change, how a change is checked and completed,
// and the view of the settings the pages get (never a token).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kaggle_model/kaggle_model_config.hpp"
#include "util/error.hpp"

namespace trovik::kaggle_model {

// Every field optional (null counts as absent, unknown keys are skipped);
// the settings page cannot set access_key, last_url or server_ctx.
struct ConfigUpdate {
  std::optional<std::string> kaggle_username, kaggle_token, hf_token, kernel_slug, preset;
  std::optional<std::uint32_t> idle_minutes, max_minutes;
  std::optional<bool> auto_start, thinking;
  std::optional<std::string> chat_model;
  std::optional<bool> enabled, agent_tool;
  std::optional<double> temperature, top_p;
  std::optional<std::uint32_t> max_answer_tokens;
  std::optional<std::string> system_prompt;
  std::optional<std::uint32_t> context_tokens;
};

const dispatch::Fields<ConfigUpdate>& record_fields(const ConfigUpdate*);

// Checks the update field by field, applies it to `config` and completes
// the record (chat model without a token, a missing access key). The first
// failing check's text; the record is then half changed and to be dropped.
util::Result<void> validate_kaggle_model_config(KaggleModelConfig& config, const ConfigUpdate& update);

// Byte length within the bounds; lower-case ASCII letters, digits, "-", "_",
// and upper-case letters when allowed.
bool is_valid_name_text(std::string_view text, std::size_t min, std::size_t max, bool upper_allowed);
// The refusal of a hub token with a character outside letters, digits,
// "-", "_" and ".", or nothing.
std::optional<std::string> hub_token_problem(std::string_view token);
// A pasted token without its "NAME=" part and its quotes.
std::string clean_token_text(std::string_view text);
// "", "…" or "…" and the last four characters.
std::string token_hint(std::string_view token);

// The float as the shortest decimal that reads back to it (null when not finite).
nlohmann::ordered_json float_json(float value);

// The fields the file and the pages' view share, kernel_slug to
// context_tokens, in their order.
const std::vector<dispatch::Field<KaggleModelConfig>>& shared_config_fields();

}  // namespace trovik::kaggle_model
