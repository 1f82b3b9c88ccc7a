#pragma once
// The user's guard settings, kept in <config>/trovik/guard.json.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::agent {

struct HookCfg {
  std::string tool = "*";
  std::string command;
  std::uint64_t timeout_seconds = 0;
};

struct GuardConfig {
  std::string mode = "standard";
  std::vector<std::string> deny;
  std::vector<std::string> allow;
  std::vector<HookCfg> pre_tool;
  std::vector<HookCfg> post_tool;
  bool unrestricted = false;
};

// Read back lenient about missing keys (a hook's command excepted), strict about types.
const dispatch::Fields<HookCfg>& record_fields(const HookCfg*);
const dispatch::Fields<GuardConfig>& record_fields(const GuardConfig*);

nlohmann::ordered_json guard_config_json(const GuardConfig& cfg);
// Lenient about missing keys, strict about shapes: nothing on a wrong type,
// a hook without command, or a known key given twice.
std::optional<GuardConfig> parse_guard_config(std::string_view text);
// The same, with why the text cannot be used.
util::Result<GuardConfig> read_guard_config(std::string_view text);
std::optional<GuardConfig> guard_config_from_json(const nlohmann::json& value);

std::optional<std::filesystem::path> guard_config_path();
// A copy of the process-wide settings; the file is read on first use only.
// A file that exists but cannot be used gives the defaults here...
GuardConfig load_guard_config();
// ...and this refusal for every call that read-only mode would refuse,
// until a save replaces the file.
std::optional<std::string> guard_file_refusal();
// The settings for the page: those in force, or "could not read guard.json:
// {text}" while the file is there but cannot be read (read anew each time
// until it can).
util::Result<GuardConfig> read_stored_guard_config();
// Normalises, moves an unusable file aside to guard.json.invalid, writes the
// file and replaces the cache; throws CommandError.
GuardConfig save_guard_config(GuardConfig cfg);
// Forgets the cached settings so the file is read again (start-up of tests).
void reset_guard_cache();

void register_guard_commands();

}  // namespace trovik::agent
