#include "agent/exec/command_boundary.hpp"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/paths.hpp"
#include "store/store.hpp"

namespace trovik::agent {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

void add_existing(std::vector<std::string>& to, const fs::path& p) {
  if (entry_exists(p)) to.push_back(landing_path(p).string());
}

// `below` inside the canonical folder `home`, as it lands, where it exists.
// Resolved only where a link lies on the way: every command asks for some
// fifty of these, and resolving each costs a lookup per component.
void add_existing_below(std::vector<std::string>& to, const fs::path& home, const std::string& below) {
  fs::path p = home;
  for (const auto& part : fs::path(below)) {
    p /= part;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) return add_existing(to, home / below);
  }
  to.push_back(p.string());
}

bool inside_any(const std::string& p, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return places::at_or_inside(p, f); });
}

// As the boundary grants writes: beneath a writable place, but not beneath
// a kept place inside it (a project in the home is writable, the home is not).
bool writable_inside(const std::string& p, const boundary::Places& places) {
  return std::any_of(places.writable.begin(), places.writable.end(), [&](const std::string& w) {
    return places::at_or_inside(p, w) && std::none_of(places.kept.begin(), places.kept.end(), [&](const std::string& k) {
             return k != w && places::at_or_inside(k, w) && places::at_or_inside(p, k);
           });
  });
}

// The texts of the errors a denial shows as, in C and in the locale the
// command inherits.
std::vector<std::string> denial_texts() {
  std::vector<std::string> texts = {"Permission denied", "Read-only file system", "Invalid cross-device link",
                                    "Operation not permitted"};
  if (locale_t here = ::newlocale(LC_ALL_MASK, "", nullptr)) {
    for (int e : {EACCES, EROFS, EXDEV, EPERM}) {
      std::string t = ::strerror_l(e, here);
      if (std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(t);
    }
    ::freelocale(here);
  }
  return texts;
}

// The words of a line that name paths: with a slash, quoted, or right before a colon.
std::vector<std::string> path_words(std::string line) {
  // Typographic quotes, as some locales print them, count as quotes.
  std::string plain;
  for (std::size_t k = 0; k < line.size(); ++k) {
    std::string_view rest = std::string_view(line).substr(k);
    if (rest.starts_with("\u2018") || rest.starts_with("\u2019") || rest.starts_with("\u201c") ||
        rest.starts_with("\u201d")) {
      plain.push_back('\'');
      k += 2;
    } else {
      plain.push_back(line[k]);
    }
  }
  line = std::move(plain);
  std::vector<std::string> out;
  const std::string cuts = " \t'\"`()[]<>,;";
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && cuts.find(line[i]) != std::string::npos) ++i;
    std::size_t start = i;
    while (i < line.size() && cuts.find(line[i]) == std::string::npos) ++i;
    std::string word = line.substr(start, i - start);
    const bool quoted = start > 0 && (line[start - 1] == '\'' || line[start - 1] == '"' || line[start - 1] == '`');
    bool before_colon = false;
    while (!word.empty() && word.back() == ':') word.pop_back(), before_colon = true;
    if (word.empty()) continue;
    if (word.find('/') != std::string::npos || quoted || before_colon) out.push_back(word);
  }
  return out;
}

// A private place inside the temporary folder a command writes its
// temporary files to leaves that folder writable only entry by entry, so
// the command gets a folder of the run's own.
void give_temp_dir(boundary::Places& p) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string used = tmp && *tmp == '/' ? landing_path(tmp).string() : std::string("/tmp");
  auto beneath = [&](const std::vector<std::string>& from) {
    return std::any_of(from.begin(), from.end(), [&](const std::string& x) { return x != used && places::at_or_inside(x, used); });
  };
  if (beneath(p.hidden) || beneath(p.kept)) p.temp_dir = landing_path(scratch_dir()).string();
}

}  // namespace

boundary::Places command_places(const std::vector<std::string>& working_folders) {
  boundary::Places p;
  for (const auto& f : working_folders) {
    p.writable.push_back(f);
    p.unix_sockets.push_back(f);
  }
  for (auto t : places::temporary_folders()) add_existing(p.writable, std::string(t));
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') add_existing(p.writable, tmp);
  for (auto d : places::shell_devices()) p.devices.emplace_back(d);
  const auto home = home_folder();
  const fs::path settings = store::config_dir();
  if (entry_exists(settings)) {
    p.hidden.push_back(landing_path(settings).string());
    p.kept.push_back(p.hidden.back());
  }
  if (!home) {
    give_temp_dir(p);
    return p;
  }
  const fs::path h = landing_path(*home);
  // The home itself is never writable, also where it lies in a temporary folder.
  p.kept.push_back(h.string());
  for (const auto& cache : places::rows_with(places::kCache)) {
    std::error_code ec;
    if (!entry_exists(h / cache) && fs::create_directories(h / cache, ec))
      fs::permissions(h / cache, fs::perms::owner_all, fs::perm_options::replace, ec);
    add_existing_below(p.writable, h, cache);
  }
  for (const auto& row : places::rows_with(places::kHidden)) {
    if (row == ".ssh") {
      // The key folder's public parts stay readable.
      std::error_code ec;
      for (fs::directory_iterator it(h / row, ec), end; !ec && it != end; it.increment(ec))
        if (!places::public_ssh_entry(it->path().filename().string())) p.hidden.push_back(it->path().string());
      continue;
    }
    add_existing_below(p.hidden, h, row);
  }
  for (const auto& row : places::rows_with(places::kNotWritable)) add_existing_below(p.kept, h, row);
  give_temp_dir(p);
  return p;
}

std::optional<BoundaryStop> boundary_stop(const std::string& output, const std::string& cwd,
                                          const boundary::Places& places, const std::set<std::string>& told) {
  static const std::vector<std::string> texts = denial_texts();
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    std::string line = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? output.size() : end + 1;
    if (std::none_of(texts.begin(), texts.end(), [&](const std::string& t) { return line.find(t) != std::string::npos; }))
      continue;
    for (const auto& word : path_words(line)) {
      fs::path p = word.starts_with("~/") && home_folder() ? *home_folder() / word.substr(2) : fs::path(word);
      if (p.is_relative()) p = fs::path(cwd) / p;
      const std::string at = landing_path(p).string();
      if (told.count(at)) continue;
      if (inside_any(at, places.hidden)) return BoundaryStop{at, true};
      if (writable_inside(at, places)) continue;
      // Denied by the boundary only if it is writable from outside it.
      fs::path target = entry_exists(at) ? fs::path(at) : fs::path(at).parent_path();
      if (!entry_exists(target)) continue;
      if (::access(target.c_str(), W_OK) == 0) return BoundaryStop{at, false};
    }
  }
  return std::nullopt;
}

std::string boundary_stop_sentence(const BoundaryStop& stop, const boundary::Places& places) {
  if (stop.read)
    return "The command boundary stopped a read of " + stop.path +
           ", a private place (keys, passwords or Nolari's own settings). Do not try sudo or chown; ask the user if "
           "it is needed.";
  std::string where;
  for (const auto& w : places.writable) where += (where.empty() ? "" : ", ") + w;
  return "The command boundary stopped a change to " + stop.path + ": commands change files only in " + where +
         ". Do not try sudo or chown; ask the user if the change is needed.";
}

const char* boundary_stop_reason(const BoundaryStop& stop) {
  return stop.read ? reasons::kKeysRead : reasons::kOutsideChange;
}

}  // namespace trovik::agent
