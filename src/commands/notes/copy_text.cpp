#include "clipboard/clipboard.hpp"
#include "commands/notes/project_notes.hpp"
#include "dispatch/command.hpp"

namespace trovik::notes {

void copy_text(const std::string& text) {
  if (auto failure = clipboard::set_text(text)) throw CommandError("Clipboard unavailable: " + *failure);
}

}  // namespace trovik::notes
