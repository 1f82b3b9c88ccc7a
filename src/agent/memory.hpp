#pragma once
// Durable facts the agent learned on this machine, kept in agent_memory.json.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::agent {

struct MemoryEntry {
  std::string id, scope, kind, text;
  std::uint32_t uses = 1;
  std::int64_t created = 0, updated = 0;
};
const dispatch::Fields<MemoryEntry>& record_fields(const MemoryEntry*);

std::string project_key(const std::string& folder);
void set_run_project(const std::string& source, const std::optional<std::string>& key);
std::optional<std::string> run_project(const std::string& source);

struct Upserted {
  std::string id;
  bool is_new;
};
// Adds the fact (or confirms the same one again) and saves; the error is
// "Could not save the agent's memory: {}", the fact then kept until exit.
util::Result<Upserted> upsert_memory(const std::string& scope, const std::string& kind,
                                     const std::string& text);
std::vector<MemoryEntry> memory_entries();
// The same, or "could not read agent_memory.json: {text}" while the file is
// there but cannot be read.
util::Result<std::vector<MemoryEntry>> stored_memory_entries();
std::optional<std::string> memory_prompt_block(const std::optional<std::string>& project);

// Removes the entry and saves; false when no entry has that id.
util::Result<bool> forget_memory(const std::string& id);
// Empties the list and saves; the number of entries removed.
util::Result<std::size_t> clear_memory();

// Drops the loaded store so the next use reads the file (a fresh process).
void reset_memory_store();
void register_memory_commands();

}  // namespace trovik::agent
