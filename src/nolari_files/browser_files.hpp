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

struct NolariFile {
  std::string name;
  std::string path;
  std::uint64_t bytes = 0;
  std::optional<std::string> b64;
};

struct FileBlock {
  std::optional<NolariFile> file;  // none: unreadable
  std::size_t begin = 0;           // byte offsets of the whole block,
  std::size_t end = 0;             // its closing line break included
};

std::vector<FileBlock> find_browser_files(std::string_view text);

struct SavedFiles {
  std::string text;                     // every block replaced by its note
  std::vector<std::string> raw_blocks;  // the readable blocks as they were
};
// Saves every block's file into `folder` under a free name. A text without
// blocks comes back unchanged.
SavedFiles save_file_blocks(const std::string& text, const std::filesystem::path& folder);

// Every block replaced by "[file: {name}, {size}]" without saving anything.
std::string summarize_browser_files(const std::string& text);

}  // namespace trovik::nolari_files
