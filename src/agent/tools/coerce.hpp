#pragma once
// Moves argument aliases to their declared names and converts texts to the
// declared types, before a call is labelled, guarded and run.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::agent {

nlohmann::json coerce_tool_args(const std::string& tool, const nlohmann::json& args);

}  // namespace trovik::agent
