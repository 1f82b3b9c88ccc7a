#pragma once
// What one tool call ends in, and how long outputs are kept from flooding
// the model's context.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::agent {

struct ToolOutcome {
  std::string text;
  std::optional<std::string> image;
  nlohmann::json value;
  bool is_error() const { return value.is_object() && value.contains("error"); }
};

ToolOutcome outcome_error(std::string_view message);
ToolOutcome outcome_result(std::string_view text);

std::string truncate_with_total(std::string_view text, std::size_t limit);
std::string spill_long_output(std::string_view name, std::string_view text, std::size_t limit);
std::string spill_long_output_middle(std::string_view name, std::string_view text, std::size_t limit);
// Path of the saved file, or nothing when it could not be written.
std::optional<std::string> write_spill_file(std::string_view name, std::string_view text);
// Removes our own regular files older than a day from our own spill folder.
void clean_spill_dir();

}  // namespace trovik::agent
