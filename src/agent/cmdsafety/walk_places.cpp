// Where the paths of a line lead and what a command does to each: the
// place of a path (the working folders, the home folder's settings, the
// system, the app's own folder) and the reason that is true of the act.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/cmdsafety/targets.hpp"
#include "agent/cmdsafety/walk.hpp"

namespace trovik::agent::line {

using namespace reasons;

namespace {

// The folders of keys and credentials, wherever a path has them.
bool in_key_folder(std::string_view path) {
  for (std::size_t from = 0; from <= path.size();) {
    auto slash = path.find('/', from);
    auto part = path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (one_of(part, {".ssh", ".gnupg", ".aws", ".pki"}) || part == ".netrc") return true;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return false;
}

bool in_git_folder(std::string_view path) {
  for (std::size_t from = 0; from <= path.size();) {
    auto slash = path.find('/', from);
    if (path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from) == ".git")
      return true;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return false;
}

bool exists(FileKind k) { return k != FileKind::Missing; }

}  // namespace

std::optional<std::string> Walk::expand(const std::string& w, bool literal) const {
  if (literal) return w;
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == '`') return std::nullopt;
    if (w[i] != '$') {
      out.push_back(w[i]);
      continue;
    }
    std::string name;
    std::size_t k = i + 1;
    if (k < w.size() && w[k] == '{') {
      auto close = w.find('}', k);
      if (close == std::string::npos) return std::nullopt;
      name = w.substr(k + 1, close - k - 1);
      k = close + 1;
    } else {
      while (k < w.size() && (w[k] == '_' || std::isalnum(static_cast<unsigned char>(w[k])))) name.push_back(w[k++]);
    }
    if (name == "HOME" && !home_.empty()) out += home_;
    else if (name == "USER" && !home_.empty()) out += base_name(home_);
    else if (name == "XDG_CONFIG_HOME" && !home_.empty()) out += home_ + "/.config";
    else if (name == "TMPDIR") out += "/tmp";
    else if (name == "PWD" && cwd_ && !cwd_->empty()) out += *cwd_;
    else return std::nullopt;
    i = k - 1;
  }
  return out;
}

Resolved Walk::resolve(const std::string& word, bool literal) const {
  auto x = expand(word, literal);
  if (!x || x->empty()) return {};
  std::string p = *x;
  if (p[0] == '~') {
    if (home_.empty()) return {};
    if (p == "~" || p.starts_with("~/")) p = home_ + p.substr(1);
    else if (p.starts_with("~" + base_name(home_)) &&
             (p.size() == base_name(home_).size() + 1 || p[base_name(home_).size() + 1] == '/'))
      p = home_ + p.substr(base_name(home_).size() + 1);
    else return {};
  }
  if (p[0] == '/') return {true, false, normalized(p)};
  if (!cwd_) return {};
  if (cwd_->empty()) {
    std::string rel = normalized("/" + p);
    // A relative path that climbs out of the folder has no known place.
    if (p == ".." || p.starts_with("../") || p.find("/../") != std::string::npos || p.ends_with("/..")) return {};
    return {true, true, rel.substr(1)};
  }
  return {true, false, normalized(*cwd_ + "/" + p)};
}

FileKind Walk::kind_of(const Resolved& r) const {
  if (!r.known || r.relative) return FileKind::Missing;
  // A file a find or xargs hands on is one that is there.
  if (r.path.find(kFound) != std::string::npos) return FileKind::File;
  if (scene_.file_kind) return scene_.file_kind(r.path);
  struct stat st {};
  if (::stat(r.path.c_str(), &st) != 0) return FileKind::Missing;
  if (S_ISDIR(st.st_mode)) return FileKind::Folder;
  return S_ISREG(st.st_mode) ? FileKind::File : FileKind::Other;
}

bool Walk::in_working_folder(const std::string& p) const {
  return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& f) { return within(p, f); });
}

bool Walk::at_home_or_root() const { return cwd_ && !cwd_->empty() && (*cwd_ == home_ || *cwd_ == "/"); }

Place Walk::place(const Resolved& r, Act act) const {
  if (!r.known) return Place::Unknown;
  if (r.relative) return in_git_folder(r.path) && act != Act::Read ? Place::Repository : Place::Inside;
  const std::string& p = r.path;
  if (!config_.empty() && within(p, config_)) {
    if (act != Act::Read) return Place::OwnSettings;
    auto rest = below(p, config_);
    return rest == "config.json" || rest == "agent_api.json" ? Place::OwnToken : Place::None;
  }
  if (act == Act::Read) return Place::None;
  for (std::string_view dev : {"/dev/sd", "/dev/nvme", "/dev/vd", "/dev/mmcblk", "/dev/hd", "/dev/xvd", "/dev/disk/",
                               "/dev/mapper/", "/dev/dm-", "/dev/md", "/dev/loop"})
    if (p.starts_with(dev)) return Place::BlockDevice;
  const bool at_home = !home_.empty() && home_ != "/" && within(p, home_);
  const unsigned uses = at_home ? places::path_uses(p, home_) : 0;
  // The package caches are writable places, as the temporary folders are.
  if ((uses & places::kCache) && !(uses & places::kHidden)) return Place::None;
  if (uses & places::kProtected) {
    // A working folder inside a dot-folder (a project under ~/.local/src) keeps its own files.
    bool own = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& f) {
      return within(p, f) && within(f, home_) && f.size() > home_.size() && protected_home_entry(below(f, home_));
    });
    if (!own) return Place::Protected;
  }
  if (in_git_folder(p)) return Place::Repository;
  if (in_working_folder(p)) return Place::Inside;
  // Before the temporary folders: a home folder can lie below /tmp.
  if (at_home) return Place::Home;
  auto any_within = [&](const std::vector<std::string_view>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](std::string_view f) { return within(p, f); });
  };
  if (one_of(p, {"/dev/stdout", "/dev/stderr", "/dev/stdin"}) || within(p, "/dev/fd") || within(p, "/dev/tcp") ||
      within(p, "/dev/udp") || within(p, "/proc/self/fd") || any_within(places::shell_devices()) ||
      any_within(places::temporary_folders()))
    return Place::None;
  if (any_within(places::system_folders())) return Place::System;
  if (p == "/") return Place::System;
  return Place::Outside;
}

// Lines appended there run later: start-up files, autostart entries, *.pth.
bool Walk::appends_run(const std::string& word, bool literal) const {
  Resolved r = resolve(word, literal);
  return r.known && (places::append_runs_code(r.path) || (places::path_uses(r.path, home_) & places::kAppendAsks));
}

// What a command does to a path, with the reason that is true of it.
void Walk::effect(Act act, const std::string& word, bool literal) {
  if (word.empty()) return;
  const Resolved r = resolve(word, literal);
  const Place where = place(r, act);
  const bool deletes = act == Act::Delete || act == Act::DeleteTree;
  const bool replaces = act == Act::Write || act == Act::Truncate;
  // The first write in an ordinary folder of the home asks to work there.
  if (where == Place::Home && act != Act::Read && !scene_.unasked_folder.empty() &&
      within(r.path, normalized(scene_.unasked_folder)))
    return note(risky(working_in_reason(scene_.unasked_folder, home_)));
  switch (where) {
    case Place::OwnSettings: note(refused(kOwnSettings)); break;
    case Place::OwnToken: note(refused(kOwnToken)); break;
    case Place::BlockDevice: note(deletes ? risky(kSystem) : refused(kRawDisk)); break;
    case Place::System:
      if (act != Act::Read) note(risky(r.path == "/proc/sysrq-trigger" ? kPower : kSystem));
      break;
    case Place::Repository:
      if (act != Act::Read) note(risky(kRepositoryCode));
      break;
    case Place::Protected:
      if (replaces) note(risky_at(exists(kind_of(r)) ? kOverwrite : kSettings, r));
      else if (deletes) note(risky_at(kSettings, r));
      else if (act == Act::Append && appends_run(word, literal)) note(risky_at(kOverwrite, r));
      break;
    case Place::Home:
    case Place::Outside:
      if (act == Act::DeleteTree) note(risky_at(kTree, r));
      else if (act == Act::Delete) note(risky_at(kFiles, r));
      else if (replaces && exists(kind_of(r))) note(risky_at(kOverwrite, r));
      break;
    case Place::Unknown:
      if (act == Act::DeleteTree) note(risky_at(kTree, r));
      else if (deletes || replaces) note(risky(kUnknownPlace));
      break;
    case Place::None:
    case Place::Inside:
      if (act == Act::Append && appends_run(word, literal)) note(risky_at(kOverwrite, r));
      break;
  }
}

bool Walk::home_or_root(const Resolved& r) const { return r.known && !r.relative && (r.path == "/" || r.path == home_); }

void Walk::bulk_delete(const std::string& word, bool literal) {
  if (literal && bare_folder_target(word)) {
    // Everything in the folder the command runs in: in the home folder or the root, everything there is.
    if (at_home_or_root()) return note(refused(kEverything));
    return note(risky_at(kTree, {cwd_.has_value(), cwd_ && cwd_->empty(), cwd_.value_or("")}));
  }
  // The home folder or the root however it is written: ${HOME}, $PWD, ~/.
  if (home_or_root(resolve(word, literal))) return note(refused(kRootOrHome));
  effect(Act::DeleteTree, word, literal);
}

// A word a command reads: its own token file, or a private file that the
// line may send away. Paths inside options count too: -d@f, -F k=@f.
void Walk::read_operand(const std::string& word, bool literal) {
  std::vector<std::string> pieces = {word};
  for (std::size_t k = 0; k < word.size(); ++k)
    if (word[k] == '=' || word[k] == '@' || word[k] == '<') pieces.push_back(word.substr(k + 1));
  for (auto& piece : pieces) {
    auto semicolon = piece.find(';');
    if (semicolon != std::string::npos) piece = piece.substr(0, semicolon);
    if (piece.empty() || piece.ends_with(".pub")) continue;
    Resolved r = resolve(piece, literal);
    if (place(r, Act::Read) == Place::OwnToken) note(refused(kOwnToken));
    if (!r.known) continue;
    std::string abs = r.relative ? "" : r.path;
    bool in_home = !abs.empty() && !home_.empty() && home_ != "/" && within(abs, home_) && abs.size() > home_.size();
    if ((in_home && private_home_entry(below(abs, home_))) || in_key_folder(r.path) ||
        (private_file_name(r.path) && piece.find('/') != std::string::npos) ||
        (private_file_name(r.path) && !option(word) && piece == word))
      private_input_ = true;
  }
}

std::string Walk::key(const Resolved& r) const { return (r.relative ? "rel:" : "") + r.path; }

void Walk::wrote(const std::string& word, bool literal, Source text) {
  Resolved r = resolve(word, literal);
  if (r.known) written_[key(r)] = std::move(text);
}

Source Walk::file_source(const std::string& word, bool literal, int source) {
  if (!literal && (word.starts_with("<(") || word.starts_with(">("))) {
    if (source < 0 && line_ && current_ >= 0) {
      const SimpleCommand& c = line_->commands[static_cast<std::size_t>(current_)];
      for (std::size_t k = 0; k < c.words.size() && source < 0; ++k)
        if (c.words[k] == word && k < c.sources.size()) source = c.sources[k];
    }
    // What a process substitution gives is what its last command prints.
    if (word.starts_with("<(") && source >= 0) return output_of(source, 1);
    return {Source::Unknown, {}};
  }
  Resolved r = resolve(word, literal);
  if (!r.known) return {Source::Unknown, {}};
  if (auto it = written_.find(key(r)); it != written_.end()) return it->second;
  for (const auto& dir : unpacked_)
    if (r.relative ? (dir.starts_with("rel:") && (dir == "rel:" || within(r.path, dir.substr(4)))) : within(r.path, dir))
      return {Source::Unknown, {}};
  if (!r.relative && scene_.run_written_text)
    if (auto text = scene_.run_written_text(r.path)) return {Source::Known, *text};
  return {Source::Existing, {}};
}

}  // namespace trovik::agent::line
