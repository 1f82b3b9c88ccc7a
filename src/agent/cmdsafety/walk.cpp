/*
 * Walks the simple commands of a parsed line in text order and gathers one verdict on their
 * effects. Each command has its redirections applied first; then its words are stripped of
 * wrappers and handed to the rules for the program they name. Code found in arguments, pipes or
 * files written earlier in the line is judged too, shell text as a nested line one level deeper
 * and other languages by a reader of inline code. The current folder, the network and
 * private-input flags and the git settings carry over between commands, so order matters. The two
 * flags are weighed together only at the end.
 */
#include "agent/cmdsafety/walk.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/outside_runners.hpp"
#include "agent/cmdsafety/program_rules.hpp"
#include "agent/cmdsafety/reasons.hpp"

namespace trovik::agent::line {

using namespace reasons;

// The scene's paths are brought to one form here: a home of /home/u/ becomes /home/u, while /
// alone keeps its slash. Working folders that are not absolute are dropped. An unset or empty home
// falls back to the HOME variable, and stays empty when that is missing as well.
Walk::Walk(const CommandScene& scene, int depth, std::string_view text) : scene_(scene), depth_(depth), text_(text) {
  home_ = scene.home;
  if (home_.empty())
    if (const char* h = std::getenv("HOME")) home_ = h;
  while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
  for (const auto& f : scene.working_folders)
    if (!f.empty() && f[0] == '/') folders_.push_back(normalized(f));
  config_ = scene.config_dir.empty() ? "" : normalized(scene.config_dir);
  // cwd_ has three states that later code tells apart: no value means the folder is unknown, an
  // empty string means relative paths have no known base, and anything else is a normalized
  // absolute path. A relative scene.cwd is not used; the first working folder takes its place.
  if (scene.cwd == kUnknownCwd) cwd_.reset();
  else if (!scene.cwd.empty() && scene.cwd[0] == '/') cwd_ = normalized(scene.cwd);
  else if (!folders_.empty()) cwd_ = folders_.front();
  else cwd_ = "";
}

CommandRisk Walk::run(const ParsedLine& line) {
  // Only a pointer is kept, so the parsed line must outlive the walk over it. output_of, input_of
  // and produced_operands index into it.
  line_ = &line;
  if (line.too_deep) note(risky(kUnreadable));
  int level = 0;
  std::vector<std::optional<std::string>> saved;
  for (std::size_t i = 0; i < line.commands.size() && verdict_.kind != CommandRisk::Refused; ++i) {
    const SimpleCommand& c = line.commands[i];
    // Entering ( ) saves the folder and leaving it puts the folder back. In (cd /a; x); y the
    // depths are 1, 1 and 0, so x is judged in /a and y in the folder from before the cd.
    for (; level < c.subshell; ++level) saved.push_back(cwd_);
    for (; level > c.subshell && !saved.empty(); --level) {
      cwd_ = saved.back();
      saved.pop_back();
    }
    current_ = static_cast<int>(i);
    command(current_);
  }
  // With no current command, a risk raised by finish does not get the last command's text attached
  // to it.
  current_ = -1;
  return finish();
}

void Walk::inline_code(CodeLanguage language, std::string_view code) { code_text(language, code, true); }

CommandRisk Walk::finish() {
  // Neither flag is a risk alone here. The pair is checked after the walk because either may be
  // set first: the reader may stand before or after the program that uses the network.
  if (private_input_ && network_) note(risky(kSending));
  return verdict_;
}

// A risk that already names its fired text, as one from a nested line can, keeps it. The new risk
// is then merged through graver, so callers can note several findings without checking what was
// found before.
void Walk::note(CommandRisk r) {
  // The question shows the simple command a rule fired on first.
  if (r.kind != CommandRisk::Safe && r.fired.empty() && line_ && current_ >= 0)
    r.fired = std::string(command_text(text_, line_->commands[static_cast<std::size_t>(current_)]));
  verdict_ = graver(verdict_, std::move(r));
}

// ---- code ----

void Walk::shell_code(const std::string& text, bool literal) {
  // Text with an expansion in it is not parsed, since what the shell would run differs from what
  // is written.
  if (!literal) return unread_code(kUnknownCode);
  // This bounds the recursion: an eval inside an eval goes one level deeper each time, and past
  // kMaxDepth the line counts as unreadable.
  if (depth_ + 1 > kMaxDepth) return note(risky(kUnreadable));
  CommandScene inner = scene_;
  // The unknown folder travels as kUnknownCwd, because an empty cwd makes the inner constructor
  // fall back to a working folder instead.
  inner.cwd = cwd_ ? (cwd_->empty() ? std::string() : *cwd_) : std::string(kUnknownCwd);
  note(classify_at(text, inner, depth_ + 1));
}

void Walk::unread_code(const char* reason) {
  // Code that cannot be read is a risk only when the scene does not contain it. Risks noted
  // directly, such as kDownloaded or kInlineCode, do not depend on that setting.
  if (!scene_.code_contained) note(risky(reason));
}

void Walk::code_text(CodeLanguage language, std::string_view code, bool literal) {
  if (!literal) return unread_code(kUnknownCode);
  CodeReading reading = read_inline_code(language, code);
  // Network use is only remembered here, so a script that connects can still combine with a
  // private file read by another command of the line.
  if (reading.network) network_ = true;
  if (reading.destroys) note(risky(kInlineCode));
  if (reading.unreadable) unread_code(kUnreadableCode);
  // Files the code writes go through the same effect check as a shell redirection, with the paths
  // taken as literal.
  for (const auto& w : reading.writes) effect(Act::Write, w, true);
}

void Walk::code_of(Language language, const Source& source) {
  // Downloaded text asks even when code is contained, as in curl ... | sh; other unknown text goes
  // through unread_code. Kinds other than Unknown and Known pass without a finding.
  if (source.kind == Source::Unknown) return source.downloaded ? note(risky(kDownloaded)) : unread_code(kUnknownCode);
  if (source.kind != Source::Known) return;
  Language lang = language;
  if (lang == Language::ByFirstLine) {
    // Without a line break find gives npos and substr takes the whole text. A first line of
    // #!/usr/bin/env python3 selects Python; no #! at all, or an interpreter not listed, selects
    // Shell.
    std::string_view first = std::string_view(source.text).substr(0, source.text.find('\n'));
    lang = !first.starts_with("#!")                           ? Language::Shell
           : first.find("python") != std::string_view::npos ? Language::Python
           : first.find("node") != std::string_view::npos   ? Language::Node
           : first.find("perl") != std::string_view::npos   ? Language::Perl
           : first.find("ruby") != std::string_view::npos   ? Language::Ruby
           : first.find("php") != std::string_view::npos    ? Language::Php
                                                             : Language::Shell;
  }
  switch (lang) {
    case Language::Shell: return shell_code(source.text, true);
    case Language::Python: return code_text(CodeLanguage::Python, source.text, true);
    case Language::Node: return code_text(CodeLanguage::Node, source.text, true);
    case Language::Perl: return code_text(CodeLanguage::Perl, source.text, true);
    case Language::Ruby: return code_text(CodeLanguage::Ruby, source.text, true);
    case Language::Php: return code_text(CodeLanguage::Php, source.text, true);
    case Language::Awk: return code_text(CodeLanguage::Awk, source.text, true);
    // Not reached, as ByFirstLine has been replaced by a concrete language above.
    case Language::ByFirstLine: return;
  }
}

// The text a command prints, when the line itself says it.
Source Walk::output_of(int index, int hops) {
  // The hop limit ends long chains: in echo x | cat | cat | sh each cat without a file adds one
  // hop. Past the limit the text counts as unknown, not as empty.
  if (index < 0 || hops > 4) return {Source::Unknown, {}};
  const SimpleCommand& p = line_->commands[static_cast<std::size_t>(index)];
  Invocation inv = look_through(p.words, p.literal);
  if (inv.code || inv.program >= p.words.size()) return {Source::Unknown, {}};
  const std::string name = program_name(p.words[inv.program]);
  std::size_t k = inv.program + 1;
  // The third field marks the text as downloaded, which code_of treats more strictly than other
  // unknown text.
  if (name == "curl" || name == "wget") return {Source::Unknown, {}, true};
  if (name == "echo") {
    bool escapes = false;
    // Only the leading options are skipped; from the first other word on, everything is printed
    // text, including a later -e.
    for (; k < p.words.size() && one_of(p.words[k], {"-n", "-e", "-E", "-ne", "-en"}); ++k)
      escapes = escapes || p.words[k].find('e') != std::string::npos;
    std::string text;
    for (std::size_t m = k; m < p.words.size(); ++m) {
      // One word with an expansion makes the whole output unknown, and so does a backslash under
      // -e, because the printed text would differ from the written one.
      if (!p.literal[m] || (escapes && p.words[m].find('\\') != std::string::npos)) return {Source::Unknown, {}};
      text += (m > k ? " " : "") + p.words[m];
    }
    return {Source::Known, text + "\n"};
  }
  if (name == "printf") {
    // Only a single literal format can be read. Further arguments or a % would need printf's
    // formatting, so they give Unknown.
    if (k + 1 != p.words.size() || !p.literal[k]) return {Source::Unknown, {}};
    std::string f = p.words[k];
    if (f.find('%') != std::string::npos) return {Source::Unknown, {}};
    std::string text;
    for (std::size_t m = 0; m < f.size(); ++m) {
      if (f[m] != '\\') {
        text.push_back(f[m]);
        continue;
      }
      // Escapes other than a line break hide the text: \x72\x6d is rm.
      if (m + 1 < f.size() && f[m + 1] == 'n') {
        text.push_back('\n');
        ++m;
        continue;
      }
      return {Source::Unknown, {}};
    }
    return {Source::Known, text};
  }
  if (name == "cat") {
    std::vector<std::size_t> files;
    for (; k < p.words.size(); ++k)
      if (!option(p.words[k])) files.push_back(k);
    // Without a file cat passes its own input on, so the search moves back to whatever feeds it.
    // With one file the text is that file's; several files are not joined.
    if (files.empty()) return input_of(index, hops + 1);
    if (files.size() == 1) return file_source(p.words[files[0]], p.literal[files[0]], p.sources[files[0]]);
    return {Source::Unknown, {}};
  }
  return {Source::Unknown, {}};
}

// What a command reads on its standard input.
Source Walk::input_of(int index, int hops) {
  if (index < 0) return {};
  const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
  // The order follows the shell: a here-document or a < file replaces what the pipe would deliver,
  // so in a | b < f the input of b is f and not the output of a.
  if (c.input) return c.input_literal ? Source{Source::Known, *c.input} : Source{Source::Unknown, {}};
  for (const auto& r : c.redirections)
    if (r.op == "<" && r.fd == 0) return file_source(r.target, r.literal, r.source);
  if (c.reads_substitution) return {Source::Unknown, {}};
  if (c.piped_from >= 0) return output_of(c.piped_from, hops);
  return {};
}

// With a test such as -name the operands are entries below the root, so src becomes src/ plus the
// kFound name. Without one the root itself is among the results and is kept as it is.
std::string found_under(const std::string& root, bool tested) { return tested ? root + "/" + std::string(kFound) : root; }

// The words a producer hands to xargs: find's files, ls's folders, echo's words.
std::optional<std::pair<Words, Flags>> Walk::produced_operands(int index) {
  // No value means the producer cannot be read, and words then puts an unknown operand in its
  // place. This differs from an empty list, which says that nothing was handed over.
  if (index < 0) return std::nullopt;
  const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
  if (c.piped_from < 0) return std::nullopt;
  const SimpleCommand& p = line_->commands[static_cast<std::size_t>(c.piped_from)];
  Invocation inv = look_through(p.words, p.literal);
  if (inv.code || inv.program >= p.words.size()) return std::nullopt;
  const std::string name = program_name(p.words[inv.program]);
  std::pair<Words, Flags> out;
  if (name == "find") {
    const Words args(p.words.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, p.words.end());
    const bool tested = std::any_of(args.begin(), args.end(), [](const std::string& x) { return option(x); });
    // Roots stand before the first option or expression mark: find a b -name x yields one operand
    // for a and one for b. With no root, find works on the current folder, hence the "." below.
    for (std::size_t k = inv.program + 1; k < p.words.size() && !option(p.words[k]) &&
                                          !one_of(p.words[k], {"(", "!", ")", ","});
         ++k) {
      out.first.push_back(found_under(p.words[k], tested));
      out.second.push_back(p.literal[k]);
    }
    if (out.first.empty()) out = {{found_under(".", tested)}, {true}};
    return out;
  }
  if (name == "ls") {
    for (std::size_t k = inv.program + 1; k < p.words.size(); ++k) {
      if (option(p.words[k])) continue;
      out.first.push_back(p.words[k]);
      out.second.push_back(p.literal[k]);
    }
    if (out.first.empty()) out = {{"."}, {true}};
    return out;
  }
  if (name == "echo") {
    for (std::size_t k = inv.program + 1; k < p.words.size(); ++k) {
      out.first.push_back(p.words[k]);
      out.second.push_back(p.literal[k]);
    }
    return out;
  }
  return std::nullopt;
}

// ---- commands ----

void Walk::command(int index) {
  const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
  // Redirections come before the words and also apply when the command has no program at all, as
  // in > file.
  for (const auto& r : c.redirections) {
    if (r.target.starts_with("/dev/tcp/") || r.target.starts_with("/dev/udp/")) network_ = true;
    if (one_of(r.op, {">", ">|", "&>", "<>"})) {
      effect(Act::Write, r.target, r.literal);
      // The printed text is stored as the file's content, so that after echo 'rm -r x' > a.sh a
      // later sh a.sh can be judged by what it runs.
      Source out = output_of(index);
      // A source that is neither Known nor downloaded becomes Unknown, so a file this line has
      // just written is not recorded as one that already existed.
      wrote(r.target, r.literal, out.kind == Source::Known || out.downloaded ? out : Source{Source::Unknown, {}});
    } else if (one_of(r.op, {">>", "&>>"})) {
      effect(Act::Append, r.target, r.literal);
      // The result of an append depends on the earlier content as well, so the text is recorded as
      // unknown even when the added part is known.
      wrote(r.target, r.literal, {Source::Unknown, {}});
    } else if (r.op == "<") {
      read_operand(r.target, r.literal);
    }
  }
  words(c.words, c.literal, index);
}

// Called again for the commands that xargs would build. Those calls pass index -1, since the
// operands have used up the piped input, and a higher hops count, so that an xargs starting
// another xargs ends.
void Walk::words(const Words& w, const Flags& lit, int index, int hops) {
  Invocation inv = look_through(w, lit);
  for (auto a : inv.assignments) assignment(w[a], lit[a]);
  for (auto f : inv.written) {
    effect(Act::Write, w[f], lit[f]);
    wrote(w[f], lit[f], {Source::Unknown, {}});
  }
  if (inv.code) shell_code(*inv.code, inv.code_literal);
  if (inv.program >= w.size()) return;
  // A program named through an expansion, such as $X, cannot be matched to a rule, so none is
  // tried.
  if (!lit[inv.program]) return unread_code(kUnknownName);
  Words args(w.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, w.end());
  Flags alit(lit.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, lit.end());
  const std::string name = program_name(w[inv.program]);
  if (inv.reads_operands && hops < 2) {
    auto produced = produced_operands(index);
    // One operand that is not literal takes the place of input that cannot be read, so the rules
    // still see that the program gets an argument they do not know.
    if (!produced) produced = std::pair<Words, Flags>{{"$(stdin)"}, {false}};
    if (produced->first.size() > kMaxProducedOperands) {
      produced->first.resize(kMaxProducedOperands);
      produced->second.resize(kMaxProducedOperands);
    }
    Words full = {w[inv.program]};
    Flags full_lit = {true};
    // Without a replace mark the operands follow the fixed arguments in one command: echo a b |
    // xargs rm -r is judged as rm -r a b.
    if (inv.replace.empty()) {
      full.insert(full.end(), args.begin(), args.end());
      full_lit.insert(full_lit.end(), alit.begin(), alit.end());
      full.insert(full.end(), produced->first.begin(), produced->first.end());
      full_lit.insert(full_lit.end(), produced->second.begin(), produced->second.end());
      return words(full, full_lit, -1, hops + 1);
    }
    // With a mark, one command is judged per operand: for a and b, mv {} /t/{} becomes mv a /t/a
    // and then mv b /t/b.
    for (std::size_t n = 0; n < produced->first.size(); ++n) {
      Words one = full;
      Flags one_lit = full_lit;
      for (std::size_t k = 0; k < args.size(); ++k) {
        std::string a = args[k];
        bool l = alit[k];
        // The search resumes after the inserted text. An operand that itself holds the mark would
        // otherwise be replaced over and over without end.
        for (auto at = a.find(inv.replace); at != std::string::npos;
             at = a.find(inv.replace, at + produced->first[n].size())) {
          a.replace(at, inv.replace.size(), produced->first[n]);
          l = l && produced->second[n];
        }
        one.push_back(a);
        one_lit.push_back(l);
      }
      words(one, one_lit, -1, hops + 1);
    }
    return;
  }
  // A program named by a path runs that file: the text of a file this run wrote is code.
  if (w[inv.program].find('/') != std::string::npos) {
    // A file that was there before is left to the rules for its name, so /bin/rm is still judged
    // as rm below.
    Source s = file_source(w[inv.program], true);
    if (s.kind != Source::Existing) code_of(Language::ByFirstLine, s);
  }
  program(name, args, alit, index);
}

void Walk::assignment(const std::string& word, bool literal) {
  auto eq = word.find('=');
  if (eq == std::string::npos) return;
  std::string name = word.substr(0, eq);
  std::string value = word.substr(eq + 1);
  if (value.empty()) return;
  // The values of these variables are run as commands by git, ssh, a pager, an editor call or the
  // shell, so they are judged like code given to sh -c.
  if (one_of(name, {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR",
                    "GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS", "PAGER", "EDITOR", "VISUAL", "LESSOPEN",
                    "PROMPT_COMMAND"}))
    shell_code(value, literal);
  // Here the value is a file that a shell reads at its start, so the file's text is judged and not
  // the value.
  if (one_of(name, {"BASH_ENV", "ENV"})) code_of(Language::Shell, file_source(value, literal));
  if (one_of(name, {"LD_PRELOAD", "LD_AUDIT"})) unread_code(kUnreadableCode);
  // Settings given to every git the line runs: one key and value each, or all in one text.
  if (name == "GIT_CONFIG_PARAMETERS") {
    if (!literal) return unread_code(kUnknownCode);
    for (const auto& setting : git_parameters(value)) git_setting(setting, true);
  } else if (name.starts_with("GIT_CONFIG_KEY_") || name.starts_with("GIT_CONFIG_VALUE_")) {
    const bool is_key = name.starts_with("GIT_CONFIG_KEY_");
    // The suffix pairs a key with its value; 15 and 17 are the lengths of the two prefixes.
    // GIT_CONFIG_KEY_0=core.pager and GIT_CONFIG_VALUE_0=less meet under "0" and are judged as
    // core.pager=less once both are known, in either order.
    const std::string n = name.substr(is_key ? 15 : 17);
    auto& given = git_env_[n];
    (is_key ? given.key : given.value) = std::pair{value, literal};
    if (given.key && given.value)
      git_setting(given.key->first + "=" + given.value->first, given.key->second && given.value->second);
  }
}

void Walk::git_setting(const std::string& setting, bool literal) {
  if (auto code = git_config_code(setting, literal)) {
    if (code->text.empty() && !code->literal) return unread_code(kUnknownCode);
    shell_code(code->text, code->literal);
  }
}

// Returns indexes, not words, so callers can look up the literal flag of the same position. With
// -n taking a value, the words -n 3 f -- -x give 2 and 4: 3 is skipped, and after -- even -x is an
// operand.
std::vector<std::size_t> operands(const Words& a, std::initializer_list<std::string_view> with_value) {
  std::vector<std::size_t> out;
  bool ended = false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!ended && a[k] == "--") {
      ended = true;
    } else if (!ended && option(a[k])) {
      if (one_of(a[k], with_value)) ++k;
    } else {
      out.push_back(k);
    }
  }
  return out;
}

// Gives the index of the value for "-d out". For "--name=value" it gives the index of that same
// word and puts the value into joined; without joined only the separate form is found. The first
// match wins and the search stops at --.
std::optional<std::size_t> value_of(const Words& a, std::initializer_list<std::string_view> names,
                                    std::string* joined) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] == "--") break;
    for (auto n : names) {
      if (a[k] == n && k + 1 < a.size()) return k + 1;
      if (joined && n.starts_with("--") && a[k].starts_with(std::string(n) + "=")) {
        *joined = a[k].substr(n.size() + 1);
        return k;
      }
    }
  }
  return std::nullopt;
}

// Most branches return once their program is handled; those that only set a flag or note a risk
// fall through to the general checks at the end. index is passed on to shells and interpreters,
// which may read their code from standard input.
void Walk::program(const std::string& name, const Words& a, const Flags& lit, int index) {
  auto reads = [&](std::initializer_list<std::string_view> skip_values) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (one_of(a[k], skip_values)) {
        ++k;
        continue;
      }
      read_operand(a[k], lit[k]);
    }
  };

  if (is_shell_program(name)) return shell(a, lit, index);
  if (name == "eval") {
    std::string text;
    bool literal = true;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // eval joins its arguments with single spaces before parsing, so a command split over
      // several words must be judged as one text. One word with an expansion makes all of it
      // unknown.
      text += (k ? " " : "") + a[k];
      literal = literal && lit[k];
    }
    if (!a.empty()) shell_code(text, literal);
    return;
  }
  if (name == "source" || name == ".") {
    if (!a.empty()) code_of(Language::Shell, file_source(a[0], lit[0]));
    return;
  }
  if (name == "trap") {
    // The first word is code only when a signal follows it, as in trap 'rm x' EXIT.
    if (a.size() >= 2 && !option(a[0])) shell_code(a[0], lit[0]);
    return;
  }
  if (name == "export") {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (shell_assignment(a[k])) assignment(a[k], lit[k]);
    return;
  }
  if (name.starts_with("python") || name == "pypy" || name == "pypy3") return python(a, lit, index);
  if (name == "node" || name == "nodejs") return node(a, lit, index);
  if (name == "perl") return perl(a, lit, index);
  if (name == "ruby") return ruby(a, lit, index);
  if (name == "php") return php(a, lit, index);
  if (one_of(name, {"awk", "gawk", "mawk", "nawk"})) return awk(a, lit);
  if (name == "sed") return sed(a, lit);
  if (name == "find") return find(a, lit);
  if (name == "git") return git(a, lit);

  if (one_of(name, {"rm", "unlink", "rmdir", "srm", "wipe"})) return remove(name, a, lit);
  if (name == "shred") {
    for (auto k : operands(a, {"-n", "-s", "--iterations", "--size"})) effect(Act::Truncate, a[k], lit[k]);
    return;
  }
  if (name == "truncate") {
    for (auto k : operands(a, {"-s", "-r", "--size", "--reference"})) effect(Act::Truncate, a[k], lit[k]);
    return;
  }
  if (one_of(name, {"mv", "cp", "install", "ln"})) return copy_like(name, a, lit);
  // A tree's mode or owner asks here; any other change outside the working folders below.
  if (one_of(name, {"chmod", "chown", "chgrp"})) permissions(name, a, lit);
  if (name == "dd") {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].starts_with("of=")) effect(Act::Write, a[k].substr(3), lit[k]);
      if (a[k].starts_with("if=")) read_operand(a[k].substr(3), lit[k]);
    }
    return;
  }
  if (name == "tee") {
    bool append = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "--append" || short_cluster_with(x, 'a'); });
    for (auto k : operands(a, {})) {
      effect(append ? Act::Append : Act::Write, a[k], lit[k]);
      wrote(a[k], lit[k], {Source::Unknown, {}});
    }
    return;
  }
  if (name == "rsync") return rsync(a, lit);
  if (name == "tar") return tar(a, lit);
  if (name == "zip") {
    // Moving removes the originals once they are archived, so zip -m out.zip a b counts as writing
    // out.zip and moving a and b away, not as merely reading them.
    bool moves = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "-m" || x == "--move"; });
    auto ops = operands(a, {"-b", "-n", "-t", "-tt", "-x", "-i", "-P", "--password", "-O"});
    if (auto tt = value_of(a, {"-TT", "--unzip-command"})) shell_code(a[*tt], lit[*tt]);
    if (!ops.empty()) effect(Act::Write, a[ops[0]], lit[ops[0]]);
    for (std::size_t n = 1; n < ops.size(); ++n) {
      if (moves) moved_away(a[ops[n]], lit[ops[n]]);
      else read_operand(a[ops[n]], lit[ops[n]]);
    }
    return;
  }
  if (name == "unzip" || name == "7z" || name == "bsdtar") {
    std::string dir = ".";
    bool dir_lit = true;
    if (auto d = value_of(a, {"-d"})) dir = a[*d], dir_lit = lit[*d];
    unpacked(dir, dir_lit);
    return;
  }
  if (name == "curl") return curl(a, lit);
  if (name == "wget") return wget(a, lit);
  if (one_of(name, {"ssh", "scp", "sftp"})) {
    network_ = true;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // The values of these options are skipped, so a key named after -i is not passed to
      // read_operand. The remaining words, such as the local files of scp, are.
      if (one_of(a[k], {"-i", "-F", "-S", "-J", "-E", "-l", "-p", "-P", "-L", "-R", "-D", "-W", "-b", "-c", "-m",
                        "-O", "-Q", "-w", "-B"})) {
        ++k;
        continue;
      }
      if (a[k] == "-o" && k + 1 < a.size()) {
        ++k;
        ssh_option(a[k], lit[k]);
        continue;
      }
      // The joined form -oName=value must reach the same check as -o Name=value.
      if (a[k].starts_with("-o")) {
        ssh_option(a[k].substr(2), lit[k]);
        continue;
      }
      read_operand(a[k], lit[k]);
    }
    return;
  }
  if (one_of(name, {"nc", "ncat", "netcat", "socat", "telnet", "ftp", "lftp", "tftp"})) {
    network_ = true;
    return reads({"-e", "-c", "--exec", "--sh-exec"});
  }
  if (name == "openssl" && std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "s_client"; }))
    network_ = true;
  if (name == "gpg" && std::any_of(a.begin(), a.end(), [](const std::string& x) {
        return x.starts_with("--export-secret");
      }))
    private_input_ = true;
  // A keyring lookup names no file that read_operand could see, so the flag is set directly;
  // together with network use anywhere in the line it makes finish ask.
  if (name == "secret-tool" && !a.empty() && one_of(a[0], {"lookup", "search"})) private_input_ = true;
  if (name == "cd" || name == "pushd") return change_dir(a, lit);
  if (name == "popd") {
    // The stack of pushed folders is not tracked, so the folder is unknown from here on.
    cwd_.reset();
    return;
  }
  // An unknown place counts like a block device, because a target such as $DISK may turn out to be
  // one.
  auto device_or_unknown = [&](std::size_t k) {
    Place p = place(resolve(a[k], lit[k]), Act::Write);
    return p == Place::BlockDevice || p == Place::Unknown;
  };
  if (auto risk = disk_or_power_risk(name, a, device_or_unknown)) note(*risk);
  if (auto risk = service_or_kill_risk(name, a)) note(*risk);
  // What the boundary cannot contain: a command handed to a process outside
  // it, and changes of file metadata outside the working folders.
  if (hands_command_outside(name, a)) note(risky(kOutsideRunner));
  if (auto ops = metadata_operands(name, a))
    for (auto k : *ops) {
      Place p = place(resolve(a[k], lit[k]), Act::Write);
      if (p != Place::Inside && p != Place::None) note(risky(kMetadata));
    }
  // For programs without a rule of their own, the words are taken as possible input files. The
  // value after -o names an output and is left out.
  reads({"-o", "--output"});
}

void Walk::change_dir(const Words& a, const Flags& lit) {
  auto ops = operands(a, {});
  if (ops.empty()) {
    // A bare cd goes to the home folder; when that is not known, cwd_ loses its value and does not
    // keep the old folder.
    cwd_ = home_.empty() ? std::optional<std::string>() : std::optional(home_);
    return;
  }
  const std::string& to = a[ops[0]];
  if (to == "-") {
    cwd_.reset();
    return;
  }
  // An absolute result becomes the new folder. A relative one is joined to the first working
  // folder if cwd_ is empty and such a folder exists: sub under /w gives /w/sub. Otherwise the
  // base stays an empty string.
  Resolved r = resolve(to, lit[ops[0]]);
  if (!r.known) cwd_.reset();
  else if (r.relative) cwd_ = cwd_ && cwd_->empty() && !folders_.empty() ? normalized(folders_.front() + "/" + r.path)
                                                                      : std::string();
  else cwd_ = r.path;
}

void Walk::unpacked(const std::string& dir, bool literal) {
  Resolved r = resolve(dir, literal);
  if (!r.known) return;
  effect(Act::Write, dir, literal);
  // The rel: prefix keeps relative folders apart from absolute ones in the same list: out is
  // stored as rel:out, and the current folder as rel: alone.
  unpacked_.push_back(r.relative ? "rel:" + (r.path == "." ? std::string() : r.path) : r.path);
}

}  // namespace trovik::agent::line
