#pragma once
// The uncommitted changes of a work tree as the dock shows them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace trovik::git {

struct GitFileStatus {
  std::string path;
  std::string status;
  std::uint32_t additions = 0, deletions = 0;
};

struct FileVersions {
  std::optional<std::string> head, working;
  std::string path;
  bool binary = false;
};

inline constexpr std::uint64_t kVersionLimit = 5242880;  // 5 MiB a side

std::expected<std::vector<GitFileStatus>, std::string> git_status(const std::string& repo);
std::expected<std::string, std::string> git_diff_file(const std::string& repo, const std::string& file);
std::expected<FileVersions, std::string> file_versions_task(const std::string& repo, const std::string& file);

// git_status, git_diff_file and git_file_versions.
void register_git_commands();

}  // namespace trovik::git
