#pragma once
// Names, sizes and the save folder of files that arrive in chat or browser
// texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trovik::nolari_files {

// A name safe to create on any common file system: the last component of
// `name` (or of `path` when `name` is blank), reserved and control
// characters as "_", no leading or trailing dots and spaces, at most 150
// characters; "nolari-file.txt" when nothing is left.
std::string safe_file_name(const std::string& name, const std::string& path);

// "1023 B", "1.5 KB", "5.0 MB".
std::string format_byte_size(std::uint64_t count);

// XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents, else the
// temporary folder.
std::filesystem::path documents_dir();

// `preferred` when given, else <documents>/Nolari.
std::filesystem::path browser_files_dir(const std::optional<std::filesystem::path>& preferred);

}  // namespace trovik::nolari_files
