/*
 * Builds the list of shells to offer: the program named by SHELL, or /bin/bash, comes first
 * without a look at the disk. Then bash, zsh and fish are each searched for along PATH, and the
 * first regular file found is taken.
 */
#include "terminal/shells.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "util/text.hpp"

namespace trovik::terminal {
namespace {

// The path's last component, trailing slashes aside; "" for "/" or "..".
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".." || name == "." || name == "/" ? std::string_view{} : name;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<ShellInfo> list_shells() {
  std::string program = "/bin/bash";
  if (const char* shell = std::getenv("SHELL"); shell && util::is_valid_utf8(shell) && util::has_non_space(shell))
    program = shell;
  std::string kind(last_component(program));
  if (kind.empty()) kind = "sh";
  std::vector<ShellInfo> shells{{"default", kind + " (default)", kind, program}};
  const char* path = std::getenv("PATH");
  if (!path) return shells;
  for (const char* candidate : {"bash", "zsh", "fish"}) {
    // Compared by name, not path: with SHELL=/usr/local/bin/zsh, a zsh elsewhere on PATH is not
    // listed again.
    if (candidate == kind) continue;
    std::string_view dirs = path;
    while (true) {
      auto colon = dirs.find(':');
      // Without a colon left, substr takes the whole rest, which is the last directory.
      std::string dir(dirs.substr(0, colon));
      // An empty PATH entry means the current directory, so the bare name is left to resolve
      // there.
      std::string joined = dir.empty() ? candidate : dir.back() == '/' ? dir + candidate : dir + "/" + candidate;
      if (is_regular_file(joined)) {
        shells.push_back({candidate, candidate, candidate, util::lossy_utf8(joined)});
        break;
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  return shells;
}

}  // namespace trovik::terminal
