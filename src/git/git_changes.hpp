#pragma once
// The uncommitted changes of a work tree as the dock shows them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::git {

struct GitFileStatus {
  std::string path;
  std::string status;
  std::uint32_t additions = 0, deletions = 0;
};
const dispatch::Fields<GitFileStatus>& record_fields(const GitFileStatus*);

// A file as the last commit holds it and as the work tree does (none where
// it is missing, or past kVersionLimit).
struct FileVersions {
  std::optional<std::string> head, working;
  std::string path;
  bool binary = false;
};
const dispatch::Fields<FileVersions>& record_fields(const FileVersions*);

inline constexpr std::uint64_t kVersionLimit = 5242880;  // 5 MiB a side

util::Result<std::vector<GitFileStatus>> git_status(const std::string& repo);
util::Result<std::string> git_diff_file(const std::string& repo, const std::string& file);
util::Result<FileVersions> file_versions_task(const std::string& repo, const std::string& file);

// git_status, git_diff_file and git_file_versions.
void register_git_commands();

}  // namespace trovik::git
