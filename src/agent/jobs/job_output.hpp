#pragma once
// A background job's output: a bounded byte buffer with absolute offsets,
// and the cleaning and cutting of what the model is shown.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trovik::agent {

constexpr std::size_t kJobOutputCap = 524288;
constexpr std::size_t kJobViewChars = 8000;

struct JobOutput {
  std::string bytes;          // the retained tail of everything printed
  std::uint64_t dropped = 0;  // bytes discarded from the front
  int open_streams = 2;       // pipes not yet at their end
  std::uint64_t end() const { return dropped + bytes.size(); }
  // Appends, then drops the oldest bytes down to the cap.
  void append(std::string_view chunk);
};

// The retained bytes from `cursor` on (from the oldest retained byte when the
// cursor lies before it) as text with invalid sequences replaced, and the end.
std::pair<std::string, std::uint64_t> bytes_to_text(const JobOutput& out, std::uint64_t cursor);

// The last n characters of a text (all of it when shorter).
std::string last_chars(std::string_view text, std::size_t n);

// Terminal escape sequences removed, CR LF and lone CR made line feeds.
std::string strip_ansi(std::string_view text);

struct JobRead {
  std::string text;
  std::uint64_t end = 0;
  bool running = false;
  std::optional<int> exit_code;
  bool matched = false;
};

// What the model sees of one read: the last 8,000 characters, the rest in a
// spill file named by the note.
nlohmann::json job_view_json(const std::string& job_id, const JobRead& read);

}  // namespace trovik::agent
