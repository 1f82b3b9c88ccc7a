#pragma once
// The run's conversation with the model and its upkeep.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trovik::agent {

using History = std::vector<nlohmann::json>;

void history_push_user_text(History& h, const std::string& text);
bool is_tool_result_entry(const nlohmann::json& entry);
std::vector<std::size_t> tool_result_indices(const History& h);
const nlohmann::json* function_response_of(const nlohmann::json& part);
std::string tool_result_text(const nlohmann::json& response);
void shorten_old_results(History& h, std::size_t keep);
// The same between the steps of a run: `done` counts the result entries
// already shortened, which are not looked at again. Set it to 0 when the
// history was compacted.
void shorten_old_results(History& h, std::size_t keep, std::size_t& done);
bool compact_history(History& h, const std::string& summary, bool aggressive);
std::size_t history_text_size(const History& h);
void drop_old_screenshots(History& h, std::size_t keep);

}  // namespace trovik::agent
