/*
 * Decides from a program's words whether it discards work, rewrites history, wipes a disk, stops
 * the machine or ends programs. git_risk does two jobs: it returns the verdict on the verb and
 * fills a list with code that git would run, which Walk::git passes to the walk before it notes
 * the verdict. The other two rule functions return nothing for names and uses they do not cover.
 * Operand positions and literal flags are indexes into the same word list, so a slip in an offset
 * would judge the wrong word.
 */
#include "agent/cmdsafety/program_rules.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/cmdsafety/targets.hpp"
#include "agent/cmdsafety/walk.hpp"

namespace trovik::agent {

using namespace line;
using namespace reasons;

std::optional<GivenCode> git_config_code(const std::string& setting, bool literal) {
  auto eq = setting.find('=');
  std::string k;
  // The key is lower-cased as a whole for the comparisons below; the value stays as written, since
  // it may be a command in which case matters.
  for (char c : setting.substr(0, eq)) k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string v = eq == std::string::npos ? std::string() : setting.substr(eq + 1);
  if (k.starts_with("alias.")) {
    // An alias with ! is a shell command, so alias.x=!rm y gives the text rm y. One without it
    // names a git command and gives no code.
    if (v.starts_with("!")) return GivenCode{v.substr(1), literal};
    return std::nullopt;
  }
  // The file or folder named here holds the code, so there is no text to judge; empty and not
  // literal marks that.
  if (k == "include.path" || k.starts_with("includeif.") || k == "core.hookspath") return GivenCode{"", false};
  // Keys are matched by their ending because the middle part is free to choose: filter.x.clean and
  // diff.y.textconv both match. An empty value gives no code.
  for (std::string_view end : {"pager", "editor", "sshcommand", "fsmonitor", "external", "textconv", ".clean",
                               ".smudge", ".process", "helper", "program", ".command", "uploadpack", "receivepack",
                               "askpass", ".driver", "packobjectshook"})
    if (k.ends_with(end) && !v.empty()) {
      // Built in: a monitor or pager turned on or off names no program.
      if ((end == "fsmonitor" || end == "pager") && one_of(v, {"true", "false", "0", "1"})) return std::nullopt;
      return GivenCode{v, literal};
    }
  return std::nullopt;
}

std::vector<std::string> git_parameters(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && c == '\\' && i + 1 < text.size()) {
      // Outside quotes a backslash keeps the next character, so 'it'\''s' comes out as it's.
      // Inside quotes it is an ordinary character.
      cur.push_back(text[++i]);
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      // The test for an empty word keeps runs of blanks from producing settings.
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

namespace {

// git config's own options that take a value: the file, the blob, the type.
bool config_value_option(std::string_view x) {
  return one_of(x, {"-f", "--file", "--blob", "--type", "--default", "--comment", "--value"});
}

}  // namespace

// Git, after its global options; the verbs that throw away work or history.
std::optional<CommandRisk> git_risk(const Words& a, const Flags& lit, std::vector<GivenCode>& code) {
  // k walks over the options before the verb and ends on the verb. An option with a separate value
  // skips that value too, or dir in git -C dir reset would pass for the verb.
  std::size_t k = 0;
  for (; k < a.size() && option(a[k]); ++k) {
    const std::string& x = a[k];
    if (x == "-c" && k + 1 < a.size()) {
      if (auto given = git_config_code(a[k + 1], lit[k + 1])) code.push_back(*given);
      ++k;
    } else if (x.starts_with("--exec-path=") || x == "--config-env" || x.starts_with("--config-env=")) {
      // The programs or the setting's value come from a folder or an environment variable that
      // these words do not show, so the code is marked unknown.
      code.push_back({"", false});
      if (x == "--config-env") ++k;
    } else if (one_of(x, {"-C", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--exec-path"})) {
      ++k;
    }
  }
  // Code found so far stays in the list although no verdict is returned.
  if (k >= a.size()) return std::nullopt;
  const std::string& sub = a[k];
  // rest[m] is a[k + 1 + m], so its flag is lit[k + 1 + m]. A value one word further on has its
  // flag at k + 2 + m.
  Words rest(a.begin() + static_cast<std::ptrdiff_t>(k) + 1, a.end());
  auto has = [&](auto pred) { return std::any_of(rest.begin(), rest.end(), pred); };
  auto word = [&](std::initializer_list<std::string_view> names) {
    return has([&](const std::string& x) { return one_of(x, names); });
  };
  auto cluster = [&](char letter) { return has([&](const std::string& x) { return short_cluster_with(x, letter); }); };
  if (sub == "config") {
    // git config [options] [set] KEY VALUE: a value set for a key that names a program.
    std::vector<std::size_t> ops;
    for (std::size_t m = 0; m < rest.size(); ++m) {
      // The option's value is stepped over, or git config -f x core.pager less would take x for
      // the key.
      if (config_value_option(rest[m])) {
        ++m;
      } else if (!option(rest[m])) {
        ops.push_back(m);
      }
    }
    // Dropping the word set leaves key and value as the first two operands in both spellings of
    // the command.
    if (!ops.empty() && rest[ops[0]] == "set") ops.erase(ops.begin());
    if (ops.size() >= 2)
      if (auto given = git_config_code(rest[ops[0]] + "=" + rest[ops[1]], lit[k + 1 + ops[1]])) code.push_back(*given);
  }
  if (sub == "clone")
    for (std::size_t m = 0; m + 1 < rest.size(); ++m)
      if (rest[m] == "-c" || rest[m] == "--config")
        if (auto given = git_config_code(rest[m + 1], lit[k + 2 + m])) code.push_back(*given);
  for (std::size_t m = 0; m < rest.size(); ++m) {
    const std::string& x = rest[m];
    if (sub == "clone" && x.starts_with("--config="))
      if (auto given = git_config_code(x.substr(9), lit[k + 1 + m])) code.push_back(*given);
    // Commands git runs itself in a shell.
    if (sub == "rebase" && (x == "-x" || x == "--exec") && m + 1 < rest.size())
      code.push_back({rest[m + 1], lit[k + 2 + m]});
    if (sub == "rebase" && x.starts_with("--exec=")) code.push_back({x.substr(7), lit[k + 1 + m]});
  }
  if (sub == "submodule" && !rest.empty() && rest[0] == "foreach") {
    std::size_t m = 1;
    while (m < rest.size() && option(rest[m])) ++m;
    if (m < rest.size()) code.push_back({rest[m], lit[k + 1 + m]});
  }
  if (sub == "bisect" && rest.size() >= 2 && rest[0] == "run") {
    std::string text;
    bool literal = true;
    for (std::size_t m = 1; m < rest.size(); ++m) {
      text += (m > 1 ? " " : "") + rest[m];
      // The words are judged as one command, so a single word that is not literal makes the whole
      // text uncertain.
      literal = literal && lit[k + 1 + m];
    }
    code.push_back({text, literal});
  }
  // --soft and the default mode leave the working files alone and pass.
  if (sub == "reset" && word({"--hard", "--merge", "--keep"})) return risky(kDiscard);
  if (sub == "checkout") {
    // Paths after -- are overwritten in the working folder; a -- at the very end names none.
    auto dashes = std::find(rest.begin(), rest.end(), "--");
    if (word({"-f", "--force"}) || (dashes != rest.end() && dashes + 1 != rest.end()) ||
        has([](const std::string& x) { return !option(x) && bare_folder_target(x); }))
      return risky(kDiscard);
  }
  if (sub == "switch" && word({"-f", "--force", "--discard-changes"})) return risky(kDiscard);
  if (sub == "restore") {
    // Without either option restore writes the working files, and --staged alone touches just the
    // index. So -S passes, while -S with -W asks.
    bool staged = word({"--staged", "-S"});
    bool worktree = word({"--worktree", "-W"});
    if (!staged || worktree) return risky(kDiscard);
  }
  if (sub == "stash" && !rest.empty() && one_of(rest[0], {"drop", "clear"})) return risky(kDiscard);
  if (sub == "clean" && (cluster('f') || word({"--force"}))) return risky(kDiscard);
  if (sub == "rm" && (cluster('f') || word({"--force"}))) return risky(kDiscard);
  if (sub == "update-ref" && word({"-d", "--delete"})) return risky(kHistory);
  if (sub == "branch") {
    // -D counts as delete and force at once. -d alone passes, since git itself declines to delete
    // a branch that is not merged. -M and -C ask because they may overwrite another branch.
    bool deletes = cluster('d') || cluster('D') || word({"--delete"});
    bool forced = cluster('f') || cluster('D') || word({"--force"});
    if ((deletes && forced) || cluster('M') || cluster('C')) return risky(kHistory);
  }
  if (sub == "push") {
    // A leading + forces a single refspec, and the prefix test also catches --force-with-lease.
    if (has([](const std::string& x) {
          return x.starts_with("+") || x == "-f" || x.starts_with("--force") || (short_cluster_with(x, 'f'));
        }))
      return risky(kForcePush);
    // An empty source before the colon, as in :topic, deletes the branch on the remote. A lone
    // colon does not, hence the size test.
    if (has([](const std::string& x) {
          return x == "--mirror" || x == "--delete" || x == "--prune" || x == "-d" ||
                 (x.size() > 1 && x[0] == ':') || x.find(":refs/") == 0;
        }))
      return risky(kHistory);
  }
  if (sub == "filter-branch" || sub == "filter-repo" ||
      (sub == "reflog" && !rest.empty() && one_of(rest[0], {"expire", "delete"})))
    return risky(kHistory);
  return std::nullopt;
}

std::optional<CommandRisk> disk_or_power_risk(const std::string& name, const Words& a,
                                            const std::function<bool(std::size_t)>& device_or_unknown) {
  auto any = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return one_of(x, names); });
  };
  if (name == "blkdiscard" || name == "mkswap") {
    for (auto k : operands(a, {"-o", "-l", "--offset", "--length", "-p", "--step", "-L", "-U", "--label",
                               "--uuid", "-s", "--size", "--pagesize"})) {
      // blkdiscard is refused for whatever target it names. mkswap is refused just for a device or
      // an unknown target, so making swap in a known plain file passes.
      if (device_or_unknown(k) || name == "blkdiscard") return refused(kWipe);
    }
    return std::nullopt;
  }
  if (name == "wipefs") {
    if (!operands(a, {"-o", "--offset", "-t", "--types", "-b", "--backup"}).empty() && !any({"-n", "--no-act"}))
      return risky(kWipe);
    return std::nullopt;
  }
  if (name == "sfdisk" || name == "fdisk" || name == "cfdisk" || name == "gdisk") {
    // These editors open a disk for change unless told to list or check, so the test asks for such
    // an option and refuses when none is there, even for a bare fdisk.
    if (!any({"-l", "--list", "-d", "--dump", "-s", "--show-size", "-V", "--verify", "-J", "--json", "-h",
              "--help", "--version", "-v"}))
      return refused(kWipe);
    return std::nullopt;
  }
  if (name == "parted") {
    bool lists = any({"-l", "--list", "print", "-h", "--help", "-v", "--version"});
    auto ops = operands(a, {});
    // The device and print make two operands. parted x print rm 1 has four, so the word print
    // cannot cover the change that follows it.
    if (!lists || ops.size() > 2) return refused(kWipe);
    return std::nullopt;
  }
  if (name == "sgdisk") {
    // Here the changing options are listed and others pass. -l loads a backup, unlike the -l of
    // fdisk above, which lists.
    if (any({"--zap-all", "-Z", "--zap", "-z", "--clear", "-o", "--delete", "-d", "--new", "-n", "--largest-new",
             "-N", "--mbrtogpt", "-g", "--load-backup", "-l"}))
      return refused(kWipe);
    return std::nullopt;
  }
  if (name == "cryptsetup") {
    if (any({"luksFormat", "erase", "luksErase", "reencrypt", "luksKillSlot", "luksRemoveKey"})) return refused(kWipe);
    return std::nullopt;
  }
  if (name == "shutdown") {
    if (!a.empty() && !any({"--help"})) return refused(kPower);
    return std::nullopt;
  }
  if (one_of(name, {"poweroff", "reboot", "halt"})) {
    if (!any({"--help"})) return refused(kPower);
    return std::nullopt;
  }
  if (name == "init" || name == "telinit") {
    // Runlevel 0 halts the machine and runlevel 6 restarts it.
    if (any({"0", "6"})) return refused(kPower);
    return std::nullopt;
  }
  if (name == "systemctl" || name == "loginctl") {
    // Verbs such as enable and mask are left to service_or_kill_risk.
    if (any({"poweroff", "reboot", "halt", "kexec", "soft-reboot"})) return refused(kPower);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<CommandRisk> service_or_kill_risk(const std::string& name, const Words& a) {
  auto any = [&](std::initializer_list<std::string_view> names) {
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return one_of(x, names); });
  };
  if (name == "crontab") {
    for (std::size_t k = 0; k < a.size(); ++k) {
      // The user's name is stepped over, so crontab -u x -l passes and crontab -u x file asks.
      if (a[k] == "-u") {
        ++k;
        continue;
      }
      if (a[k] != "-l") return risky(kService);
    }
    return std::nullopt;
  }
  if (name == "at" || name == "batch") {
    if (!(name == "at" && !a.empty() && one_of(a[0], {"-l", "-c", "-V"}))) return risky(kService);
    return std::nullopt;
  }
  if (name == "atrm" || name == "systemd-run") {
    return risky(kService);
  }
  if (name == "systemctl") {
    if (any({"enable", "disable", "mask", "unmask", "link", "edit", "preset", "preset-all", "reenable", "add-wants",
             "add-requires", "revert", "set-property"}))
      return risky(kService);
  }
  if (name == "kill") {
    std::size_t k = 0;
    // As a first word -1 is a signal, as a target it means the processes the user may signal. Both
    // kill -1 500 and kill -9 -1 start the search at position 1, and just the second asks. With -s
    // KILL the signal takes two words, so the search starts at 2.
    if (!a.empty() && option(a[0]) && a[0] != "--" && a.size() > 1) k = one_of(a[0], {"-s", "-n", "--signal"}) ? 2 : 1;
    for (; k < a.size(); ++k)
      if (a[k] == "-1") return risky(kEveryProgram);
    return std::nullopt;
  }
  if (name == "pkill" || name == "killall") {
    bool by_user = std::any_of(a.begin(), a.end(), [](const std::string& x) {
      return x == "-u" || x == "-U" || x.starts_with("--uid") || x.starts_with("--euid") || x.starts_with("--user") ||
             (x.size() > 2 && x.starts_with("-u"));
    });
    auto ops = operands(a, {"-s", "--signal", "-g", "-G", "-P", "-t", "-F", "-n"});
    // As a pkill pattern these match whatever name a process has, so pkill . reaches at least as
    // far as pkill -u. One operand is required, since the pattern must stand alone.
    bool everything = ops.size() == 1 && one_of(a[ops[0]], {".", "", ".*", "^", "^.*"});
    if (by_user || everything) return risky(kEveryProgram);
    return std::nullopt;
  }
  if (name == "killall5") {
    return risky(kEveryProgram);
  }
  return std::nullopt;
}

}  // namespace trovik::agent

namespace trovik::agent::line {

void Walk::git(const Words& a, const Flags& lit) {
  std::vector<GivenCode> code;
  auto risk = git_risk(a, lit, code);
  for (const auto& c : code) {
    // Empty and not literal is the mark set above for code that lies elsewhere. Other text goes to
    // shell_code together with its flag, even when it is not literal.
    if (c.text.empty() && !c.literal) unread_code(kUnknownCode);
    else shell_code(c.text, c.literal);
  }
  if (risk) note(*risk);
}

}  // namespace trovik::agent::line
