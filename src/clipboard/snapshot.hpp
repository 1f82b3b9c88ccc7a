#pragma once
// The clipboard's whole content, every form its owner offers, kept so that
// it can be put back after the clipboard was borrowed.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trovik::clipboard {

struct Form {
  std::string target;  // the selection target, e.g. "image/png", "text/html"
  std::string type;    // the type the owner answered with
  int format = 8;      // bits per unit
  std::string bytes;
};

struct Snapshot {
  enum class State {
    Empty,       // nothing held (or no clipboard)
    Held,        // `forms` holds the content
    Unreadable,  // larger than allowed, or the owner did not answer in time
  };
  State state = State::Empty;
  std::vector<Form> forms;
};

// Asks the owner for every target it offers, one after another, all within
// `limit` and `max_bytes` in all. Not from the GUI thread.
Snapshot save_contents(std::chrono::milliseconds limit, std::size_t max_bytes);

// Owns the clipboard with the saved forms (a snapshot holding none clears
// it). Gives the failure text, if any.
std::optional<std::string> restore_contents(const Snapshot& saved);

}  // namespace trovik::clipboard
