#pragma once
// Showing a file or folder in the desktop's file manager.
#include <string>

namespace trovik::nolari_files {

// "~" and "%USERPROFILE%" expanded, quotes and white space trimmed. Throws
// CommandError("Not an absolute path: {}") or ("Nothing exists at {}").
std::string reveal_target(const std::string& text);
// Starts xdg-open on the folder (or the folder holding the file) without
// waiting; throws CommandError with the system's text when it cannot start.
void reveal_in_file_manager(const std::string& text);

}  // namespace trovik::nolari_files
