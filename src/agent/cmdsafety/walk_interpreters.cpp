/*
 * Finds out which program text an interpreter's command line would run and passes it on for
 * judging. Most methods scan the argument words from left to right, with `lit` holding the literal
 * flag of the word at the same index. Inline text goes to code_text, a script file goes through
 * file_source to code_of, and when the words name no program the shell, Python, Node, Perl, Ruby
 * and PHP methods fall back to input_of(index). File operands of Perl one-liners, awk and sed are
 * reported through effect or read_operand.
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

// run.at indexes both `a` and `lit`, so the text and its flag stay paired. A kind without a case
// here adds nothing.
void Walk::shell(const Words& a, const Flags& lit, int index) {
  ShellRun run = shell_run(a);
  switch (run.kind) {
    case ShellRun::Code: return shell_code(a[run.at], lit[run.at]);
    case ShellRun::Script: return code_of(Language::Shell, file_source(a[run.at], lit[run.at]));
    case ShellRun::Input: return code_of(Language::Shell, input_of(index));
  }
}

// The first word that settles where the program comes from ends the scan, because the words after
// it are the program's own arguments.
void Walk::python(const Words& a, const Flags& lit, int index) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x == "-") return code_of(Language::Python, input_of(index));
    if (!option(x)) return code_of(Language::Python, file_source(x, lit[k]));
    // These options take the next word as their value. Without the skip, `python -W ignore app.py`
    // would have `ignore` judged as the script.
    if (one_of(x, {"-W", "-X", "-Q"})) {
      ++k;
      continue;
    }
    // Short options can be clustered, so `-Ic` takes its code from the next word just as `-c`
    // does.
    if (x[1] != '-' && x.back() == 'c') {
      if (k + 1 < a.size()) code_text(CodeLanguage::Python, a[k + 1], lit[k + 1]);
      return;
    }
    // Here the code is attached to the option: `-cprint(1)` yields `print(1)`, under the flag of
    // that same word.
    if (x[1] != '-' && x.find('c') != std::string::npos) {
      code_text(CodeLanguage::Python, x.substr(x.find('c') + 1), lit[k]);
      return;
    }
    // The scan has to stop at a module run, or `python -m http.server` would treat `http.server`
    // as a script file.
    if (x[1] != '-' && x.find('m') != std::string::npos) return;
  }
  code_of(Language::Python, input_of(index));
}

void Walk::node(const Words& a, const Flags& lit, int index) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x == "-") return code_of(Language::Node, input_of(index));
    if (!option(x)) return code_of(Language::Node, file_source(x, lit[k]));
    // The print forms evaluate their argument just as -e does, so it is code too.
    if (one_of(x, {"-e", "--eval", "-p", "--print", "-pe"})) {
      if (k + 1 < a.size()) code_text(CodeLanguage::Node, a[k + 1], lit[k + 1]);
      return;
    }
    // Cutting at the first equals sign keeps later ones in the code: `--eval=a=1` gives `a=1`.
    if (x.starts_with("--eval=") || x.starts_with("--print=")) {
      code_text(CodeLanguage::Node, x.substr(x.find('=') + 1), lit[k]);
      return;
    }
    // The value is stepped over, so in `node --title x app.js` the program is app.js and not x.
    if (one_of(x, {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions",
                   "--title", "--inspect-port"}))
      ++k;
  }
  code_of(Language::Node, input_of(index));
}

// Builds one text from all -e pieces and -M modules before judging it, since Perl compiles them as
// a single program.
void Walk::perl(const Words& a, const Flags& lit, int index) {
  std::string code;
  bool has_code = false;
  bool code_literal = true;
  bool in_place = false;
  std::size_t k = 0;
  for (; k < a.size() && option(a[k]); ++k) {
    const std::string& x = a[k];
    if (x == "--") {
      ++k;
      break;
    }
    // Letters share a word, so each is looked at in turn: in `-ne` the n is passed over and the e
    // then takes the next word as code.
    for (std::size_t i = 1; i < x.size(); ++i) {
      char c = x[i];
      std::string rest = x.substr(i + 1);
      if (c == 'e' || c == 'E') {
        has_code = true;
        // One piece that is not literal makes the whole joined text non-literal.
        code_literal = code_literal && lit[k];
        if (!rest.empty()) {
          code += rest + "\n";
        } else if (k + 1 < a.size()) {
          code += a[++k] + "\n";
          code_literal = code_literal && lit[k];
        }
        break;
      }
      // What follows i is a backup suffix such as `.bak`, whose letters must not be read as
      // switches.
      if (c == 'i') {
        in_place = true;
        break;
      }
      // `-MList::Util=sum` becomes `use List::Util;` ahead of the code. has_code stays false, so a
      // script file after it is still looked for.
      if (c == 'M' || c == 'm') {
        std::string module = rest.starts_with("-") ? rest.substr(1) : rest;
        code = "use " + module.substr(0, module.find('=')) + ";\n" + code;
        break;
      }
      // The rest of the word is left unread after these letters. Otherwise the i in `-Ilib` would
      // switch on in-place editing.
      if (one_of(std::string(1, c), {"I", "x", "C", "d", "D", "F", "l", "0"})) break;
    }
  }
  // Without -e, any module lines are judged by themselves, and the first operand, or else the
  // input, is the program.
  if (!has_code) {
    if (!code.empty()) code_text(CodeLanguage::Perl, code, true);
    if (k < a.size()) return code_of(Language::Perl, file_source(a[k], lit[k]));
    return code_of(Language::Perl, input_of(index));
  }
  code_text(CodeLanguage::Perl, code, code_literal);
  // With -e the remaining words are data files, which -i rewrites instead of only reading.
  for (; k < a.size(); ++k) {
    if (in_place) effect(Act::Write, a[k], lit[k]);
    else read_operand(a[k], lit[k]);
  }
}

void Walk::ruby(const Words& a, const Flags& lit, int index) {
  std::string code;
  bool has_code = false;
  std::size_t k = 0;
  for (; k < a.size() && option(a[k]); ++k) {
    const std::string& x = a[k];
    if (x == "-e" && k + 1 < a.size()) {
      code += a[++k] + "\n";
      has_code = true;
    } else if (x == "-r" && k + 1 < a.size()) {
      // A required library runs code as well, so it joins the text as a require line in front. It
      // does not set has_code, because a script may still follow.
      code = "require '" + a[++k] + "'\n" + code;
    } else if (x.starts_with("-r")) {
      code = "require '" + x.substr(2) + "'\n" + code;
    } else if (x == "-I" || x == "-C") {
      ++k;
    }
  }
  if (has_code || !code.empty()) code_text(CodeLanguage::Ruby, code, true);
  // After -e the remaining words are arguments, so none of them may be taken for a script.
  if (has_code) return;
  if (k < a.size()) return code_of(Language::Ruby, file_source(a[k], lit[k]));
  code_of(Language::Ruby, input_of(index));
}

void Walk::php(const Words& a, const Flags& lit, int index) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (one_of(x, {"-r", "-B", "-R", "-E"})) {
      if (k + 1 < a.size()) code_text(CodeLanguage::Php, a[k + 1], lit[k + 1]);
      return;
    }
    if (x == "-f" && k + 1 < a.size()) return code_of(Language::Php, file_source(a[k + 1], lit[k + 1]));
    // Their values are skipped but the scan goes on: in `php -S localhost:8000 router.php` the
    // file router.php is still judged.
    if (x == "-S" || x == "-t" || x == "-d" || x == "-c" || x == "-z") {
      ++k;
      continue;
    }
    if (x == "-a") return;
    if (!option(x)) return code_of(Language::Php, file_source(x, lit[k]));
  }
  code_of(Language::Php, input_of(index));
}

// The first plain word is the program only while no option has supplied one; later plain words are
// operands that awk reads. Program options may repeat, so the scan does not stop at them.
void Walk::awk(const Words& a, const Flags& lit) {
  bool program_given = false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if ((x == "-f" || x == "-E" || x == "--file" || x == "--exec") && k + 1 < a.size()) {
      code_of(Language::Awk, file_source(a[k + 1], lit[k + 1]));
      program_given = true;
      ++k;
    } else if ((x == "-e" || x == "--source") && k + 1 < a.size()) {
      code_text(CodeLanguage::Awk, a[k + 1], lit[k + 1]);
      program_given = true;
      ++k;
    } else if (one_of(x, {"-v", "-F", "-i", "--include", "-l", "--load", "--assign", "--field-separator"})) {
      ++k;
    } else if (option(x) && x != "--") {
    } else if (!program_given) {
      code_text(CodeLanguage::Awk, x, lit[k]);
      program_given = true;
    } else {
      read_operand(x, lit[k]);
    }
  }
}

// Splits the script at semicolons and newlines and looks in each piece for the commands that run a
// shell or write a file.
void Walk::sed_script(const std::string& script) {
  std::size_t from = 0;
  while (from <= script.size()) {
    auto end = script.find_first_of(";\n", from);
    std::string seg = script.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // Going one past the size ends the loop, whose condition still admits an empty last piece
    // after a trailing separator.
    from = end == std::string::npos ? script.size() + 1 : end + 1;
    // Removes leading addresses and braces, so `2,5w out` becomes `w out` and counts as a write to
    // `out`.
    auto first = seg.find_first_not_of(" \t0123456789,$/!{}");
    if (first == std::string::npos) continue;
    seg = seg.substr(first);
    // e runs its command, or the text it has read, in a shell.
    if (seg == "e") unread_code(kUnknownCode);
    if (seg.starts_with("e ")) shell_code(seg.substr(2), true);
    if (seg.starts_with("w ") || seg.starts_with("W ")) {
      effect(Act::Write, seg.substr(seg.find_first_not_of(" ", 1)), true);
    }
    // The character after s is the delimiter, and two more unescaped ones end the command's text.
    // For `s/a/b/w out` the loop stops with k at 6, leaving the flags `w out` and the file `out`.
    if (seg.size() > 3 && seg[0] == 's') {
      char d = seg[1];
      std::size_t k = 2;
      int parts = 0;
      for (; k < seg.size() && parts < 2; ++k) {
        if (seg[k] == '\\') ++k;
        else if (seg[k] == d) ++parts;
      }
      // A trailing backslash can push k one past the end, where substr would throw.
      std::string flags = seg.substr(std::min(k, seg.size()));
      if (flags.find('e') != std::string::npos) unread_code(kUnknownCode);
      if (auto w = flags.find('w'); w != std::string::npos) {
        auto file = flags.substr(w + 1);
        auto start = file.find_first_not_of(' ');
        if (start != std::string::npos) effect(Act::Write, file.substr(start), true);
      }
    }
  }
}

void Walk::sed(const Words& a, const Flags& lit) {
  bool in_place = false;
  bool script_given = false;
  // Operands wait here until all options are seen, because an in-place option after a file name
  // still applies to it.
  std::vector<std::size_t> files;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x == "-e" || x == "--expression") {
      if (k + 1 < a.size()) sed_script(a[++k]);
      script_given = true;
    } else if (x.starts_with("--expression=")) {
      sed_script(x.substr(13));
      script_given = true;
    } else if (x == "-f" || x == "--file") {
      // The script file's name is stepped over, and the next plain word is then an operand rather
      // than a script.
      ++k;
      script_given = true;
    } else if (x == "-l" || x == "--line-length") {
      ++k;
    } else if (x.starts_with("--in-place") || short_cluster_with(x, 'i')) {
      in_place = true;
    } else if (option(x)) {
      // A cluster such as `-ne` ends in e and so takes the next word as script.
      if (short_cluster_with(x, 'e') && x.back() == 'e' && k + 1 < a.size()) {
        sed_script(a[++k]);
        script_given = true;
      }
    } else if (!script_given) {
      sed_script(x);
      script_given = true;
    } else {
      files.push_back(k);
    }
  }
  for (auto k : files) {
    if (in_place) effect(Act::Write, a[k], lit[k]);
    else read_operand(a[k], lit[k]);
  }
}

}  // namespace trovik::agent::line
