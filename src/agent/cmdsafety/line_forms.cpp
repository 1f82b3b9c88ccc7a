/*
 * Judges a whole command line by how its commands combine, for risks that one command alone does
 * not show. line_form_risk() runs three scans over the same word lists: a delete after a cd, a
 * download that is later run, and a private file named on a line that also sends data out. The
 * scans depend on the commands being in line order, since they carry a folder or a set of saved
 * names from one command to the next. Comparisons are written in lower case ("$home",
 * "identityfile"), so the words are expected lower-cased.
 */
#include "agent/cmdsafety/line_forms.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "agent/cmdsafety/shell_forms.hpp"
#include "agent/cmdsafety/targets.hpp"

namespace trovik::agent {
namespace {

using Words = std::vector<std::string>;

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool short_flags(std::string_view w) { return begins(w, "-") && !begins(w, "--") && w.size() > 1; }

// Empty when the command has no verb, which matches none of the name lists here.
std::string_view verb_of(const Words& w) {
  std::size_t v = verb_index(w);
  return v < w.size() ? verb_name(w[v]) : std::string_view{};
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// Programs that run a script given to them as a file or on standard input.
bool runs_scripts(std::string_view verb) {
  return one_of(verb, {"sh", "bash", "zsh", "dash", "ksh", "fish", "source", ".", "perl", "ruby", "node", "nodejs",
                       "php"}) ||
         begins(verb, "python");
}

bool downloads(std::string_view verb) { return verb == "curl" || verb == "wget"; }

// Trailing slashes go first, so "a/b/" gives "b"; "/" gives an empty name.
std::string_view base_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where the folder is after a cd; a delete there is judged by it.
enum class Place { Elsewhere, HomeOrRoot, Parent };

// Options are skipped, but a lone "-" is a target and counts as Elsewhere. No target at all means
// home. "~/" is trimmed to "~", while "/" stays because the trimming keeps one character.
Place place_after_cd(const Words& w, std::size_t v) {
  std::size_t k = v + 1;
  while (k < w.size() && begins(w[k], "-") && w[k] != "-") ++k;
  if (k >= w.size()) return Place::HomeOrRoot;
  std::string t = w[k];
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  if (one_of(t, {"~", "$home", "${home}", "/"})) return Place::HomeOrRoot;
  if (t == ".." || begins(t, "../")) return Place::Parent;
  return Place::Elsewhere;
}

// The place lasts until the next cd or pushd, so in "cd ~ && ls && rm -rf *" the delete is still
// judged as in the home folder. A new cd replaces the place and is not joined to the old one.
std::optional<LineRisk> delete_after_cd(const std::vector<Words>& commands) {
  Place place = Place::Elsewhere;
  for (const auto& w : commands) {
    std::string_view verb = verb_of(w);
    if (verb == "cd" || verb == "pushd") {
      place = place_after_cd(w, verb_index(w));
      continue;
    }
    if (place == Place::Elsewhere || !bulk_delete(w)) continue;
    if (place == Place::HomeOrRoot) return LineRisk{true, "deleting everything in a drive root or home folder"};
    return LineRisk{false, "deleting a whole folder tree by path"};
  }
  return std::nullopt;
}

// The files a curl or wget command saves to, and the names its addresses
// would be saved under.
void saved_names(const Words& w, std::set<std::string, std::less<>>& names) {
  // Just the last path part is kept, so a file saved as "/tmp/a.sh" is recognised when run as
  // "./a.sh". An output of "-" is standard output, not a file.
  auto add = [&](std::string_view path) {
    auto base = base_name(path);
    if (!base.empty() && base != "-") names.insert(std::string(base));
  };
  for (std::size_t k = 0; k < w.size(); ++k) {
    std::string_view x = w[k];
    if (x.find("://") != std::string_view::npos) {
      // The query and fragment are cut before the name is taken, so an address ending in
      // "/run.sh?v=2" gives "run.sh".
      add(x.substr(0, x.find_first_of("?#")));
    } else if (begins(x, "--output=") || begins(x, "--output-document=")) {
      add(x.substr(x.find('=') + 1));
    } else if ((x == "--output" || x == "--output-document") && k + 1 < w.size()) {
      add(w[k + 1]);
    } else if (short_flags(x) && x.find('o') != std::string_view::npos) {
      // What follows the first "o" in the cluster is the file: "-oa.sh" gives "a.sh". When nothing
      // follows it, as in "-so a.sh", the next word is the file.
      std::string_view rest = x.substr(x.find('o') + 1);
      if (!rest.empty()) add(rest);
      else if (k + 1 < w.size()) add(w[k + 1]);
    } else if (begins(x, ">") && !begins(x, ">>")) {
      if (x.size() > 1) add(x.substr(1));
      else if (k + 1 < w.size()) add(w[k + 1]);
    }
  }
}

// The script file that a shell or interpreter is given: its first operand,
// unless an option hands it code or a module instead.
std::optional<std::string_view> script_operand(const Words& w, std::size_t v) {
  // The result is a view into w and must not outlive it. Other options are passed over as single
  // words: "bash -x run.sh" gives "run.sh".
  for (std::size_t k = v + 1; k < w.size(); ++k) {
    if (one_of(w[k], {"-c", "-m", "-e", "--eval", "-p", "--print"})) return std::nullopt;
    if (!begins(w[k], "-")) return std::string_view(w[k]);
  }
  return std::nullopt;
}

// A download saved to a file that a later command of the line runs, a
// download given to a shell as "<(curl ...)", or decoded base64 piped into one.
bool runs_downloaded_code(const std::vector<Words>& commands) {
  // Filled as the loop goes, so a name matches only in commands after the one that saved it. The
  // transparent comparison allows lookups by string_view.
  std::set<std::string, std::less<>> saved;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Words& w = commands[i];
    std::size_t v = verb_index(w);
    if (v >= w.size()) continue;
    std::string_view verb = verb_name(w[v]);
    const Words* next = i + 1 < commands.size() ? &commands[i + 1] : nullptr;
    if (downloads(verb)) {
      saved_names(w, saved);
      continue;
    }
    // Catches the saved file run directly, as in "./run.sh", where the verb itself is the
    // download.
    if (saved.contains(base_name(w[v]))) return true;
    if (!runs_scripts(verb)) {
      if (verb == "base64" && next && runs_scripts(verb_of(*next)) &&
          std::any_of(w.begin() + static_cast<std::ptrdiff_t>(v) + 1, w.end(),
                      [](const std::string& x) { return x == "--decode" || (short_flags(x) && x.find('d') != std::string::npos); }))
        return true;
      continue;
    }
    // "bash <(curl ...)" is seen here as a command whose last word ends in "<", followed by the
    // curl command. w.back() is valid because v is below the word count.
    if (!w.back().empty() && w.back().back() == '<' && next && downloads(verb_of(*next))) return true;
    if (auto script = script_operand(w, v); script && saved.contains(base_name(*script))) return true;
  }
  return false;
}

bool sends_over_network(const Words& w) {
  std::size_t v = verb_index(w);
  if (v >= w.size()) return false;
  std::string_view verb = verb_name(w[v]);
  auto any = [&](auto pred) { return std::any_of(w.begin() + static_cast<std::ptrdiff_t>(v) + 1, w.end(), pred); };
  if (verb == "curl")
    return any([](const std::string& x) {
      // In lower-cased words curl's "-T" (upload) and "-F" (form) appear as "-t" and "-f". A word
      // starting with "@" is a file given as a separate value.
      return x == "-t" || x == "-f" || begins(x, "--upload-file") || begins(x, "--form") || begins(x, "--data") ||
             (begins(x, "-d") && !begins(x, "--")) || begins(x, "@");
    });
  if (verb == "wget") return any([](const std::string& x) { return begins(x, "--post-file") || begins(x, "--body-file"); });
  if (verb == "rsync")
    return any([](const std::string& x) {
      // An operand with a colon, such as "host:dir", is taken as remote, whether it is the source
      // or the target.
      return !begins(x, "-") && (x.find(':') != std::string::npos || begins(x, "rsync://"));
    });
  // ssh counts only with redirected input; the programs in the list below count by name, whatever
  // their arguments.
  if (verb == "ssh") return any([](const std::string& x) { return begins(x, "<"); });
  return one_of(verb, {"scp", "sftp", "nc", "ncat", "netcat", "socat"});
}

// An identity given to ssh, scp or sftp signs the login; the key itself stays here.
bool identity_option(const Words& w, std::size_t k) {
  // Answers for word k alone, from the word before it or its own prefix: the key in "-i key", "-o
  // identityfile=key" or "-oidentityfile=key". Another private file in the same command still
  // counts.
  auto verb = verb_of(w);
  if (verb != "ssh" && verb != "scp" && verb != "sftp") return false;
  if (k > 0 && w[k - 1] == "-i") return true;
  if (k > 0 && w[k - 1] == "-o" && w[k].starts_with("identityfile")) return true;
  return w[k].starts_with("-oidentityfile");
}

// The file and the sender may be in different commands, as when one packs a key and the next pipes
// it out. Public keys ending in ".pub" are exempt.
bool sends_private_files(const std::vector<Words>& commands) {
  bool names_private = std::any_of(commands.begin(), commands.end(), [](const Words& w) {
    for (std::size_t k = 0; k < w.size(); ++k)
      if (names_private_file(w[k]) && !w[k].ends_with(".pub") && !identity_option(w, k)) return true;
    return false;
  });
  return names_private && std::any_of(commands.begin(), commands.end(), sends_over_network);
}

}  // namespace

// The first scan that finds something decides the answer, so a line with several risks reports the
// earliest in this order.
std::optional<LineRisk> line_form_risk(const std::vector<Words>& commands) {
  if (auto risk = delete_after_cd(commands)) return risk;
  if (runs_downloaded_code(commands)) return LineRisk{false, "running code downloaded from the internet"};
  if (sends_private_files(commands)) return LineRisk{false, "sending private files off this computer"};
  return std::nullopt;
}

}  // namespace trovik::agent
