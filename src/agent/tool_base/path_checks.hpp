#pragma once
#include <filesystem>

namespace trovik::agent {

// True when `path` starts with every component of `dir`, compared whole
// (/tmp/a-b/c is not under /tmp/a).
bool is_under_dir(const std::filesystem::path& path, std::filesystem::path dir);

}  // namespace trovik::agent
