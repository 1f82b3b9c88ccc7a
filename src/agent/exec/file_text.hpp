#pragma once
// Text helpers shared by the file tools: decoding what is on disk, splitting
// it into lines, counting changed lines, and reading only what is safe to read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trovik::agent {

// UTF-8 (BOM skipped) or UTF-16 by mark or by zero high bytes; never fails,
// broken sequences become U+FFFD.
std::string decode_text_file(std::string_view bytes);
bool looks_like_utf16(std::string_view bytes);
// Invalid UTF-8 bytes each become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Lines end at "\n" (a "\r" before it dropped); no empty line after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

// (added, removed) lines by longest common subsequence; nothing when the
// table would be too large.
std::optional<std::pair<std::uint32_t, std::uint32_t>> line_diff(std::string_view old_text, std::string_view new_text);
// "\x01DIFF a r", the marker the step loop reads off a file tool's text.
std::string diff_marker(std::uint32_t added, std::uint32_t removed);

constexpr std::uint64_t kReadFileCap = 20971520;

enum class ReadFailure { Os, Folder, NotRegular, TooLarge };
struct ReadError {
  ReadFailure kind = ReadFailure::Os;
  std::string message;    // the system's text, for Os
  std::uint64_t size = 0;  // for TooLarge
};

// Reads a regular file whole, opened without blocking so a FIFO or device
// never holds the caller; anything else, or a file above `cap`, is an error.
std::variant<std::string, ReadError> read_regular_file(const std::string& path, std::uint64_t cap);

}  // namespace trovik::agent
