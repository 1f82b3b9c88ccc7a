/*
 * Judges one simple command at a time by its de-quoted words and gives the reason it is risky, or
 * nothing. shell_form_risk finds the verb with verb_index, then tries its rules in a fixed order,
 * and the first that matches decides the text. The helpers take the word list and the verb's index
 * v, and those that read w[v] rely on the caller having checked v against the size.
 * simple_commands and inner_commands supply such word lists and nested command strings from a raw
 * line through parse_shell_line. The rules compare with lower-case text, so shell_form_risk needs
 * lower-cased words, with the original spelling beside them for git branch.
 */
#include "agent/cmdsafety/shell_forms.hpp"

#include <algorithm>
#include <array>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
#include "agent/cmdsafety/targets.hpp"

namespace trovik::agent {
namespace {

// substr clamps the length, so a word shorter than the prefix compares unequal and needs no size
// check.
bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(s, p); });
}

}  // namespace

// The result can equal w.size() when no verb is found, so callers test it before they read w[v].
std::size_t verb_index(const std::vector<std::string>& w) { return look_through(w, {}).program; }

namespace {

bool any_target(const std::vector<std::string>& w, std::size_t from) {
  for (std::size_t k = from; k < w.size(); ++k)
    if (path_target(w[k])) return true;
  return false;
}
bool has(const std::vector<std::string>& w, std::size_t from, std::initializer_list<std::string_view> words) {
  for (std::size_t k = from; k < w.size(); ++k)
    if (std::find(words.begin(), words.end(), w[k]) != words.end()) return true;
  return false;
}
// Finds a letter anywhere in a cluster of short options: 'r' is in "-rf" but not in "--recursive",
// which callers test for by name. On lower-cased words "-R" counts as 'r' too.
bool short_flag_with(const std::string& w, char letter) {
  return begins(w, "-") && !begins(w, "--") && w.find(letter) != std::string::npos;
}

// Clamping `from` gives an empty range, and so false, when it lies past the end. Callers can
// therefore pass v + 1 or v + 2 without checking that such a word exists.
bool after(const std::vector<std::string>& w, std::size_t from, auto pred) {
  return std::any_of(w.begin() + static_cast<std::ptrdiff_t>(std::min(from, w.size())), w.end(), pred);
}

// mv counts because it takes the files away from their place, even though their contents survive.
bool deleting_verb(std::string_view word) {
  auto verb = verb_name(word);
  return verb == "rm" || verb == "shred" || verb == "unlink" || verb == "mv";
}

// Looks at the word right after an -exec kind of option, through verb_name, so "find . -exec
// /bin/rm {} +" matches as rm. Needs v < w.size().
bool find_bulk_delete(const std::vector<std::string>& w, std::size_t v) {
  if (verb_name(w[v]) != "find") return false;
  for (std::size_t k = v + 1; k < w.size(); ++k) {
    if (w[k] == "-delete") return true;
    if ((w[k] == "-exec" || w[k] == "-execdir" || w[k] == "-ok" || w[k] == "-okdir") && k + 1 < w.size() &&
        deleting_verb(w[k + 1]))
      return true;
  }
  return false;
}

// xargs hands the words it reads to a recursive rm, shred, unlink or mv; a plain
// rm is judged by where its operands come from.
bool xargs_bulk_delete(const std::vector<std::string>& w) {
  // Scans from the first word and not from the verb index, because verb_index looks through xargs
  // and would already point at the command it runs.
  for (std::size_t j = 0; j < w.size(); ++j)
    if (verb_name(w[j]) == "xargs") {
      // Words that are no deleting verb, such as xargs' own options, are stepped over. In "xargs
      // -0 rm -rf" the rm is at index 2 and "-rf" after it gives true; "xargs rm" gives false.
      for (std::size_t k = j + 1; k < w.size(); ++k) {
        if (!deleting_verb(w[k])) continue;
        if (verb_name(w[k]) != "rm") return true;
        return after(w, k + 1, [](const std::string& x) { return short_flag_with(x, 'r') || x == "--recursive"; });
      }
      return false;
    }
  return false;
}

// Options after the operands count as well, so "rm build -r" is recursive.
bool recursive_rm(const std::vector<std::string>& w, std::size_t v) {
  return verb_name(w[v]) == "rm" &&
         after(w, v + 1, [](const std::string& x) { return short_flag_with(x, 'r') || x == "--recursive"; });
}

bool operand(const std::string& w) { return !begins(w, "-"); }

const char* const kHistory = "deleting branches or shared history";
const char* const kDiscard = "discarding uncommitted work";

// `cased` are the same words before lower-casing: -d and -D differ for git branch.
std::optional<std::string> git_risk(const std::vector<std::string>& w, const std::vector<std::string>& cased,
                                    std::size_t v) {
  // Steps over git's global options to reach the subcommand; -c and -C take a value and so use up
  // two words. For "git -c a=b push -f" s goes from 1 to 3, sub is "push" and rest is 4.
  std::size_t s = v + 1;
  while (s < w.size() && begins(w[s], "-")) s += (w[s] == "-c" || w[s] == "-C") ? 2 : 1;
  if (s >= w.size()) return std::nullopt;
  const std::string& sub = w[s];
  const std::size_t rest = s + 1;
  if (sub == "clean" && after(w, rest, [](const std::string& x) { return short_flag_with(x, 'f') || x == "--force"; }))
    return kDiscard;
  if (sub == "push") {
    // A leading "+" on a refspec forces that one ref, and the "--force" prefix also takes in
    // --force-with-lease. This comes before the deletion test, so a push that does both is
    // reported as forced.
    if (after(w, rest, [](const std::string& x) { return begins(x, "+") || short_flag_with(x, 'f') || begins(x, "--force"); }))
      return "force-pushing rewrites shared history";
    // A refspec with nothing before the colon, such as ":topic", deletes the remote branch. A lone
    // ":" means pushing the matching branches, hence the size test.
    if (after(w, rest, [](const std::string& x) {
          return x == "--mirror" || x == "--delete" || x == "--prune" || short_flag_with(x, 'd') ||
                 (begins(x, ":") && x.size() > 1);
        }))
      return kHistory;
  }
  // A plain branch switch passes unless its name is one that bare_folder_target accepts; with a
  // folder as operand, checkout writes over the changed files in it.
  if (sub == "checkout" && after(w, rest, [](const std::string& x) { return operand(x) && bare_folder_target(x); }))
    return kDiscard;
  if (sub == "stash" && rest < w.size() && (w[rest] == "clear" || w[rest] == "drop")) return kDiscard;
  // `rest` indexes both lists, so they must be parallel; with differing sizes this rule is left
  // out. A plain -d passes because git itself refuses to delete an unmerged branch that way, while
  // -D, or -d together with -f, forces it.
  if (sub == "branch" && cased.size() == w.size()) {
    auto cluster = [&](char letter) {
      return after(cased, rest, [letter](const std::string& x) { return short_flag_with(x, letter); });
    };
    bool deletes = cluster('d') || after(w, rest, [](const std::string& x) { return x == "--delete"; });
    bool forced = cluster('f') || after(w, rest, [](const std::string& x) { return x == "--force"; });
    if (cluster('D') || (deletes && forced)) return kHistory;
  }
  if (sub == "filter-branch" || (sub == "reflog" && rest < w.size() && w[rest] == "expire")) return kHistory;
  return std::nullopt;
}

// The file after a ">" (not ">>", not ">&"), in this word or as the next one.
std::optional<std::string_view> redirect_target(const std::vector<std::string>& w, std::size_t k) {
  // The result is a view into w, so it is valid only as long as the word list is unchanged.
  std::string_view x = w[k];
  for (std::size_t pos = x.find('>'); pos != std::string_view::npos; pos = x.find('>', pos + 1)) {
    // Moves to the second ">" of an append, and the loop then searches on behind it.
    if (pos + 1 < x.size() && x[pos + 1] == '>') {
      ++pos;
      continue;
    }
    std::string_view rest = x.substr(pos + 1);
    // ">|" overwrites even when the shell's noclobber option is set, so the bar is dropped and the
    // file after it is taken. In "2>|log" the rest is "|log" and the result "log".
    if (begins(rest, "|")) rest.remove_prefix(1);
    if (begins(rest, "&")) return std::nullopt;
    if (!rest.empty()) return rest;
    // simple_commands puts the operator and its file in two separate words, so a bare ">" finds
    // its file in the next one.
    if (k + 1 < w.size()) return std::string_view(w[k + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

// A file among the home folder's dot-files written over by this command.
bool overwrites_dot_file(const std::vector<std::string>& w, std::size_t v) {
  // Starts at the first word because a redirection may stand before the verb.
  for (std::size_t k = 0; k < w.size(); ++k)
    if (auto target = redirect_target(w, k); target && home_dot_path(*target)) return true;
  std::string_view verb = verb_name(w[v]);
  auto dot_operand = [](const std::string& x) { return operand(x) && home_dot_path(x); };
  // tee overwrites unless told to append, so -a or --append clears it even with a dot-file among
  // its operands.
  if (verb == "tee")
    return !after(w, v + 1, [](const std::string& x) { return x == "--append" || short_flag_with(x, 'a'); }) &&
           after(w, v + 1, dot_operand);
  // These verbs write to their last word. The size test keeps the verb itself from being taken for
  // the destination.
  if (verb == "cp" || verb == "mv" || verb == "install") return v + 1 < w.size() && dot_operand(w.back());
  if (verb == "sed")
    return after(w, v + 1, [](const std::string& x) { return begins(x, "--in-place") || short_flag_with(x, 'i'); }) &&
           after(w, v + 1, dot_operand);
  return false;
}

// kill with the process id -1: every process the user may signal.
bool kills_every_process(const std::vector<std::string>& w, std::size_t v) {
  // The search starts at v + 2 because right after the verb "-1" is a signal number. "kill -9 -1"
  // has its "-1" at index 2 and matches, while "kill -1 1234" sends signal 1 to a single process
  // and does not.
  return verb_name(w[v]) == "kill" && after(w, v + 2, [](const std::string& x) { return x == "-1"; });
}

// The prefix test takes in versioned names such as python3. code_flag is written only when the
// result is true, so callers must not read it otherwise.
bool interpreter(std::string_view verb, std::string_view& code_flag) {
  if (begins(verb, "python")) {
    code_flag = "-c";
    return true;
  }
  for (std::string_view name : {"perl", "ruby", "node", "nodejs"})
    if (verb == name) {
      code_flag = "-e";
      return true;
    }
  return false;
}

// Inline code that removes or overwrites files.
bool destructive_code(std::string_view code) {
  // Plain substring search over lower-cased code, which is why Node's rmSync appears as "rmsync".
  // The quoted modes with a closing bracket catch files opened for writing, and the last entries
  // catch code that starts other programs.
  return contains_any(code, {"rmtree", "remove_tree", "remove(", "unlink", "rmdir", "rmsync", "rm(", "rm_rf", "rm_r", "truncate",
                             "writefile", "write_text", "write_bytes", "'w')", "\"w\")", "'w+'", "\"w+\"", "'wb'",
                             "\"wb\"", "> $", "open(f,'>", "open(my", "system(", "subprocess", "child_process"});
}

// Names a module by its identifier: "os" in "os.remove" but not in "pos".
bool names_identifier(std::string_view code, std::string_view name) {
  // Capitals are missing from the test because the code arrives lower-cased.
  auto ident = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
    // Both neighbours must be something other than an identifier character, and the start or end
    // of the code counts as such. In "pos.x" the "os" at index 1 follows a 'p', so the search goes
    // on.
    bool starts = at == 0 || !ident(code[at - 1]);
    bool stops = at + name.size() == code.size() || !ident(code[at + name.size()]);
    if (starts && stops) return true;
  }
  return false;
}

// Python that reaches a function of os or shutil by a name built while it runs.
bool python_builds_a_call(std::string_view code) {
  // Both halves are needed, as getattr or eval alone says nothing about files. In "getattr(os,
  // 're'+'move')" the bracket and comma around "os" make it an identifier, so the call matches
  // although "remove(" does not appear.
  return contains_any(code, {"getattr(", "__import__(", "eval(", "exec("}) &&
         (names_identifier(code, "os") || names_identifier(code, "shutil"));
}

}  // namespace

std::string_view verb_name(std::string_view w) {
  auto slash = w.rfind('/');
  // "/bin/rm" has its last slash at 4 and gives "rm". A word that ends in a slash is returned
  // whole, so the result is not empty unless the word is. The view points into the caller's text.
  return slash == std::string_view::npos || slash + 1 == w.size() ? w : w.substr(slash + 1);
}

std::optional<std::vector<std::vector<std::string>>> simple_commands(std::string_view command) {
  auto line = parse_shell_line(command);
  if (!line) return std::nullopt;
  std::vector<std::vector<std::string>> out;
  for (auto& c : line->commands) out.push_back(std::move(c.plain));
  return out;
}

std::vector<std::string> inner_commands(std::string_view command) {
  std::vector<std::string> out;
  auto commands = simple_commands(command);
  // An unreadable line gives the same empty list as a line with no inner command; callers that
  // must tell them apart need simple_commands.
  if (!commands) return out;
  for (const auto& w : *commands) {
    std::size_t v = verb_index(w);
    if (v >= w.size()) continue;
    std::string_view verb = verb_name(w[v]);
    if (verb == "bash" || verb == "sh") {
      // Walks the leading options up to the first other word. A single-dash cluster holding c, as
      // in "bash -lc", makes the next word the command string; a long option such as --norc is
      // passed over despite its c. The size test makes w[k][1] valid.
      for (std::size_t k = v + 1; k < w.size() && begins(w[k], "-") && w[k].size() >= 2; ++k)
        if (w[k][1] != '-' && contains(w[k], "c")) {
          if (k + 1 < w.size()) out.push_back(w[k + 1]);
          break;
        }
    } else if (verb == "eval") {
      std::string text;
      // eval joins its arguments with single spaces before it runs them, so the text is rebuilt
      // the same way.
      for (std::size_t k = v + 1; k < w.size(); ++k) text += (k > v + 1 ? " " : "") + w[k];
      out.push_back(std::move(text));
    }
  }
  return out;
}

bool bulk_delete(const std::vector<std::string>& w) {
  std::size_t v = verb_index(w);
  // The xargs test does its own search and needs no verb; the other two read w[v], so they stand
  // behind the bounds check.
  return xargs_bulk_delete(w) || (v < w.size() && (recursive_rm(w, v) || find_bulk_delete(w, v)));
}

std::optional<std::string> shell_form_risk(const std::vector<std::string>& w, const std::vector<std::string>& cased,
                                           std::string_view line) {
  const std::string tree = "deleting a whole folder tree by path";
  const std::string overwrite = "overwriting your settings, keys or file contents";
  std::size_t v = verb_index(w);
  if (v >= w.size()) return std::nullopt;
  const std::string& word = w[v];
  std::string_view verb = verb_name(word);
  if (contains(word, "$") || contains(word, "`"))
    return "running a command whose name is only known when it runs";
  if (verb == "eval" && after(w, v + 1, [](const std::string& x) { return contains(x, "$") || contains(x, "`"); }))
    return "running a command whose name is only known when it runs";
  // The missing-argument test comes first because the others read w[v + 1]. A process substitution
  // reaches here as a bare "<" word, which is how "source <(...)" is caught. The whole line is
  // searched for downloads because the sourced file may come from an earlier command, as in "curl
  // -o a ...; . a".
  if ((verb == "source" || verb == ".") &&
      (v + 1 >= w.size() || begins(w[v + 1], "<") || begins(w[v + 1], "/dev/") || contains(w[v + 1], "$") ||
       contains_any(line, {"curl", "wget", "http"})))
    return "running a command whose name is only known when it runs";
  if (find_bulk_delete(w, v) || xargs_bulk_delete(w)) return tree;
  // A recursive rm on other operands gets no reason here; this rule is for the operands
  // bare_folder_target accepts.
  if (recursive_rm(w, v) && after(w, v + 1, [](const std::string& x) { return operand(x) && bare_folder_target(x); }))
    return tree;
  if (verb == "git") return git_risk(w, cased, v);
  if (verb == "shred" || verb == "truncate" || overwrites_dot_file(w, v)) return overwrite;
  if (verb == "crontab" && after(w, v + 1, [](const std::string& x) { return short_flag_with(x, 'r'); }))
    return "installing or removing a background service or scheduled task";
  if (kills_every_process(w, v)) return "ending every program of this user";
  // Without a path operand, as in "wipefs --help", nothing is reported.
  if (verb == "wipefs" && any_target(w, v + 1)) return "wiping or repartitioning a disk";
  // The prefix covers --del, --delete and variants such as --delete-after, which remove files at
  // the destination that the source lacks.
  if (verb == "rsync" && any_target(w, v + 1) && after(w, v + 1, [](const std::string& x) { return begins(x, "--del"); }))
    return tree;
  if ((verb == "chmod" || verb == "chown") &&
      after(w, v + 1, [](const std::string& x) { return path_target(x) || (operand(x) && bare_folder_target(x)); }) &&
      after(w, v + 1, [](const std::string& x) { return short_flag_with(x, 'r') || x == "--recursive"; }))
    return "changing the owner or permissions of a whole folder tree";
  if (verb == "poweroff" || verb == "reboot" || verb == "halt" ||
      (verb == "systemctl" && has(w, v + 1, {"poweroff", "reboot", "halt"})))
    return "shutting down / repartitioning the machine";
  // Searches from the first word, so the path is found as an operand of tee and as the target of a
  // redirection. Naming the path without tee or a ">" in the line is not reported.
  if (after(w, 0, [](const std::string& x) { return contains(x, "/proc/sysrq-trigger"); }) &&
      (verb == "tee" || contains(line, ">")))
    return "shutting down / repartitioning the machine";
  // The loop stops one word early because the code is the word after the flag. --eval is accepted
  // beside -e, and the test for calls built at run time applies to Python alone, known by its
  // "-c".
  std::string_view code_flag;
  if (interpreter(verb, code_flag))
    for (std::size_t k = v + 1; k + 1 < w.size(); ++k)
      if ((w[k] == code_flag || (code_flag == "-e" && w[k] == "--eval")) &&
          (destructive_code(w[k + 1]) || (code_flag == "-c" && python_builds_a_call(w[k + 1]))))
        return "running inline code that deletes or overwrites files";
  return std::nullopt;
}

}  // namespace trovik::agent
