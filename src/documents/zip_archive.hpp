#pragma once
// A ZIP archive read in place from a file through libzip, for the office
// packages and the spreadsheet readers.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

struct zip;

namespace trovik::documents {

// Why an archive did not open: a short description ("not a regular file",
// "not a ZIP archive", the system's text), with the system's error number
// when the file itself could not be opened.
struct ZipOpenError {
  std::string text;
  int os_error = 0;
};

class ZipArchive {
 public:
  // Opens a regular file without waiting on a FIFO or a device.
  static std::expected<ZipArchive, ZipOpenError> open(const std::string& path);

  // The entry of exactly that name (case counts), decompressed, when it has
  // at most `limit` bytes. At most limit + 1 bytes are ever inflated, so an
  // entry that lies about its size costs no more than that.
  std::optional<std::string> read(std::string_view name, std::uint64_t limit) const;
  bool has(std::string_view name) const;
  // Every entry name in the archive's directory order.
  std::vector<std::string> names() const;

 private:
  struct Close {
    void operator()(zip* archive) const;
  };
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  std::unique_ptr<zip, Close> archive_;
};

}  // namespace trovik::documents
