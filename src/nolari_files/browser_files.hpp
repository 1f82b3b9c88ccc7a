#pragma once
// Files inside texts from the browser extension: fenced "nolari-file"
// blocks holding {name, path, bytes, b64}. Before such a text reaches an
// agent each block is saved to disk and replaced by a one-line note.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::nolari_files {

// A file's Base64: megabytes the browser writes as they are, so only where
// it lies in the text is kept; escaped or broken over lines, its text.
struct Base64Field {
  std::size_t at = 0, size = 0;
  std::optional<std::string> own;
  std::string_view in(std::string_view text) const { return own ? std::string_view(*own) : text.substr(at, size); }
};

struct NolariFile {
  std::string name;
  std::string path;
  std::uint64_t bytes = 0;
  std::optional<Base64Field> b64;  // none: absent or null
};

struct FileBlock {
  std::optional<NolariFile> file;  // none: unreadable
  std::size_t begin = 0;           // byte offsets of the whole block,
  std::size_t end = 0;             // its closing line break included
};

// A text from the browser with its file blocks, found once for everyone who
// reads it after (the task list, the agent saving the files).
struct BrowserText {
  std::string text;
  std::vector<FileBlock> blocks;
};
BrowserText read_browser_text(std::string text);

struct SavedFiles {
  std::string text;                     // every block replaced by its note
  std::vector<std::string> raw_blocks;  // the readable blocks as they were
};
// Saves every block's file into `folder` under a free name. A text without
// blocks comes back unchanged.
SavedFiles save_file_blocks(const BrowserText& text, const std::filesystem::path& folder);

// Every block replaced by "[file: {name}, {size}]" without saving anything.
std::string summarize_browser_files(const BrowserText& text);

}  // namespace trovik::nolari_files
