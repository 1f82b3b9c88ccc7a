#pragma once
// A project's notes file (<project>/.trovik/notes.md) and the text copy.
#include <ctime>
#include <filesystem>
#include <string>

namespace trovik::notes {

inline constexpr const char* kNotesHeader =
    "# Nolari notes\n\nThings saved with the Ask Nolari button for this project. The agent reads this file.\n";

// Throws CommandError when the trimmed project names no existing folder.
std::filesystem::path project_notes_path(const std::string& project);
// The whole file, or "" when it cannot be read as UTF-8 text.
std::string project_notes_read(const std::string& project);
// Appends one entry (the header first when the file is new); returns the
// file's path. Appends of the whole process run one at a time.
std::string project_notes_append(const std::string& project, const std::string& title, const std::string& text,
                                 std::time_t now);
// "\n\n## {title} ({local time})\n\n{text}\n"
std::string note_entry(const std::string& title, const std::string& text, std::time_t now);

// Owns the clipboard text from the GUI thread; the clipboard manager takes
// it over at exit. Throws CommandError("Clipboard unavailable: ...").
void copy_text(const std::string& text);

void register_notes_commands();

}  // namespace trovik::notes
