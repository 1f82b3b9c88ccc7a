#pragma once
// Walks a folder tree for names (find_files) or for lines (search_in_files),
// each bounded by what it examines and what it returns.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/tool_base/outcome.hpp"

namespace trovik::agent {

constexpr std::size_t kFindMatches = 60;
constexpr std::size_t kFindEntries = 40000;
constexpr std::size_t kSearchHits = 80;
constexpr std::size_t kSearchFiles = 20000;
constexpr std::uint64_t kSearchFileCap = 1500000;

// Full paths of the entries whose lower-cased name contains `needle`.
std::vector<std::string> find_files_task(const std::string& root, const std::string& needle);

struct SearchHits {
  std::vector<std::string> lines;  // "path:line: text"
  bool stopped = false;            // a limit ended the walk
};
// `unread_folder`: a folder whose files are never read (the app's own
// settings, with its sign-in and API tokens), however the walk reaches it.
SearchHits search_in_files_task(const std::string& folder, const std::string& query,
                                const std::optional<std::string>& extension,
                                const std::optional<std::string>& unread_folder = std::nullopt);

ToolOutcome tool_find_files(const nlohmann::json& args);
ToolOutcome tool_search_in_files(const nlohmann::json& args);

// The filter as the model may write it ("*.TS", ".ts", "ts"), cleaned; empty
// means no filter.
std::string clean_extension_filter(std::string_view raw);

}  // namespace trovik::agent
