#pragma once
// Reads the members of a ZIP archive held in memory (stored or deflated),
// with a cap on what one member may expand to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trovik::documents {

struct ZipError {
  std::string message;  // a sentence for the user
};

class ZipArchive {
 public:
  static std::variant<ZipArchive, ZipError> open(std::string bytes);

  std::vector<std::string> names() const;
  bool has(std::string_view name) const;
  // The member's bytes; an error when it is absent or cannot be expanded.
  std::variant<std::string, ZipError> read(std::string_view name) const;

 private:
  struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint64_t compressed = 0, size = 0, local_offset = 0;
  };
  std::string bytes_;
  std::vector<Entry> entries_;
};

constexpr std::uint64_t kZipMemberCap = 256ull << 20;

}  // namespace trovik::documents
