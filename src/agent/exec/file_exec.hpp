#pragma once
// The agent's plain file tools: read, write, edit, delete and list.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/tool_base/args.hpp"
#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

ToolOutcome exec_read_file(const nlohmann::json& args);
ToolOutcome exec_write_file(const nlohmann::json& args);
ToolOutcome exec_edit_file(const nlohmann::json& args);
ToolOutcome exec_delete_file(const nlohmann::json& args);
ToolOutcome exec_list_directory(const nlohmann::json& args);

// A non-negative whole number, else nothing (a missing key or another type).
std::optional<std::uint64_t> arg_count(const nlohmann::json& args, const char* key);

}  // namespace trovik::agent
