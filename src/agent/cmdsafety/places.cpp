/*
 * Maps a path to a set of use bits through a table of places below the home folder. path_uses
 * strips the home folder, then home_uses gathers the rows that the rest lies at or inside, lets
 * deeper rows refine shallower ones and opens the public parts of .ssh. rows_with reads the same
 * table the other way, from a use to its places. Paths are compared as text without a look at the
 * disk, so links and inner .. steps have to be resolved beforehand.
 */
#include "agent/cmdsafety/places.hpp"

#include <algorithm>

namespace trovik::agent::places {
namespace {

constexpr unsigned kKeys = kHidden | kPrivate | kProtected;
// A start-up file runs what is in it, so one added line weighs as much as a replacement; hence the
// append bit.
constexpr unsigned kStartUp = kNotWritable | kAppendAsks | kProtected;

bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

}  // namespace

// Row order does not matter to home_uses, which sorts its matches by length.
const std::vector<HomePlace>& home_places() {
  static const std::vector<HomePlace> rows = {
      // Keys, passwords and the stored credentials of common tools.
      {".ssh", kKeys | kStartUp},
      {".gnupg", kKeys | kStartUp},
      {".local/share/keyrings", kKeys},
      {".password-store", kKeys},
      {".pki", kKeys},
      {".pgpass", kKeys},
      {".aws", kKeys},
      {".config/gcloud", kKeys},
      {".azure", kKeys},
      {".kube", kKeys},
      {".docker/config.json", kKeys},
      {".netrc", kKeys},
      {".git-credentials", kKeys},
      {".config/git/credentials", kKeys},
      {".config/gh", kKeys},
      {".npmrc", kKeys | kNotWritable},
      {".pypirc", kKeys},
      {".cargo/credentials.toml", kKeys},
      {".cache/huggingface/token", kKeys},
      // Browser and mail profiles: sessions, saved passwords, mail.
      {".mozilla", kKeys},
      {".thunderbird", kKeys},
      {"snap/firefox", kKeys},
      {".config/google-chrome", kKeys},
      {".config/chromium", kKeys},
      {".config/BraveSoftware", kKeys},
      {".config/microsoft-edge", kKeys},
      // Settings of every kind; sending them off asks.
      {".config", kPrivate},
      // What runs at the next login or start of a program.
      {".bashrc", kStartUp},
      {".profile", kStartUp},
      {".bash_profile", kStartUp},
      {".bash_login", kStartUp},
      {".zshrc", kStartUp},
      {".zprofile", kStartUp},
      {".zshenv", kStartUp},
      {".zlogin", kStartUp},
      {".gitconfig", kStartUp},
      {".config/autostart", kStartUp},
      {".config/systemd", kStartUp},
      {".local/share/applications", kAppendAsks | kProtected},
      // Programs on the agent's PATH, and site-packages that runs its .pth files.
      {".local", kNotWritable | kProtected},
      {".cargo", kNotWritable | kProtected},
      {"bin", kNotWritable | kProtected},
      // The package caches everyday builds write.
      {".npm", kCache},
      {".cache", kCache},
      {".cargo/registry", kCache},
      {".cargo/git", kCache},
      {"go/pkg/mod", kCache},
      {".m2/repository", kCache},
      {".m2/wrapper", kCache},
      {".gradle/caches", kCache},
      {".gradle/wrapper/dists", kCache},
      {".local/share/pnpm/store", kCache},
      {".yarn/berry/cache", kCache},
      {".bun/install/cache", kCache},
  };
  return rows;
}

bool at_or_inside(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // Without this case the test below would look for a slash at path[1] and turn /etc down.
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The slash required after the prefix keeps .npmrc out of .npm.
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool public_ssh_entry(std::string_view name) {
  // The size test turns away a file named just .pub.
  return name == "known_hosts" || name == "config" || (ends(name, ".pub") && name.size() > 4);
}

unsigned home_uses(std::string_view below) {
  while (below.starts_with("./")) below.remove_prefix(2);
  if (below.empty() || below == "." || below == ".." || below.starts_with("../")) return 0;
  // A dot-entry without a row of its own still gets kProtected from here.
  unsigned uses = below[0] == '.' ? unsigned{kProtected} : 0u;
  // Shallow rows first: a cache inside a protected folder is a cache, a key inside a cache a key.
  std::vector<const HomePlace*> matched;
  for (const auto& row : home_places())
    if (at_or_inside(below, row.below_home)) matched.push_back(&row);
  // The matched rows are all prefixes of one path, so the shorter one is the shallower.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const HomePlace* a, const HomePlace* b) { return a->below_home.size() < b->below_home.size(); });
  // A cache row throws away the bits gathered so far, and other rows add theirs. For
  // .cargo/registry/x the protection of .cargo gives way to kCache alone, while
  // .cache/huggingface/token ends with kCache and the key bits.
  for (const HomePlace* row : matched) uses = (row->uses & kCache) ? unsigned{kCache} : uses | row->uses;
  if (below.starts_with(".ssh/")) {
    std::string_view name = below.substr(5);
    // The first name below .ssh decides for what lies beneath it. .ssh/x.pub loses the hidden and
    // private bits but stays protected and not writable.
    name = name.substr(0, name.find('/'));
    if (public_ssh_entry(name)) uses &= ~(kHidden | kPrivate);
  }
  return uses;
}

unsigned path_uses(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // The size test covers the home itself, with or without a last slash. A home of / gives 0, since
  // the whole system would otherwise count as the home folder.
  if (home.empty() || home == "/" || !at_or_inside(path, home) || path.size() <= home.size() + 1) return 0;
  return home_uses(path.substr(home.size() + 1));
}

bool append_runs_code(std::string_view path) { return ends(path, ".pth"); }

// A row is taken when it shares at least one bit with use, so a mask of two uses returns the rows
// that have either.
std::vector<std::string> rows_with(unsigned use) {
  std::vector<std::string> out;
  for (const auto& row : home_places())
    if (row.uses & use) out.emplace_back(row.below_home);
  return out;
}

const std::vector<std::string_view>& temporary_folders() {
  static const std::vector<std::string_view> folders = {"/tmp", "/var/tmp", "/dev/shm"};
  return folders;
}

const std::vector<std::string_view>& shell_devices() {
  static const std::vector<std::string_view> devices = {"/dev/null", "/dev/zero", "/dev/full",
                                                        "/dev/tty",  "/dev/ptmx", "/dev/pts"};
  return devices;
}

// Some entries of the two lists above lie inside these folders, such as /var/tmp and /dev/null, so
// a caller that lets those through has to test them before this list.
const std::vector<std::string_view>& system_folders() {
  static const std::vector<std::string_view> folders = {"/etc",  "/usr",  "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                                        "/libx32", "/boot", "/var", "/opt",  "/srv", "/root",  "/sys",
                                                        "/proc", "/dev",  "/snap", "/run"};
  return folders;
}

}  // namespace trovik::agent::places
