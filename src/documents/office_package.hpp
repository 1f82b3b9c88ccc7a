#pragma once
// What every office reader shares: the preview size guard, opening a
// package, reading its entries with a limit, relationships and their
// targets, and small text helpers.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "documents/zip_archive.hpp"
#include "util/error.hpp"

namespace trovik::documents {

inline constexpr std::uint64_t kPreviewLimit = 62914560;  // 60 MiB
inline constexpr std::uint64_t kEntryLimit = 41943040;    // 40 MiB

inline constexpr const char* kNotOffice =
    "This isn't a readable Office document - it may be damaged, password-protected or in the older binary format.";

// "Could not open {}: {}" or the too-large sentence; nothing when it may be read.
std::optional<std::string> check_preview_size(const std::string& path);
util::Result<ZipArchive> open_office_zip(const std::string& path);

std::optional<std::string> read_entry_bytes(const ZipArchive& package, std::string_view name, std::uint64_t limit);
// Up to 40 MiB, invalid UTF-8 replaced.
std::optional<std::string> read_entry_text(const ZipArchive& package, std::string_view name);

struct PackageRel {
  std::string target;
  std::string rel_type;
  bool external = false;
};
using RelMap = std::map<std::string, PackageRel>;

RelMap parse_rels(std::string_view xml);
std::string resolve_part_path(std::string_view base, std::string_view target);

std::string html_escape(std::string_view text);
// "+", then digits, at most 4,294,967,295.
std::optional<std::uint32_t> parse_u32_value(std::optional<std::string_view> text);

// "data:{mime};base64,{bytes}".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace trovik::documents
