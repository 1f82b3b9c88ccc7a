#pragma once
// The file browser's look at one file: its kind, its text and a preview as
// a data URL. A FIFO, socket or device is never waited on.
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch/record.hpp"

namespace trovik::workspace {

struct FileInfo {
  std::uint64_t size = 0;
  std::string kind;  // image, pdf, docx, pptx, sheet, audio, video, text, binary
  bool crlf = false;
  std::int64_t modified_ms = 0;  // milliseconds since the epoch
  // Bytes of a UTF-8 "text" file that a save as UTF-8 would change.
  std::uint64_t invalid_utf8_bytes = 0;
};
const dispatch::Fields<FileInfo>& record_fields(const FileInfo*);

// Throws CommandError "Could not open {}: {}", "{} is a folder", "Could not
// read {}: {}".
FileInfo file_info(const std::string& path);
// Throws CommandError "Could not read {}: {}", "{} is too large to open as
// text ({} MB).".
std::string read_text_file(const std::string& path);
// "data:{mime};base64,{bytes}"; throws the system's text alone, "Too large
// to preview (over 25 MB).", "Could not read {}: {}".
std::string read_data_url(const std::string& path);

// UTF-16 after its byte-order mark, UTF-8 without its mark; every invalid
// sequence becomes U+FFFD.
std::string decode_text_bytes(std::string_view bytes);

}  // namespace trovik::workspace
