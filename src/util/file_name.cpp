/*
 * Finds a path's extension by dropping trailing slashes, then the directories, then all up to the
 * last dot.
 */
#include "util/file_name.hpp"

#include "util/text.hpp"

namespace trovik::util {

std::string lowercase_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return {};
  auto dot = name.rfind('.');
  // A leading dot starts a name, not an extension; "a.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_text(name.substr(dot + 1));
}

}  // namespace trovik::util
