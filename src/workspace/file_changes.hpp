#pragma once
// What the file browser does to the user's files. Paths are used as passed:
// the dock browses wherever the user goes. Each throws CommandError with the
// text the page shows.
#include <string>

namespace trovik::workspace {

inline constexpr const char* kAlreadyExists = "A file or folder with that name already exists.";

// Keeps the byte-order mark the file starts with (UTF-16 LE/BE, UTF-8).
void write_text_file(const std::string& path, const std::string& content);
void write_base64_file(const std::string& path, const std::string& b64);
// Creates the missing parent folders too; never truncates an existing file.
void create_file(const std::string& path);
void create_dir(const std::string& path);
// Refuses a taken `to`, also one that appears after the check.
void rename_entry(const std::string& from, const std::string& to);
// A folder goes with all it holds; a link goes alone, its target stays.
void delete_entry(const std::string& path);
void open_with_default_app(const std::string& path);

// The content as UTF-16 (with its mark) or UTF-8 as `head` announces.
std::string encode_like(const std::string& head, const std::string& content);

}  // namespace trovik::workspace
