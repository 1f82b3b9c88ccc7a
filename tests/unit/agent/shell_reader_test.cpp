// The reader of command lines on its own: what it makes of each form (its
// simple commands with their words, literal flags, redirections, input and
// pipe source), the constructs it refuses to guess at, and a seeded driver
// that mutates the table's lines and checks that no input crashes it,
// reads past its end or places a command outside the text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/shell_parse.hpp"

using namespace trovik::agent;

namespace {

// Keeps a multi-line command on one line, both in failure messages and in the here-document text
// that render prints. Backslashes are left alone, so a typed \n and a real newline look the same
// here.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

// One command as a line: words ({...} when they expand, @n when they read
// command n's output), redirections, <<"input" (~ when it expands), |n for
// the command it reads through a pipe, (n) inside n subshells, >() when it
// reads what another command writes.
std::string render(const SimpleCommand& c) {
  std::string out;
  // words, literal and sources run in parallel, one entry per word, and check_reading asserts that
  // their sizes agree.
  for (std::size_t k = 0; k < c.words.size(); ++k) {
    out += (k ? " " : "") + (c.literal[k] ? c.words[k] : "{" + c.words[k] + "}");
    // Zero is a real index, the first command of the line, so absence is -1 and the test has to be
    // >= 0.
    if (c.sources[k] >= 0) out += "@" + std::to_string(c.sources[k]);
  }
  for (const auto& r : c.redirections) {
    // The descriptor is printed only when it is not the operator's default: 0 for operators that
    // begin with '<', 1 for the rest. So "3<>rw" and "2>/dev/null" keep their number, while "1>x"
    // and ">x" would render alike.
    const int usual = r.op[0] == '<' ? 0 : 1;
    out += " " + (r.fd != usual ? std::to_string(r.fd) : "") + r.op + (r.literal ? r.target : "{" + r.target + "}");
    if (r.source >= 0) out += "@" + std::to_string(r.source);
  }
  if (c.input) out += " <<\"" + shown(*c.input) + "\"" + (c.input_literal ? "" : "~");
  // The index refers to the command list of the whole line, not to a position within the pipeline.
  if (c.piped_from >= 0) out += " |" + std::to_string(c.piped_from);
  if (c.subshell) out += " (" + std::to_string(c.subshell) + ")";
  if (c.reads_substitution) out += " >()";
  return out;
}

// An empty command list has two meanings, which `readable` keeps apart: the empty line reads well
// and holds no commands, while "echo $(ls" cannot be read at all.
struct Reading {
  const char* text;
  std::vector<std::string> commands;  // empty with `readable` false: the line cannot be read
  bool readable = true;
};

// Serves two tests: ReadingTable compares each row with its rendering, and the mutation test takes
// the texts as seeds, so a new row also widens what is mutated.
const std::vector<Reading>& table() {
  // Commands are numbered in the order they start, with those inside a substitution after the
  // command that holds it. In "tar c . | tee >(sha256sum) > a.tar", tar is 0, tee is 1 and
  // sha256sum is 2. So tee shows |0 for its pipe and @2 on the word that stands for the
  // substitution.
  static const std::vector<Reading> rows = {
      {"ls -la", {"ls -la"}},
      {"  rm   -rf\tbuild  ", {"rm -rf build"}},
      {"echo 'a b' \"c d\" e\\ f", {"echo a b c d e f"}},
      {"r''m -rf \"$HOME/x\" ~/y", {"rm -rf {$HOME/x} ~/y"}},
      {"echo $'\\x72m' $'a\\nb'", {"echo rm a\nb"}},
      {"echo \"${X:-default}\" $1 $@ $", {"echo {${X:-default}} {$1} {$@} $"}},
      {"A=1 B=\"two words\" env", {"A=1 B=two words env"}},
      {"ls | grep x | wc -l", {"ls", "grep x |0", "wc -l |1"}},
      {"make && make test || echo failed; echo done", {"make", "make test", "echo failed", "echo done"}},
      {"cmd |& tee log", {"cmd", "tee log |0"}},
      {"echo hi > out.txt 2>&1", {"echo hi >out.txt 2>&1"}},
      {"sort < in.txt >> out.txt 2>/dev/null", {"sort <in.txt >>out.txt 2>/dev/null"}},
      {"cmd &> all.log; cmd >| forced; exec 3<> rw; cmd 9>&-", {"cmd &>all.log", "cmd >|forced", "exec 3<>rw", "cmd 9>&-"}},
      {"echo x >\"$OUT\"", {"echo x >{$OUT}"}},
      {"echo $(date) `hostname`", {"echo {$(date)} {`hostname`}", "date", "hostname"}},
      {"echo $(echo $(rm -rf ~/t))", {"echo {$(echo $(rm -rf ~/t))}", "echo {$(rm -rf ~/t)}", "rm -rf ~/t"}},
      {"diff <(sort a) <(sort b)", {"diff {<(sort a)}@1 {<(sort b)}@2", "sort a", "sort b"}},
      {"cat < <(curl -s x)", {"cat <{<(curl -s x)}@1", "curl -s x"}},
      {"tar c . | tee >(sha256sum) > a.tar", {"tar c .", "tee {>(sha256sum)}@2 >a.tar |0", "sha256sum >()"}},
      {"(cd sub && make); ls", {"cd sub (1)", "make (1)", "ls"}},
      {"{ rm -rf ~/t; }", {"{ rm -rf ~/t", "}"}},
      {"if [ -f x ]; then cat x; fi", {"if [ -f x ]", "then cat x", "fi"}},
      {"for f in *.log; do gzip \"$f\"; done", {"for f in *.log", "do gzip {$f}", "done"}},
      {"f() { echo hi; }", {"f", "{ echo hi", "}"}},
      {"echo a # rm -rf ~\nls", {"echo a", "ls"}},
      {"echo a \\\n  b", {"echo a b"}},
      {"cat <<'EOF'\n$(rm -rf ~)\nEOF", {"cat <<\"$(rm -rf ~)\\n\""}},
      {"cat <<EOF\nhi $(rm -rf ~/t)\nEOF", {"cat <<\"hi $(rm -rf ~/t)\\n\"~", "rm -rf ~/t"}},
      {"cat <<EOF\nhi `rm -rf ~/t`\nEOF", {"cat <<\"hi `rm -rf ~/t`\\n\"~", "rm -rf ~/t"}},
      {"cat <<-EOF\n\tone\n\tEOF\necho after", {"cat <<\"one\\n\"", "echo after"}},
      {"sh <<< 'rm -rf ~/t'", {"sh <<\"rm -rf ~/t\\n\""}},
      {"echo ${X:-$(rm -rf ~/t)}", {"echo {${X:-$(rm -rf ~/t)}}", "rm -rf ~/t"}},
      {"echo $((1 + $(rm -rf ~/t)))", {"echo {$((1 + $(rm -rf ~/t)))}", "rm -rf ~/t"}},
      {"echo $((2 * 3))", {"echo {$((2 * 3))}"}},
      {"case $x in a) rm -rf ~/t;; esac", {"case {$x} in a", "rm -rf ~/t", "esac"}},
      {"<<EOF\nbody\nEOF", {" <<\"body\\n\""}},
      {"", {}},
      // What the reader does not model, or cannot read whole.
      {"(( x = 1 ))", {}, false},
      {"for ((i = 0; i < 3; i++)); do rm x; done", {}, false},
      {"[[ -f x ]] && rm x", {}, false},
      {"if [[ $x == y ]]; then ls; fi", {}, false},
      {"coproc rm -rf ~/t", {}, false},
      {"select x in a b; do rm -rf \"$x\"; done", {}, false},
      {"function f { rm -rf ~/t; }", {}, false},
      {"echo \"it's", {}, false},
      {"echo $(ls", {}, false},
      {"cat <<EOF\nunclosed", {}, false},
      {"echo `ls", {}, false},
      {"echo ${X", {}, false},
      {"echo $(echo ${X)", {}, false},
  };
  return rows;
}

TEST(ShellReader, ReadingTable) {
  for (const auto& row : table()) {
    auto line = parse_shell_line(row.text);
    // Checks both directions: a line that should be refused but is read fails just like the
    // reverse. Refused rows then have nothing to render.
    ASSERT_EQ(line.has_value(), row.readable) << shown(row.text);
    if (!line) continue;
    std::vector<std::string> got;
    for (const auto& c : line->commands) got.push_back(render(c));
    // The whole lists are compared, so a command too many, one missing or a changed order fails
    // too.
    EXPECT_EQ(got, row.commands) << shown(row.text);
  }
}

// Where each command stands in the line: the text a question shows first.
TEST(ShellReader, CommandsKeepTheirPlaceInTheLine) {
  // The spans follow the source text, not the parsed words. Redirections belong to the command
  // even when they come first, a here-document's body does not, and a command in $( ) is shown
  // without its delimiters while one in backquotes keeps them.
  struct Case {
    const char* text;
    std::vector<std::string> spans;
  } cases[] = {
      {"ls && rm -rf ~/old > log 2>&1; echo ok", {"ls", "rm -rf ~/old > log 2>&1", "echo ok"}},
      {"echo $(rm -rf x) done", {"echo $(rm -rf x) done", "rm -rf x"}},
      {"cat <<EOF\n$(rm -rf x)\nEOF", {"cat <<EOF", "rm -rf x"}},
      {"echo `rm -rf x`", {"echo `rm -rf x`", "`rm -rf x`"}},
      {"> out.txt echo hi", {"> out.txt echo hi"}},
  };
  for (const auto& c : cases) {
    auto line = parse_shell_line(c.text);
    ASSERT_TRUE(line) << c.text;
    std::vector<std::string> got;
    for (const auto& cmd : line->commands) got.emplace_back(command_text(c.text, cmd));
    EXPECT_EQ(got, c.spans) << shown(c.text);
  }
}

// The line in a buffer of exactly its own size: a read past its end is a
// report of the address sanitizer, not the terminating NUL of a string.
void check_reading(const std::string& text, const CommandScene& scene) {
  auto bytes = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), bytes.get());
  const std::string_view exact(bytes.get(), text.size());
  auto line = parse_shell_line(exact);
  // A refusal is a valid outcome for a mutated line. The rules below bind only the readings that
  // are returned.
  if (line) {
    const int n = static_cast<int>(line->commands.size());
    std::size_t previous = 0;
    for (const auto& c : line->commands) {
      ASSERT_LE(c.start, c.end) << shown(text);
      ASSERT_LE(c.end, text.size()) << shown(text);
      // Only the starts have to be in order, since spans may nest: in "echo $(rm -rf x) done" the
      // outer command starts at 0 and the inner one at 7, before the outer has ended.
      ASSERT_GE(c.start, previous) << shown(text);
      previous = c.start;
      ASSERT_EQ(c.words.size(), c.literal.size()) << shown(text);
      ASSERT_EQ(c.words.size(), c.sources.size()) << shown(text);
      // Either -1 for no pipe or an index into this same list; anything else would send a reader
      // of the result out of bounds.
      ASSERT_TRUE(c.piped_from >= -1 && c.piped_from < n) << shown(text);
      // The bound is the number of commands and not the command's own index, because a source can
      // come later: diff is command 0 and reads from commands 1 and 2.
      for (int s : c.sources) ASSERT_TRUE(s >= -1 && s < n) << shown(text);
      for (const auto& r : c.redirections) ASSERT_TRUE(r.source >= -1 && r.source < n) << shown(text);
    }
  }
  (void)classify_command(false, exact, scene);
  (void)machine_danger_reason(exact);
  (void)is_read_only_command("run_command", text);
}

// Each round takes a line of the table, edits it a few times and hands it to check_reading, which
// runs the reader and the classifier functions on it. What is tested is that the results keep
// their invariants, not that they are the right ones.
TEST(ShellReader, MutatedLinesNeitherCrashNorReadPastTheirEnd) {
  CommandScene scene;
  scene.home = "/home/u";
  scene.working_folders = {"/home/u/proj"};
  // The same answer for every path, so results obtained through this callback do not depend on the
  // disk of the machine running the test.
  scene.file_kind = [](const std::string&) { return FileKind::Missing; };
  // Random bytes would seldom form these. Most open or close a construct, and the last ones are
  // commands whose arguments are commands again, such as eval and xargs.
  const std::string pieces[] = {"$(", ")", "`", "'", "\"", "\\", "<<", "<<-", "EOF\n", "\n", "${", "}", "$((",
                                "((", "[[", "<(", ">(", "|", "&&", ";", "&", ">", ">>", "2>&1", "<", "{ ", " }",
                                "#", "$'\\x", "rm -rf ~", "bash -c ", "eval ", "xargs ", "find . -exec ", " {} +"};
  // A fixed seed makes a failure repeatable: the standard defines the sequence of mt19937, and
  // each draw below is taken in a settled order.
  std::mt19937 random(20240557);
  std::vector<std::string> seeds;
  for (const auto& row : table()) seeds.emplace_back(row.text);
  constexpr int kInputs = 30000;
  for (int n = 0; n < kInputs; ++n) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which lets an insertion append. Earlier edits can leave
      // the text empty, and then it is 0.
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 5) {
        case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
        case 1:
          // With 5 characters and position 5 the erase starts at 4, so it still removes something.
          // The check for empty text comes first because size() - 1 would wrap around. A count
          // that runs past the end is cut by erase itself.
          if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + random() % 3);
          break;
        // Any byte value can come up, NUL and broken UTF-8 included, so the reader has to go by
        // the length and not by a terminator.
        case 2: text.insert(at, 1, static_cast<char>(random() % 256)); break;
        case 3: text.insert(at, seeds[random() % seeds.size()]); break;
        // The position is at most the size, so this only shortens. It leaves quotes, substitutions
        // and here-documents open at arbitrary places.
        case 4: text.resize(at); break;
      }
    }
    check_reading(text, scene);
    // A fatal assertion only leaves check_reading, not this test, so without the check the loop
    // would go on through the remaining inputs after the first bad one.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
