#pragma once
// The message list handed to the own model for one answer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik::kaggle_model {

using Turn = std::pair<std::string, std::string>;  // (role, content)

// The system text first (when it holds more than white space), then the
// newest user/assistant turns that fit 40,000 bytes (the newest always),
// without leading assistant turns.
std::vector<nlohmann::ordered_json> build_own_model_messages(const std::vector<Turn>& turns,
                                                             const std::optional<std::string>& system_text);

}  // namespace trovik::kaggle_model

namespace trovik::kaggle_model {

// Every "<think>...</think>" block removed, then surrounding white space.
std::string strip_think_tags(std::string text);

}  // namespace trovik::kaggle_model
