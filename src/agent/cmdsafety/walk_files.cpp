/*
 * Judges the programs that delete, move, copy, pack or transfer files, turning each one's words
 * into effects on paths. In every handler `a` holds the words after the program name and `lit`
 * runs parallel to it, so an index into one is an index into the other. Deletes and writes go to
 * effect or bulk_delete, while operands that are only read go to read_operand. A copy, archive or
 * download is also passed to wrote with an unknown text, so that a later command of the same line
 * can find it. Commands carried inside options return to the walk through words or shell_code.
 */
#include "agent/cmdsafety/walk.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/program_rules.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/cmdsafety/targets.hpp"

namespace trovik::agent::line {

using namespace reasons;

// Only the option words decide between a plain delete and a tree delete; each operand is then
// judged by itself. With "-rf build" the cluster holds an r, so build goes to bulk_delete, whereas
// "-f build" gives a plain delete.
void Walk::remove(const std::string& name, const Words& a, const Flags& lit) {
  // unlink and rmdir are excluded by name, so an r among their options never turns them into tree
  // deletes.
  const bool tree = name != "unlink" && name != "rmdir" && std::any_of(a.begin(), a.end(), [](const std::string& x) {
    return x == "--recursive" || short_cluster_with(x, 'r') || short_cluster_with(x, 'R');
  });
  for (auto k : operands(a, {})) {
    if (tree) bulk_delete(a[k], lit[k]);
    else effect(Act::Delete, a[k], lit[k]);
  }
}

// A path moved into another place or an archive, gone from where it was;
// a folder takes its whole tree with it.
void Walk::moved_away(const std::string& word, bool literal) {
  // The home or root check comes before effect, so that moving either of them away is refused
  // outright and never reaches the judgement by place. Both mv and tar's --remove-files depend on
  // it.
  const Resolved r = resolve(word, literal);
  if (home_or_root(r)) return note(refused(kRootOrHome));
  effect(kind_of(r) == FileKind::Folder ? Act::DeleteTree : Act::Delete, word, literal);
}

// Splits the words into starting folders and the expression after them, then walks the expression
// once, judging each action against every root. Several actions in one expression are all judged,
// since the loop goes on after each.
void Walk::find(const Words& a, const Flags& lit) {
  Words roots;
  Flags root_lit;
  std::size_t k = 0;
  // Roots end at the first option or expression sign; in "src lib -name x" they are src and lib.
  for (; k < a.size() && !option(a[k]) && !one_of(a[k], {"(", "!", ")", ","}); ++k) {
    roots.push_back(a[k]);
    root_lit.push_back(lit[k]);
  }
  // find without a root starts in the current folder.
  if (roots.empty()) roots = {"."}, root_lit = {true};
  // Tests that pick some files out of the tree; -type alone still takes them all.
  const bool tested = std::any_of(a.begin() + static_cast<std::ptrdiff_t>(k), a.end(), [](const std::string& x) {
    return option(x) && !one_of(x, {"-delete", "-exec", "-execdir", "-ok", "-okdir", "-print", "-print0"});
  });
  // Looser than `tested`: -type and the depth limits do not count as picking. So ". -type f
  // -delete" leaves this false and is judged as a bulk delete of ".", while ". -name '*.o'
  // -delete" makes it true.
  const bool picks = std::any_of(a.begin() + static_cast<std::ptrdiff_t>(k), a.end(), [](const std::string& x) {
    return option(x) && !one_of(x, {"-type", "-xtype", "-delete", "-depth", "-mindepth", "-maxdepth", "-mount",
                                    "-xdev", "-print", "-print0", "-exec", "-execdir", "-ok", "-okdir", "-L", "-P",
                                    "-H", "-daystart", "-noleaf", "-ignore_readdir_race"});
  });
  for (; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x == "-delete") {
      for (std::size_t r = 0; r < roots.size(); ++r) {
        // Even a picked set can lie at any depth below the root, hence a tree delete and not a
        // single one.
        if (picks) effect(Act::DeleteTree, roots[r], root_lit[r]);
        else bulk_delete(roots[r], root_lit[r]);
      }
    } else if (one_of(x, {"-exec", "-execdir", "-ok", "-okdir"})) {
      // The command runs up to ";" or "+". If neither comes, `end` is the word count and the rest
      // of the line is taken as the command.
      std::size_t end = k + 1;
      while (end < a.size() && a[end] != ";" && a[end] != "+") ++end;
      for (std::size_t r = 0; r < roots.size(); ++r) {
        const std::string each = found_under(roots[r], tested);
        Words sub;
        Flags sub_lit;
        for (std::size_t m = k + 1; m < end; ++m) {
          std::string word = a[m];
          bool l = lit[m];
          // "{}" is replaced wherever it stands in a word, so with /tmp/x the word "{}.bak"
          // becomes "/tmp/x.bak". The search resumes behind the inserted text; a root that itself
          // contains "{}" would otherwise be replaced without end.
          for (auto at = word.find("{}"); at != std::string::npos; at = word.find("{}", at + each.size())) {
            word.replace(at, 2, each);
            // The built word is literal only if both the word and the root put into it were.
            l = l && root_lit[r];
          }
          sub.push_back(word);
          sub_lit.push_back(l);
        }
        // These words are no entry of the parsed line, so -1 is passed in place of a command
        // index.
        if (!sub.empty()) words(sub, sub_lit, -1);
      }
      // Leaves k on the terminator, which the loop's own step then passes, so the inner command's
      // words are not read as find's actions.
      k = end;
    } else if (one_of(x, {"-fprint", "-fprint0", "-fls", "-fprintf"}) && k + 1 < a.size()) {
      effect(Act::Write, a[k + 1], lit[k + 1]);
      ++k;
    }
  }
}

// Works out where the sources land, judges those writes, and only then judges the sources
// themselves: mv takes them away, the other programs read them. The target comes from -t, else
// from the last operand.
void Walk::copy_like(const std::string& name, const Words& a, const Flags& lit) {
  std::string joined;
  auto target_dir = value_of(a, {"-t", "--target-directory"}, &joined);
  // `joined` is filled for the "--target-directory=dir" form; when it is empty the value is the
  // word at the returned index.
  std::string dir = target_dir ? (joined.empty() ? a[*target_dir] : joined) : std::string();
  bool dir_lit = target_dir ? lit[*target_dir] : true;
  bool makes_dirs = name == "install" && std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "-d" || x == "--directory"; });
  // With -d the operands of install are folders to create, not files to copy.
  if (makes_dirs) return;
  std::vector<std::size_t> sources = operands(a, {"-t", "--target-directory", "-S", "--suffix", "-m", "--mode", "-o",
                                                  "--owner", "-g", "--group"});
  // Each source lands in the folder under its own name.
  auto into = [&](const std::string& folder, bool folder_lit) {
    for (auto k : sources) {
      // The file name is kept and the source's folders dropped: a/x.sh copied into /opt/bin gives
      // /opt/bin/x.sh.
      std::string target = folder + (folder.ends_with("/") ? "" : "/") + base_name(a[k]);
      effect(Act::Write, target, folder_lit && lit[k]);
      wrote(target, folder_lit && lit[k], {Source::Unknown, {}});
    }
  };
  if (target_dir) {
    into(dir, dir_lit);
  } else if (sources.size() >= 2) {
    // The target must leave `sources` before `into` runs, because the lambda walks that same list
    // by reference and would otherwise copy the target into itself.
    const std::size_t last = sources.back();
    sources.pop_back();
    // A trailing slash marks a folder even where none is known to exist; without it, only an
    // existing folder receives the files under their own names.
    if (a[last].ends_with("/") || kind_of(resolve(a[last], lit[last])) == FileKind::Folder) {
      into(a[last], lit[last]);
    } else {
      effect(Act::Write, a[last], lit[last]);
      wrote(a[last], lit[last], {Source::Unknown, {}});
    }
  } else if (name == "ln" && sources.size() == 1) {
    // ln with a single operand makes the link in the current folder under the operand's last name.
    effect(Act::Write, base_name(a[sources[0]]), lit[sources[0]]);
    sources.clear();
  } else {
    // One operand and no target folder copies or moves nothing, so the list is emptied and the
    // loop below has nothing to judge.
    sources.clear();
  }
  for (auto k : sources) {
    if (name == "mv") moved_away(a[k], lit[k]);
    else read_operand(a[k], lit[k]);
  }
}

namespace {

// A chmod mode written as its own word: 755, u+x, go-w, a=r.
bool mode_word(std::string_view w) {
  // An empty word is turned down first, because the octal test below finds no foreign character in
  // it and would accept it.
  if (w.empty()) return false;
  if (w.find_first_not_of("01234567") == std::string_view::npos) return true;
  // A symbolic mode needs an operator as well as permitted letters: "u+x" passes, while a folder
  // named "go" does not.
  return w.find_first_not_of("ugoarwxXst+-=,") == std::string_view::npos && w.find_first_of("+-=") != std::string_view::npos;
}

}  // namespace

// A recursive change of owner or mode that reaches past the working folders,
// or takes the whole current folder.
void Walk::permissions(const std::string& name, const Words& a, const Flags& lit) {
  // Without a recursive option nothing is noted here. Otherwise every operand after the owner or
  // mode has its place judged as a write.
  auto any = [&](auto pred) { return std::any_of(a.begin(), a.end(), pred); };
  if (!any([](const std::string& x) { return x == "--recursive" || short_cluster_with(x, 'R'); })) return;
  auto ops = operands(a, {});
  // The owner or mode comes first, unless a reference file or a mode written as an option (-w) stands for it.
  const bool given = any([](const std::string& x) { return x.starts_with("--reference"); }) ||
                     (name == "chmod" && any([](const std::string& x) { return option(x) && mode_word(x); }));
  // "-R 755 src" starts at 1 and skips 755; "-R -w src" starts at 0, since the mode is among the
  // options and src is the first operand.
  for (std::size_t n = given ? 0 : 1; n < ops.size(); ++n) {
    const std::size_t k = ops[n];
    Place p = place(resolve(a[k], lit[k]), Act::Write);
    if ((lit[k] && bare_folder_target(a[k])) || !(p == Place::Inside || p == Place::None)) note(risky(kPermissions));
  }
}

void Walk::rsync(const Words& a, const Flags& lit) {
  // Options listed here take the next word as their value; left out, that word would be counted as
  // a source or as the destination.
  auto ops = operands(a, {"-e", "--rsh", "--exclude", "--include", "--filter", "-f", "--files-from", "--log-file",
                          "-T", "--temp-dir", "--backup-dir", "--suffix", "--chmod", "--rsync-path", "--port",
                          "--password-file", "--partial-dir", "--compare-dest", "--link-dest", "--copy-dest", "-B"});
  auto remote = [](const std::string& x) {
    // A colon before the first slash marks a host. "host:/srv" and "host:dir" are remote, the
    // latter because a missing slash compares as larger than any position; "./a:b" is local.
    auto colon = x.find(':');
    return x.starts_with("rsync://") || (colon != std::string::npos && x.find('/') > colon);
  };
  if (std::any_of(ops.begin(), ops.end(), [&](std::size_t k) { return remote(a[k]); })) network_ = true;
  // The value of -e is a command line that rsync runs to reach the other side.
  if (auto e = value_of(a, {"-e", "--rsh"})) shell_code(a[*e], lit[*e]);
  bool deletes = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x.starts_with("--del"); });
  bool removes = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "--remove-source-files"; });
  if (ops.empty()) return;
  // Stops before the last operand, which is the destination.
  for (std::size_t n = 0; n + 1 < ops.size(); ++n) {
    const std::string& src = a[ops[n]];
    if (removes && !remote(src)) effect(Act::Delete, src, lit[ops[n]]);
    else read_operand(src, lit[ops[n]]);
  }
  // Deleting options remove whatever the destination has beyond the sources, so a local
  // destination is judged as a bulk delete.
  if (ops.size() >= 2 && deletes && !remote(a[ops.back()])) bulk_delete(a[ops.back()], lit[ops.back()]);
}

// Collects mode, archive, folder and members in one pass and judges them afterwards, since an
// option that changes their meaning, such as --remove-files, may follow the members. Options that
// carry a command are judged on the spot.
void Walk::tar(const Words& a, const Flags& lit) {
  bool create = false, extract = false, removes = false;
  std::optional<std::pair<std::string, bool>> archive, dir;
  std::vector<std::size_t> members;
  auto code_option = [&](const std::string& x, bool l) {
    for (std::string_view o : {"--to-command=", "--use-compress-program=", "--info-script=", "--new-volume-script=",
                               "--rsh-command=", "--checkpoint-action=exec="})
      if (x.starts_with(o)) return shell_code(x.substr(o.size()), l), true;
    return false;
  };
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    // The first word may be a cluster without a dash, as in "czf out.tgz src"; later words need
    // the dash.
    bool cluster = (k == 0 && !x.empty() && x[0] != '-') || (x.size() > 1 && x[0] == '-' && x[1] != '-');
    if (x.starts_with("--")) {
      if (code_option(x, lit[k])) continue;
      if (x == "--create" || x == "--append" || x == "--update") create = true;
      else if (x == "--extract" || x == "--get") extract = true;
      else if (x == "--remove-files") removes = true;
      else if (x.starts_with("--file=")) archive = {{x.substr(7), lit[k]}};
      else if (x.starts_with("--directory=")) dir = {{x.substr(12), lit[k]}};
      else if ((x == "--file" || x == "--directory" || x == "--to-command" || x == "--use-compress-program") &&
               k + 1 < a.size()) {
        if (x == "--file") archive = {{a[k + 1], lit[k + 1]}};
        else if (x == "--directory") dir = {{a[k + 1], lit[k + 1]}};
        else shell_code(a[k + 1], lit[k + 1]);
        ++k;
      }
    } else if (cluster) {
      // `next` is the first word no letter has claimed yet. In "czf out.tgz src" the f takes
      // out.tgz, and src remains as a member.
      std::size_t next = k + 1;
      for (std::size_t i = x[0] == '-' ? 1 : 0; i < x.size(); ++i) {
        char c = x[i];
        if (c == 'c' || c == 'r' || c == 'u') create = true;
        if (c == 'x') extract = true;
        if (one_of(std::string(1, c), {"f", "C", "I", "T", "X", "b", "K", "N", "L", "F", "H", "V", "g"})) {
          std::string value;
          bool value_lit = true;
          // In a dashed cluster the rest of the word is the value, so "-xfa.tar" names a.tar;
          // moving i to the end keeps those letters from being read as options.
          if (x[0] == '-' && i + 1 < x.size()) {
            value = x.substr(i + 1);
            value_lit = lit[k];
            i = x.size();
          } else if (next < a.size()) {
            value = a[next];
            value_lit = lit[next];
            ++next;
          }
          if (c == 'f') archive = {{value, value_lit}};
          if (c == 'C') dir = {{value, value_lit}};
          if (c == 'I' || c == 'F') shell_code(value, value_lit);
        }
      }
      // One less than `next`, because the loop adds one.
      k = next - 1;
    } else {
      members.push_back(k);
    }
  }
  // An archive named "-" is standard output and leaves no file.
  if (create && archive && archive->first != "-") {
    effect(Act::Write, archive->first, archive->second);
    wrote(archive->first, archive->second, {Source::Unknown, {}});
  }
  if (extract) {
    // Without -C the files land in the current folder.
    auto where = dir ? *dir : std::pair<std::string, bool>{".", true};
    unpacked(where.first, where.second);
  }
  for (auto k : members) {
    if (removes) moved_away(a[k], lit[k]);
    else read_operand(a[k], lit[k]);
  }
}

void Walk::curl(const Words& a, const Flags& lit) {
  network_ = true;
  std::string out_dir;
  bool remote_name = false;
  std::vector<std::string> urls;
  auto output = [&](const std::string& file, bool l) {
    // An absolute file name ignores the output folder.
    std::string path = out_dir.empty() || (!file.empty() && file[0] == '/') ? file : out_dir + "/" + file;
    if (path == "-") return;
    effect(Act::Write, path, l);
    wrote(path, l, {Source::Unknown, {}, true});
  };
  // Short options that take a value. In "-sSLo out.sh" the s, S and L are passed over and o takes
  // the next word; in "-XPOST" the rest of the word is the value, and the break keeps its letters
  // from being read as options.
  const std::string_view with_value = "oTdFHuxXAebcDEKmrwyYzCUQtP";
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x.starts_with("--")) {
      auto eq = x.find('=');
      std::string n = x.substr(0, eq);
      std::string v;
      bool has = eq != std::string::npos;
      if (has) v = x.substr(eq + 1);
      bool takes = one_of(n, {"--output", "--upload-file", "--data", "--data-binary", "--data-raw", "--data-ascii",
                              "--data-urlencode", "--form", "--form-string", "--header", "--user", "--proxy",
                              "--config", "--output-dir", "--cookie-jar", "--dump-header", "--trace",
                              "--trace-ascii", "--cookie", "--json", "--url", "--request", "--user-agent",
                              "--referer", "--cert", "--key", "--cacert"});
      if (takes && !has && k + 1 < a.size()) v = a[++k], has = true;
      if (n == "--remote-name" || n == "--remote-name-all") remote_name = true;
      if (n == "--output-dir") out_dir = v;
      if (one_of(n, {"--output", "--cookie-jar", "--dump-header", "--trace", "--trace-ascii"})) output(v, lit[k]);
      else if (has && !one_of(n, {"--cert", "--key", "--cacert"})) read_operand(v, lit[k]);
      continue;
    }
    if (x.size() > 1 && x[0] == '-') {
      for (std::size_t i = 1; i < x.size(); ++i) {
        char c = x[i];
        if (c == 'O') remote_name = true;
        if (with_value.find(c) == std::string_view::npos) continue;
        std::string v;
        bool l = lit[k];
        if (i + 1 < x.size()) v = x.substr(i + 1);
        else if (k + 1 < a.size()) v = a[++k], l = lit[k];
        if (c == 'o' || c == 'c' || c == 'D') output(v, l);
        else if (c != 'E') read_operand(v, l);
        break;
      }
      continue;
    }
    urls.push_back(x);
    read_operand(x, lit[k]);
  }
  // Handled after the loop because -O may stand before the URLs it names.
  if (remote_name)
    for (const auto& u : urls) {
      // The query and fragment are cut first, since a slash within them would mislead base_name:
      // "files/a.sh?v=1/2" gives a.sh.
      std::string path = u.substr(0, u.find_first_of("?#"));
      std::string name = base_name(path);
      if (!name.empty() && name.find(':') == std::string::npos) output(name, true);
    }
}

void Walk::wget(const Words& a, const Flags& lit) {
  network_ = true;
  std::string prefix;
  bool named = false;
  std::vector<std::string> urls;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    std::string n = x.substr(0, x.find('='));
    bool joined = x.find('=') != std::string::npos && x.starts_with("--");
    std::string v = joined ? x.substr(x.find('=') + 1) : std::string();
    bool l = lit[k];
    // Takes the value behind "=" or else the next word. In the second case k and l move on with
    // it, so the word is not taken for a URL.
    auto value = [&]() {
      if (!joined && k + 1 < a.size()) v = a[++k], l = lit[k];
      return v;
    };
    if (n == "-O" || n == "--output-document") {
      named = true;
      std::string f = value();
      if (f != "-") effect(Act::Write, f, l), wrote(f, l, {Source::Unknown, {}, true});
    } else if (x.starts_with("-O") && x.size() > 2) {
      named = true;
      effect(Act::Write, x.substr(2), l);
      wrote(x.substr(2), l, {Source::Unknown, {}, true});
    } else if (n == "-P" || n == "--directory-prefix") {
      prefix = value();
    } else if (n == "-o" || n == "--output-file") {
      effect(Act::Write, value(), l);
    } else if (n == "-a" || n == "--append-output") {
      effect(Act::Append, value(), l);
    } else if (one_of(n, {"--post-file", "--body-file", "-i", "--input-file"})) {
      read_operand(value(), l);
    } else if (one_of(n, {"--post-data", "--body-data", "--header", "--user", "--password", "-U", "--user-agent"})) {
      read_operand(value(), l);
    } else if (!option(x)) {
      urls.push_back(x);
    }
  }
  // An -O file receives every download, so names are derived from the URLs only without it.
  if (!named)
    for (const auto& u : urls) {
      std::string name = base_name(u.substr(0, u.find_first_of("?#")));
      // A colon means that only a host and port or a bare scheme was left, not a file name.
      if (name.empty() || name.find(':') != std::string::npos) name = "index.html";
      std::string path = prefix.empty() ? name : prefix + "/" + name;
      effect(Act::Write, path, true);
      wrote(path, true, {Source::Unknown, {}, true});
    }
}

// Option names are matched without regard to case, but the command is cut from the untouched text.
// "ProxyCommand=nc %h %p" matches a 12-letter key, and the text from position 13, "nc %h %p", is
// judged as shell code. A longer name that merely begins with the key fails the test for "=" or a
// space.
void Walk::ssh_option(const std::string& value, bool literal) {
  std::string v = value;
  std::string lower;
  for (char c : v) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view key : {"proxycommand", "localcommand", "knownhostscommand"})
    if (lower.starts_with(key) && lower.size() > key.size() && (lower[key.size()] == '=' || lower[key.size()] == ' '))
      return shell_code(v.substr(key.size() + 1), literal);
}

}  // namespace trovik::agent::line
