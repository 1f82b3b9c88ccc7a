#pragma once
// The agent's plain file tools: read, write, edit, delete and list.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent/tools/base/outcome.hpp"

namespace trovik::agent {

ToolOutcome exec_read_file(const nlohmann::json& args);
ToolOutcome exec_write_file(const nlohmann::json& args);
ToolOutcome exec_edit_file(const nlohmann::json& args);
ToolOutcome exec_delete_file(const nlohmann::json& args);
ToolOutcome exec_list_directory(const nlohmann::json& args);

// Argument readers: a missing key or another JSON type gives the default.
std::string arg_string(const nlohmann::json& args, const char* key);
bool arg_bool(const nlohmann::json& args, const char* key);
// A non-negative whole number, else nothing.
std::optional<std::uint64_t> arg_count(const nlohmann::json& args, const char* key);

}  // namespace trovik::agent
