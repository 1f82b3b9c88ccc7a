#include "agent/cmdsafety/targets.hpp"

#include "agent/cmdsafety/places.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace trovik::agent {
namespace {

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

// The part of a path below the home folder, when it is written from there.
std::optional<std::string_view> below_home(std::string_view w) {
  for (std::string_view home : {"~/", "$home/", "${home}/", "/root/"})
    if (begins(w, home)) return w.substr(home.size());
  if (begins(w, "/home/")) {
    auto slash = w.find('/', 6);
    if (slash != std::string_view::npos) return w.substr(slash + 1);
  }
  return std::nullopt;
}

// `as_file`: the word stands where a file name would, so "id_rsa" is the key
// and not a field such as "id_token" in a JSON text.
bool private_path(std::string_view w, bool as_file) {
  // The key folders count wherever they are (relative after a cd home, or
  // under a home folder written out in full).
  static const std::array<std::string_view, 5> key_folders = {".ssh", ".gnupg", ".aws", ".netrc", ".pki"};
  if (auto home = below_home(w); home && private_home_entry(*home)) return true;
  for (std::size_t from = 0;;) {
    for (auto f : key_folders)
      if (places::at_or_inside(w.substr(from), f)) return true;
    auto slash = w.find('/', from);
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  auto slash = w.rfind('/');
  std::string_view base = slash == std::string_view::npos ? w : w.substr(slash + 1);
  return ends(base, ".pem") || (begins(base, "id_") && (as_file || slash != std::string_view::npos));
}

}  // namespace

bool private_home_entry(std::string_view below) { return places::home_uses(below) & places::kPrivate; }

bool protected_home_entry(std::string_view below) { return places::home_uses(below) & places::kProtected; }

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

bool home_dot_path(std::string_view w) {
  auto rest = below_home(w);
  return rest && rest->size() > 1 && (*rest)[0] == '.' && *rest != "..";
}

bool names_private_file(std::string_view w) {
  // Also a path inside an option or a substitution: f=@~/.ssh/id_rsa, "$(cat ~/.aws/credentials)".
  constexpr std::string_view kCuts = " =@:()`<>,;|'\"{}[]";
  constexpr std::string_view kBeforeFile = " =@<";
  std::size_t start = 0;
  while (start <= w.size()) {
    std::size_t stop = w.find_first_of(kCuts, start);
    std::string_view piece = w.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    bool as_file = start == 0 || kBeforeFile.find(w[start - 1]) != std::string_view::npos;
    if (!piece.empty() && private_path(piece, as_file)) return true;
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return false;
}

}  // namespace trovik::agent
