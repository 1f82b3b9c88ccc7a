#pragma once
// A family of tools: each executor module lists its tools' declarations and
// handlers here, so a tool is offered to the model only with its executor.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/tool_base/outcome.hpp"
#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

using ToolHandler = ToolOutcome (*)(ToolContext& ctx, const nlohmann::json& args);

struct ToolEntry {
  nlohmann::json declaration;
  ToolHandler run = nullptr;  // null: declared, but answered by the step loop
};

// Declaration builders; objects are key-sorted as the model interface expects.
nlohmann::json tool_prop(const char* type, const char* description = nullptr);
nlohmann::json tool_enum_prop(std::initializer_list<const char*> values, const char* description = nullptr);
nlohmann::json tool_declaration(const char* name, const char* description, nlohmann::json properties,
                                nlohmann::json required = nullptr);

// The families, one per executor module.
std::vector<ToolEntry> memory_tools();
std::vector<ToolEntry> window_tools();
std::vector<ToolEntry> web_tools();
std::vector<ToolEntry> screen_tools();
std::vector<ToolEntry> shell_tools();
std::vector<ToolEntry> file_tools();
std::vector<ToolEntry> open_tools();
std::vector<ToolEntry> pointer_tools();
std::vector<ToolEntry> desk_tools();
std::vector<ToolEntry> browser_tools();
std::vector<ToolEntry> undo_tools();
std::vector<ToolEntry> subagent_tools();
std::vector<ToolEntry> status_tools();
std::vector<ToolEntry> workspace_tools();
std::vector<ToolEntry> research_tools();

}  // namespace trovik::agent
