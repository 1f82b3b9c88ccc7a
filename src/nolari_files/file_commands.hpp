#pragma once
// The IPC command that saves a file shown in a chat.
#include <filesystem>
#include <optional>
#include <string>

namespace trovik::nolari_files {

// Decodes `b64` and writes it under a free name in `dir` (when given and not
// blank) or in <documents>/Nolari; returns the path written.
std::filesystem::path nolari_file_save(const std::string& name, const std::string& b64,
                                       const std::optional<std::string>& dir);

void register_file_commands();

}  // namespace trovik::nolari_files
