#pragma once
// The first history entry of a task run: one prompt text made of the
// context blocks, the task and the resume note, then the pictures.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge_memory/bridge_memory.hpp"

namespace trovik::agent {

struct RunPromptParts {
  std::string context;  // recent conversation and screen context, joined
  bool browser_linked = false;
  std::vector<std::string> mcp_servers;
  std::string memory_block;  // as the memory store gives it, or empty
  std::string browser_block;  // the [BROWSER] note with its blank line, or empty
  std::string connection_block;  // with its blank line, or empty
  std::string skills_block;  // built by the skills module when it exists
  std::string task;
  std::optional<std::string> resume_note;
};

std::string you_can_block(bool browser_linked, const std::vector<std::string>& mcp_servers);
// The [PROJECT NOTES] block of the task's project folder, or the empty text.
std::string project_notes_block(const std::string& task);
std::string resume_note(std::uint64_t steps, const std::string& summary);
std::string run_prompt(const RunPromptParts& parts);

// The [BROWSER] note about a recent link problem, with its blank line, or
// the empty text.
std::string browser_block(const bridge_memory::BridgeMemory& memory, bool connected, std::int64_t now_ms);

// {"role":"user","parts":[prompt, start capture, attached image note + image]};
// data URLs other than PNG or JPEG base64 give no part.
nlohmann::json first_history_entry(const std::string& prompt, const std::optional<std::string>& capture,
                                   const std::optional<std::string>& attached_image);

}  // namespace trovik::agent
