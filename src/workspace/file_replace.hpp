#pragma once
// Replacing a file's content whole.
#include <filesystem>
#include <string>

namespace trovik::workspace {

// Writes `bytes` to `path`, creating the file when missing; parent folders
// are not created. A regular file owned by us is replaced through a
// temporary file beside it and a rename, keeping its permission bits, so a
// failed save leaves the old content; a symbolic link keeps pointing at its
// file. Anything else (another owner, hard links, a fifo, a folder we may
// not write) is written in place. Returns 0 or the errno of the failure.
int replace_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace trovik::workspace
