#include "git/git_changes.hpp"

#include <map>
#include <string_view>

#include "util/text.hpp"
#include "git/git_run.hpp"
#include "util/regular_file.hpp"

namespace trovik::git {
namespace {

// Neither an outside diff program nor a conversion for display runs, and
// git does not look inside submodules (a moved submodule commit still shows).
const std::vector<std::string> kDiffGuards = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"};

std::uint32_t count_of(std::string_view field) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

std::string trimmed(std::string_view text) { return std::string(util::trim_unicode(text)); }

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Text before the first " -> " and after it, each without the double quotes
// at both ends. Blanks stay: a file's name may begin or end with one.
std::pair<std::string, std::string> version_paths(const std::string& file) {
  auto clean = [](std::string_view p) {
    std::size_t a = p.find_first_not_of('"');
    if (a == std::string_view::npos) return std::string();
    return std::string(p.substr(a, p.find_last_not_of('"') - a + 1));
  };
  auto arrow = file.find(" -> ");
  if (arrow == std::string::npos) return {clean(file), clean(file)};
  return {clean(std::string_view(file).substr(0, arrow)), clean(std::string_view(file).substr(arrow + 4))};
}

bool has_nul(const std::optional<std::string>& bytes) {
  return bytes && std::string_view(*bytes).substr(0, 8000).find('\0') != std::string_view::npos;
}

std::optional<std::string> lf_text(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  std::string text = util::is_valid_utf8(*bytes) ? *bytes : util::lossy_utf8(*bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

util::Result<std::vector<GitFileStatus>> git_status(const std::string& repo) {
  auto settings = repository_settings(repo);
  auto status = run_git(repo, {"status", "--porcelain=v1", "-z", "--ignore-submodules=dirty"}, settings);
  if (!status) return std::unexpected(status.error());
  auto numstat = run_git(repo, with(with({"diff", "--numstat", "-z"}, kDiffGuards), {"HEAD"}), settings);
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> counts;
  if (numstat) {
    auto fields = nul_fields(*numstat);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto line = fields[i];
      auto tab1 = line.find('\t');
      auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
      if (tab2 == std::string_view::npos) continue;
      std::string path(line.substr(tab2 + 1));
      // A rename leaves the path empty and sends the old and the new path
      // as the next two fields.
      if (path.empty()) {
        if (i + 2 >= fields.size()) break;
        path = std::string(fields[i + 1]) + " -> " + std::string(fields[i + 2]);
        i += 2;
      }
      counts[path] = {count_of(line.substr(0, tab1)), count_of(line.substr(tab1 + 1, tab2 - tab1 - 1))};
    }
  }
  std::vector<GitFileStatus> files;
  auto entries = nul_fields(*status);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto entry = entries[i];
    if (entry.size() < 4) continue;
    GitFileStatus file;
    file.status = trimmed(entry.substr(0, 2));
    file.path = std::string(entry.substr(3));
    // A rename or copy names the new path first and the old one in the next field.
    if ((entry[0] == 'R' || entry[0] == 'C') && i + 1 < entries.size()) {
      file.path = std::string(entries[i + 1]) + " -> " + file.path;
      ++i;
    }
    if (auto it = counts.find(file.path); it != counts.end()) std::tie(file.additions, file.deletions) = it->second;
    files.push_back(std::move(file));
  }
  return files;
}

util::Result<std::string> git_diff_file(const std::string& repo, const std::string& file) {
  auto settings = repository_settings(repo);
  auto diff = run_git(repo, with(with({"diff"}, kDiffGuards), {"HEAD", "--", file}), settings);
  if (diff && !util::trim_unicode(*diff).empty()) return diff;
  // The whole file shows as new only where git said nothing against it: an
  // untracked file, or any file before the first commit. A repository git
  // refused (its owner, a broken index) answers git's own error.
  if (!diff) {
    // Outside a repository git reads "HEAD" as a file; its own reason for the repository says more.
    auto inside = run_git(repo, {"rev-parse", "--git-dir"}, settings);
    if (!inside) return std::unexpected(inside.error());
    auto born = git_output(repo, {"rev-parse", "--verify", "--quiet", "HEAD"}, settings);
    if (!born || born->success) return diff;
  } else {
    auto tracked = run_git(repo, {"ls-files", "-z", "--", file}, settings);
    if (!tracked) return std::unexpected(tracked.error());
    if (!tracked->empty()) return diff;
  }
  auto added = git_output(repo, {"diff", "--no-index", "--no-ext-diff", "--no-textconv", "--", "/dev/null", file},
                          settings);
  if (!added) return std::unexpected(added.error());
  return text_of(added->out);
}

util::Result<FileVersions> file_versions_task(const std::string& repo, const std::string& file) {
  auto [head_path, working_path] = version_paths(file);
  auto top = run_git(repo, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(top.error());
  std::string root = trimmed(*top);
  std::string working_file = !working_path.empty() && working_path[0] == '/' ? working_path : root + "/" + working_path;
  std::optional<std::string> head, working;
  auto shown = git_output(root, {"show", "HEAD:" + head_path});
  if (shown && shown->success) head = std::move(shown->out);
  if (auto read = util::read_regular_file(working_file, kVersionLimit + 1)) working = std::move(read->bytes);
  if ((head && head->size() > kVersionLimit) || (working && working->size() > kVersionLimit))
    return util::fail(std::string("This file is too large to compare here (over 5 MB)."));
  FileVersions versions;
  versions.binary = has_nul(head) || has_nul(working);
  if (!versions.binary) {
    versions.head = lf_text(head);
    versions.working = lf_text(working);
  }
  versions.path = util::lossy_utf8(working_file);
  return versions;
}

}  // namespace trovik::git
