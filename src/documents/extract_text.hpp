#pragma once
// Any file as plain text, for the dock and the agent: Word, PowerPoint,
// spreadsheet and PDF files through their readers, anything else as text.
// Every result is bounded.
#include <cstddef>
#include <expected>
#include <string>

#include "util/error.hpp"

namespace trovik::documents {

inline constexpr std::size_t kExtractLimit = 200000;      // bytes of text kept
inline constexpr std::size_t kPlainReadLimit = 400000;    // bytes of a plain file read
inline constexpr std::size_t kBinaryProbe = 8192;

inline constexpr const char* kBinaryFile = "It's a binary file, so there's no text to share.";
inline constexpr const char* kNoTextLayer =
    "This PDF has no text layer (it is probably scanned images). Open it and use capture_screen, or ask Nolari to "
    "look at it on screen.";

// The text, or the sentence the user sees.
util::Result<std::string> extract_text(const std::string& path);

// At most 200,000 bytes, cut at a character boundary and marked.
std::string truncate_text(std::string text);

}  // namespace trovik::documents
