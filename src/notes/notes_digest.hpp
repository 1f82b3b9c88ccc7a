#pragma once
// What the app last wrote to each project's notes file, kept as a digest in
// the app's own folder, never in the project: a notes file that differs
// from it was written by someone else (a cloned repository, another
// program) and its text is not the user's words.
#include <filesystem>
#include <string_view>

#include "util/error.hpp"

namespace trovik::notes {

// Whether `text` is what the app last wrote to `notes_file`.
bool written_here(const std::filesystem::path& notes_file, std::string_view text);

// Notes that `text` is what the app has just written to `notes_file`.
util::Result<void> record_written(const std::filesystem::path& notes_file, std::string_view text);

}  // namespace trovik::notes
