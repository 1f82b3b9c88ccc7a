#pragma once
// Small JSON files under <config>/trovik/: read-or-default, written whole.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace trovik::store {

// $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::filesystem::path config_home();
// <config>/trovik
std::filesystem::path config_dir();
// $XDG_DATA_HOME when absolute, else $HOME/.local/share; then /trovik.
std::filesystem::path data_dir();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache; then /trovik.
std::filesystem::path cache_dir();
// TMPDIR, else /tmp.
std::filesystem::path temp_dir();

enum class Access { Normal, OwnerOnly };

// A failed file operation, with the system's error number.
struct StoreError : std::runtime_error {
  StoreError(const std::string& what, int code) : std::runtime_error(what), code(code) {}
  int code;
};

// "{description} (os error {number})"
std::string os_error_text(int code);

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so readers see the old or the new file, never a half-written one.
// Creates the parent folders. Throws StoreError on failure.
void write_file_atomic(const std::filesystem::path& path, const std::string& bytes,
                       Access access = Access::Normal);

// Reads a whole file; nullopt when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Parses a JSON store; nullopt when missing or malformed.
std::optional<nlohmann::json> read_json(const std::filesystem::path& path);

// Two-space pretty print, written whole.
void write_json(const std::filesystem::path& path, const nlohmann::json& value,
                Access access = Access::Normal);

}  // namespace trovik::store
