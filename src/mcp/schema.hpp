#pragma once
// Rewrites a tool's JSON Schema into the small subset the model's function
// calls accept; what the subset cannot say moves into "description", and
// free-form or deep objects become text parameters marked "(JSON)".
#include <nlohmann/json.hpp>

namespace trovik::mcp {

nlohmann::json simplify_mcp_schema(const nlohmann::json& schema, int depth);

}  // namespace trovik::mcp
