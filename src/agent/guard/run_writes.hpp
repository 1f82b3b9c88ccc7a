#pragma once
// The files the agent's runs wrote: a script one call writes and a later
// call runs is judged by its text, not passed as some existing file.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::agent {

// Past this size a written file is not read back for judging.
inline constexpr std::size_t kMaxJudgedScriptBytes = 4 * 1024 * 1024;

void note_run_write(const std::filesystem::path& path);
// Every file below `folder` counts as written (an archive unpacked there).
void note_run_write_tree(const std::filesystem::path& folder);
// What a command line run in `cwd` will write where it can be told: its
// redirections, tee's files and the folders it unpacks archives into.
void note_command_writes(std::string_view command, const std::string& cwd);
// The file a write_file, edit_file, download_file or create_document call
// was given, where it lands.
void note_file_tool_write(const std::string& tool, const nlohmann::json& args);

struct WrittenText {
  std::string text;
  bool whole = true;  // false: the file is larger than the judge reads
};
// The file's text now, when a run wrote it; nothing for other files.
std::optional<WrittenText> run_written_text(const std::filesystem::path& path);

// Forgets every noted path (tests).
void forget_run_writes();

}  // namespace trovik::agent
