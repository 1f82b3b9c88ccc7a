#pragma once
// Turns build, test and dev-server commands that worked into project memories.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::agent {

void learn_from_command(const std::optional<std::string>& project_folder, const std::string& tool,
                        const nlohmann::json& args, const nlohmann::json& result);

}  // namespace trovik::agent
