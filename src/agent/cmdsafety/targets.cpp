#include "agent/cmdsafety/targets.hpp"

#include <algorithm>
#include <array>

namespace trovik::agent {
namespace {

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// `name` itself or anything inside it.
bool at_or_inside(std::string_view path, std::string_view name) {
  return begins(path, name) && (path.size() == name.size() || path[name.size()] == '/');
}

const std::array<std::string_view, 14> kPrivateHomeEntries = {
    ".ssh", ".gnupg", ".aws", ".config", ".netrc", ".pki", ".mozilla", "snap/firefox", ".git-credentials",
    ".docker/config.json", ".kube", ".pgpass", ".local/share/keyrings", ".password-store"};

}  // namespace

bool private_home_entry(std::string_view below) {
  return std::any_of(kPrivateHomeEntries.begin(), kPrivateHomeEntries.end(),
                     [&](std::string_view e) { return at_or_inside(below, e); });
}

bool protected_home_entry(std::string_view below) {
  return (below.size() > 1 && below[0] == '.' && below != ".." && !below.starts_with("../")) ||
         private_home_entry(below);
}

bool private_file_name(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (ends(base, ".pub")) return false;
  return ends(base, ".pem") || ends(base, ".key") || begins(base, "id_rsa") || begins(base, "id_ed25519") ||
         begins(base, "id_ecdsa") || begins(base, "id_dsa");
}

bool bare_folder_target(std::string_view w) {
  while (begins(w, "./")) w.remove_prefix(2);
  if (w.empty() || w == ".") return true;
  if (w.find('*') == std::string_view::npos && w.find('?') == std::string_view::npos) return false;
  return w.find_first_not_of(".*?[]!^") == std::string_view::npos;
}

}  // namespace trovik::agent
