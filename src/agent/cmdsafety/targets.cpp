/*
 * Tests paths and words for the whole current folder, for private key files and for home entries
 * marked private or protected. The first two tests work on the text alone, and the home tests mask
 * the flags from places::home_uses.
 */
#include "agent/cmdsafety/targets.hpp"

#include "agent/cmdsafety/places.hpp"

namespace trovik::agent {
namespace {

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

}  // namespace

bool private_home_entry(std::string_view below) { return places::home_uses(below) & places::kPrivate; }

bool protected_home_entry(std::string_view below) { return places::home_uses(below) & places::kProtected; }

bool private_file_name(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Tested before the prefixes, because id_rsa.pub would otherwise match id_rsa and count as
  // private.
  if (ends(base, ".pub")) return false;
  return ends(base, ".pem") || ends(base, ".key") || begins(base, "id_rsa") || begins(base, "id_ed25519") ||
         begins(base, "id_ecdsa") || begins(base, "id_dsa");
}

bool bare_folder_target(std::string_view w) {
  while (begins(w, "./")) w.remove_prefix(2);
  if (w.empty() || w == ".") return true;
  if (w.find('*') == std::string_view::npos && w.find('?') == std::string_view::npos) return false;
  // Only dots and glob marks may remain: .[!.]* passes, while *.o fails on its o.
  return w.find_first_not_of(".*?[]!^") == std::string_view::npos;
}

}  // namespace trovik::agent
