#include "agent/tool_base/path_checks.hpp"

namespace trovik::agent {

bool is_under_dir(const std::filesystem::path& given, std::filesystem::path dir) {
  // "scratch/../x" lies outside scratch: judge where the path really points.
  const auto path = given.lexically_normal();
  dir = dir.lexically_normal();
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    // A trailing separator shows up as an empty last component.
    if (d->empty() && std::next(d) == dir.end()) return true;
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace trovik::agent
