#pragma once
// The file browser's reading side: the home folder, listings, parents and a
// bounded search by name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"

namespace trovik::workspace {

struct DirEntryInfo {
  std::string name;
  std::string path;
  bool is_dir = false;
};
const dispatch::Fields<DirEntryInfo>& record_fields(const DirEntryInfo*);

// The entries as their record's JSON text, written straight from them with
// no JSON tree between: a listing can hold 20,000 entries.
std::string dir_entries_json(const std::vector<DirEntryInfo>& entries);

// Throws CommandError "Could not determine your home directory.".
std::string home_dir();
// Sorted: folders first, then by lower-cased name, ties kept in the
// system's order. Throws CommandError "Could not open {}: {}".
std::vector<DirEntryInfo> list_dir(const std::string& path);
std::optional<std::string> parent_dir(const std::string& path);
// Depth first in the system's order; at most 20,000 entries examined, 8
// levels below `root` and `limit` (1 to 100, 30 by default) results.
std::vector<DirEntryInfo> search_files(const std::string& root, const std::string& query,
                                       std::optional<std::uint32_t> limit);

}  // namespace trovik::workspace
