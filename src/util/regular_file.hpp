#pragma once
// Reading a file that is named by a page or a tool: opened without waiting,
// so a FIFO, a socket or a device is refused instead of blocking the reader.
#include <cstdint>
#include <expected>
#include <limits>
#include <string>

namespace trovik::util {

enum class FileFailure {
  Open,        // err: why it could not be opened
  NotRegular,  // a FIFO, socket or device
  TooLarge,    // size: its length
  Read,        // err: a read error, EISDIR for a folder
};

struct FileError {
  FileFailure failure = FileFailure::Open;
  int err = 0;
  std::uint64_t size = 0;
};

struct FileBytes {
  std::string bytes;       // at most the bytes asked for, from the start
  std::uint64_t size = 0;  // the file's length
};

std::expected<FileBytes, FileError> read_regular_file(
    const std::string& path, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max(),
    std::uint64_t refuse_above = std::numeric_limits<std::uint64_t>::max());

}  // namespace trovik::util
