/*
 * Reads a shell line into simple commands in one left-to-right pass, expanding and running
 * nothing. The Parser collects words and redirections in cur_, and end_command moves the finished
 * command to the output. Text inside a substitution goes to a further Parser one level deeper,
 * whose commands are appended with their indices shifted. Inner commands are thus appended before
 * the command that holds them, so parse_shell_line finally sorts by position and renumbers the
 * links between them. Unclosed quotes and constructs that are not modelled fail the whole line,
 * while nesting past the limit just sets too_deep.
 */
#include "agent/cmdsafety/shell_parse.hpp"

#include <algorithm>

namespace trovik::agent {
namespace {

// Bounds the recursion of nested_at and scan_expansions. Text below this depth is left unread and
// flagged through too_deep, so callers must look at that flag to know the list is incomplete.
constexpr int kMaxSubstitutionDepth = 8;

bool blank(char c) { return c == ' ' || c == '\t'; }
// These characters end a word unless they are quoted or escaped; read_word stops at them and run
// decides what they mean.
bool meta(char c) { return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos; }
bool name_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The -1 is what ends the digit loop in decode_c_escapes.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Code point 0xE9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits
// 0x29 give 0xA9. Values from 0x110000 up lie beyond Unicode and append nothing.
void append_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Where the quote, escape or backquoted part that begins at `i` ends (its
// last character); `i` itself for any other character; npos when unclosed.
std::size_t quoted_end(std::string_view s, std::size_t i) {
  // Needs i < s.size().
  const char c = s[i];
  // A backslash as the last character has nothing to escape and ends at itself.
  if (c == '\\') return i + 1 < s.size() ? i + 1 : i;
  if (c == '\'') return s.find('\'', i + 1);
  if (c != '"' && c != '`') return i;
  // Skipping the character after a backslash keeps an escaped quote from closing the part. The
  // skip may carry i past the end, which the test below turns into npos.
  for (++i; i < s.size() && s[i] != c; ++i)
    if (s[i] == '\\') ++i;
  return i < s.size() ? i : std::string_view::npos;
}

// Where the ")" that closes the "(" just before `from` stands; npos when none.
std::size_t closing_paren(std::string_view s, std::size_t from) {
  // Counts nesting from the bracket already open. In "$(a (b) c)" with from 2, the count is 2 at
  // index 4, 1 at index 6 and 0 at index 9, so 9 is returned. Quoted and escaped characters are
  // jumped over so that a bracket in them does not count.
  int open = 1;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' || c == '\'' || c == '"') {
      i = quoted_end(s, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '(') {
      ++open;
    } else if (c == ')' && --open == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Where the "}" that closes the "${" just before `from` stands; npos when none.
std::size_t closing_brace(std::string_view s, std::size_t from) {
  // A $(...) inside is skipped as a whole, so a brace in its command does not close the outer one.
  // In "${a:-$(echo })}" the scan jumps from 5 to 13 and finds the closing brace at 14.
  int open = 1;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' || c == '\'' || c == '"' || c == '`') {
      i = quoted_end(s, i);
      if (i == std::string_view::npos) return i;
    } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '(') {
      i = closing_paren(s, i + 2);
      if (i == std::string_view::npos) return i;
    } else if (c == '{') {
      ++open;
    } else if (c == '}' && --open == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Where the "`" that closes the one at `from` stands, and the text between
// with the backslashes the shell takes out; npos when none.
std::size_t closing_backquote(std::string_view s, std::size_t from, std::string& inner) {
  // Text is appended to `inner` without clearing it, so callers pass an empty string. A backslash
  // is dropped only before a backquote, a backslash or a dollar sign; before other characters it
  // stays for the inner parse. On npos `inner` already holds part of the text.
  std::size_t k = from + 1;
  for (; k < s.size() && s[k] != '`'; ++k) {
    if (s[k] == '\\' && k + 1 < s.size() && std::string_view("`\\$").find(s[k + 1]) != std::string_view::npos) ++k;
    inner.push_back(s[k]);
  }
  return k < s.size() ? k : std::string_view::npos;
}

// Keywords that run the command after them, and the constructs read as a
// whole that this reader does not model.
bool keyword(std::string_view w) {
  // These words stay in the command; end_command steps over them just to see which word follows.
  static constexpr std::string_view kKeywords[] = {"if", "then", "else", "elif", "while", "until", "do", "!", "time", "{", "}"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), w) != std::end(kKeywords);
}
// These follow a grammar of their own: inside [[ ]] a "<" compares and does not redirect. Reading
// them as plain commands would give wrong words, so end_command fails the line.
bool unmodelled(std::string_view w) { return w == "[[" || w == "coproc" || w == "select" || w == "function"; }

// Where a text read by a parser lies in the line: exactly from `offset`
// on, or, for text changed on the way (a backquoted command), anywhere in
// [start, end) of the line.
struct Span {
  // With exact false, offset has no meaning and start and end bound the region.
  std::size_t offset = 0;
  bool exact = true;
  std::size_t start = 0, end = 0;
};

// Serves one text and one run. It keeps a view, so the text must outlive the parser, and failed_
// stays set once a step has failed.
class Parser {
 public:
  Parser(std::string_view text, int depth, Span where) : s_(text), depth_(depth), where_(where) {}

  // Appends commands to `out` as they end. On false `out` may hold part of the line and must be
  // thrown away.
  bool run(ParsedLine& out) {
    out_ = &out;
    begin_command();
    while (i_ < s_.size() && !failed_) {
      char c = s_[i_];
      // A "#" seen by this loop stands at the start of a word and so opens a comment; one inside a
      // word, as in "a#b", is consumed by read_word.
      if (blank(c)) {
        ++i_;
      } else if (c == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
        i_ += 2;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '\n') {
        // The command must end before the bodies are read: end_command gives each here-document
        // its command index and moves it to pending_, and the step over the newline puts i_ at the
        // first body line.
        end_command(-1);
        ++i_;
        if (!read_heredoc_bodies()) return false;
      } else if (c == ';' || c == '&' || c == '|') {
        // "&>" must be recognised before "&" is taken as the end of a background command.
        if (c == '&' && next_is('>')) {
          if (!redirection(1)) return false;
          continue;
        }
        int pipe_source = -1;
        // The index the current command is about to get, so it must be taken before end_command
        // pushes it. Substituted commands are in the output by now and counted: in "curl $(x) |
        // sh", x is 0, curl becomes 1 and sh gets piped_from 1. "||" is not a pipe, while "|&" is.
        if (c == '|' && !next_is('|') && !cur_.words.empty()) pipe_source = static_cast<int>(out_->commands.size());
        // Takes "&&", "||", ";;" and "|&" as one separator, so the second character does not end
        // another command.
        bool doubled = next_is(c) || (c == '|' && next_is('&'));
        i_ += doubled ? 2 : 1;
        end_command(pipe_source);
      } else if (c == '(') {
        // (( )) is arithmetic (or a for loop's head), not two subshells.
        if (next_is('(')) return false;
        end_command(-1);
        // end_command has already begun the next command with the old depth, so the new depth is
        // written into it again here. The closing bracket below does the same.
        cur_.subshell = ++subshell_;
        ++i_;
      } else if (c == ')') {
        end_command(-1);
        // A closing bracket with no open one leaves the depth at 0 and not below.
        if (subshell_ > 0) --subshell_;
        cur_.subshell = subshell_;
        ++i_;
      } else if ((c == '<' || c == '>') && next_is('(')) {
        // "<(" and ">(" open a word, so they are tested before the plain redirections.
        if (!word()) return false;
      } else if (c == '<' || c == '>') {
        if (!redirection(c == '<' ? 0 : 1)) return false;
      } else {
        if (!word()) return false;
      }
    }
    end_command(-1);
    // A here-document still pending here had no line after its operator, so its body is missing
    // and the line fails.
    return !failed_ && pending_.empty();
  }

  // The last command this parser ended itself, in its output's order; -1 when none.
  int last_own() const { return last_own_; }

 private:
  // `command` is a placeholder until end_command knows the index. The delimiter is held without
  // its quotes, so `quoted` keeps the fact that they were there, which turns expansion off in the
  // body.
  struct PendingHeredoc {
    std::size_t command;
    std::string delimiter;
    bool quoted;
    bool strip_tabs;
  };

  bool next_is(char c) const { return i_ + 1 < s_.size() && s_[i_ + 1] == c; }

  // Where position `i` of this parser's text lies in the line.
  std::size_t at(std::size_t i) const { return where_.exact ? where_.offset + i : where_.start; }
  // For a text that is not exact, at gives the region's start and until its end, so a command read
  // from it spans the whole region.
  std::size_t until(std::size_t i) const { return where_.exact ? where_.offset + i : where_.end; }
  Span inside(std::size_t from, std::size_t to) const {
    if (where_.exact) return {where_.offset + from, true, where_.offset + from, where_.offset + to};
    return {where_.start, false, where_.start, where_.end};
  }

  void begin_command() {
    cur_ = SimpleCommand{};
    cur_.subshell = subshell_;
    // The position is provisional until took records the first token.
    cur_.start = cur_.end = at(i_);
    cur_.piped_from = pipe_source_;
    // Marks the commands inside a ">(...)", whose input is what the outer command writes there.
    cur_.reads_substitution = depth_ > 0 && reads_substitution_;
    started_ = false;
  }

  // A token of the command begins at `from` and ends at the reading position.
  void took(std::size_t from) {
    // The start is fixed by the first token and the end moves on with each further one, so
    // separators and blanks around the command stay outside its range.
    if (!started_) cur_.start = at(from);
    started_ = true;
    cur_.end = until(i_);
  }

  void end_command(int pipe_source) {
    // A here-document or here-string alone is a command too: its body is read as its input.
    if (!cur_.words.empty() || !cur_.redirections.empty() || cur_.input || !heredocs_here_.empty()) {
      // In "if [[ a" the "if" is stepped over and "[[" at k = 1 fails the line. Words with
      // expansions are not compared, since their text is not what the shell will see.
      std::size_t k = 0;
      while (k < cur_.words.size() && cur_.literal[k] && keyword(cur_.words[k])) ++k;
      if (k < cur_.words.size() && cur_.literal[k] && unmodelled(cur_.words[k])) failed_ = true;
      for (auto& h : heredocs_here_) h.command = out_->commands.size();
      // Substitutions in a here-document body are appended after this command, so the last entry
      // of the output need not be this parser's own.
      last_own_ = static_cast<int>(out_->commands.size());
      out_->commands.push_back(std::move(cur_));
    }
    // Operators are queued in the order written, since their bodies follow in that order.
    pending_.insert(pending_.end(), heredocs_here_.begin(), heredocs_here_.end());
    heredocs_here_.clear();
    // Must be set before begin_command, which copies it into the new command.
    pipe_source_ = pipe_source;
    begin_command();
  }

  // Here-document bodies start on the line after their operator.
  bool read_heredoc_bodies() {
    // For "cat <<A <<B" the body of A comes first and i_ then stands at that of B.
    for (auto& h : pending_) {
      std::string body;
      const std::size_t body_at = i_;
      bool closed = false;
      while (i_ < s_.size()) {
        std::size_t nl = s_.find('\n', i_);
        std::string_view line = s_.substr(i_, nl == std::string_view::npos ? std::string_view::npos : nl - i_);
        // The last line may lack a newline and can still be the closing delimiter.
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
        std::string_view bare = line;
        // For "<<-" leading tabs go from the delimiter line as well as from the body, so the
        // comparison uses the stripped line.
        if (h.strip_tabs)
          while (!bare.empty() && bare.front() == '\t') bare.remove_prefix(1);
        if (bare == h.delimiter) {
          closed = true;
          break;
        }
        body.append(bare);
        body.push_back('\n');
      }
      if (!closed) return false;
      bool expands = !h.quoted && (body.find('$') != std::string::npos || body.find('`') != std::string::npos);
      out_->commands[h.command].input_literal = !expands;
      // When a command has several here-documents, a later body replaces an earlier one.
      out_->commands[h.command].input = body;
      // Tabs taken out of a <<- body leave it no longer where it was.
      Span where = h.strip_tabs ? Span{0, false, at(body_at), until(i_)} : inside(body_at, body_at + body.size());
      // The newline added per line makes the body equal to its source stretch when no tabs were
      // removed, so exact positions hold.
      if (expands) scan_expansions(body, where, depth_);
      if (failed_) return false;
    }
    pending_.clear();
    return true;
  }

  // Commands substituted into text the shell expands without splitting it
  // into words: an unquoted here-document body, the inside of ${...} and of
  // $((...)).
  void scan_expansions(std::string_view text, Span where, int depth) {
    // `depth` is passed in and not taken from depth_, because this function calls itself one level
    // deeper without a new Parser.
    if (depth > kMaxSubstitutionDepth) {
      out_->too_deep = true;
      return;
    }
    auto part = [&](std::size_t from, std::size_t to) {
      if (where.exact) return Span{where.offset + from, true, where.offset + from, where.offset + to};
      return where;
    };
    for (std::size_t k = 0; k < text.size() && !failed_; ++k) {
      char c = text[k];
      if (c == '\\') {
        // The escaped character is skipped, so "\$(x)" starts no substitution.
        ++k;
      } else if (c == '`') {
        std::string inner;
        std::size_t close = closing_backquote(text, k, inner);
        if (close == std::string_view::npos) return void(failed_ = true);
        Span span = part(k, close + 1);
        // Removing backslashes shifts the inner text, so its commands get the whole backquoted
        // region as their place.
        nested_at(inner, false, {span.start, false, span.start, span.end}, depth);
        k = close;
      } else if (c == '$' && k + 1 < text.size() && (text[k + 1] == '(' || text[k + 1] == '{')) {
        bool paren = text[k + 1] == '(';
        std::size_t close = paren ? closing_paren(text, k + 2) : closing_brace(text, k + 2);
        if (close == std::string_view::npos) return void(failed_ = true);
        std::string_view inner = text.substr(k + 2, close - k - 2);
        // "$((" is read as arithmetic, which holds no commands itself but may hold substitutions:
        // for "$((1+$(x)))" the inner text is "(1+$(x))", and scanning it finds x. "${...}" is
        // treated the same way.
        if (paren && (inner.empty() || inner[0] != '('))
          nested_at(inner, false, part(k + 2, close), depth);
        else
          scan_expansions(inner, part(k + 2, close), depth + 1);
        k = close;
      }
    }
  }

  // Reads `inner` as commands of their own; the command whose output the
  // substitution gives, in this parse's order, or -1.
  int nested_at(std::string_view inner, bool reads, Span where, int depth) {
    if (depth + 1 > kMaxSubstitutionDepth) {
      out_->too_deep = true;
      return -1;
    }
    // Parsed into a line of its own, so its indices count from 0. With two commands already in the
    // output, base is 2, and an inner piped_from of 0 becomes 2 while -1 stays -1.
    ParsedLine sub;
    Parser p(inner, depth + 1, where);
    // Must be set before run, whose first step copies it into the first command.
    p.reads_substitution_ = reads;
    // An inner text the shell could not read either fails the whole line.
    if (!p.run(sub)) {
      failed_ = true;
      return -1;
    }
    out_->too_deep = out_->too_deep || sub.too_deep;
    const int base = static_cast<int>(out_->commands.size());
    auto shift = [base](int& index) {
      if (index >= 0) index += base;
    };
    for (auto& c : sub.commands) {
      shift(c.piped_from);
      for (auto& s : c.sources) shift(s);
      for (auto& r : c.redirections) shift(r.source);
      out_->commands.push_back(std::move(c));
    }
    return p.last_own() < 0 ? -1 : base + p.last_own();
  }
  int nested(std::string_view inner, bool reads, std::size_t from, std::size_t to) {
    return nested_at(inner, reads, inside(from, to), depth_);
  }

  // One word at the reading position, its expansions kept as text; a
  // process substitution gives the command whose output it is.
  bool read_word(std::string& text, bool& literal, int& source) {
    // A process substitution is recognised only as the first thing in a word; after other
    // characters the "<" or ">" ends the word.
    bool any = false;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if ((c == '<' || c == '>') && next_is('(') && !any) {
        std::size_t close = closing_paren(s_, i_ + 2);
        if (close == std::string_view::npos) return false;
        std::string_view inner = s_.substr(i_ + 2, close - i_ - 2);
        // The command in ">(...)" reads what is written to it, so `reads` is true for that form
        // alone.
        source = nested(inner, c == '>', i_ + 2, close);
        text += std::string(1, c) + "(" + std::string(inner) + ")";
        literal = false;
        i_ = close + 1;
        return !failed_;
      }
      if (meta(c)) break;
      any = true;
      if (c == '\\') {
        // A backslash before a newline joins the lines, so both vanish. At the end of the text the
        // step of two overshoots, and i_ is clamped after the loop.
        if (i_ + 1 < s_.size() && s_[i_ + 1] != '\n') text.push_back(s_[i_ + 1]);
        i_ += 2;
      } else if (c == '\'') {
        std::size_t close = s_.find('\'', i_ + 1);
        if (close == std::string_view::npos) return false;
        text.append(s_.substr(i_ + 1, close - i_ - 1));
        i_ = close + 1;
      } else if (c == '"') {
        ++i_;
        if (!double_quoted(text, literal)) return false;
      } else if (c == '$') {
        if (!dollar(text, literal, false)) return false;
      } else if (c == '`') {
        if (!backquoted(text, literal)) return false;
      } else {
        text.push_back(c);
        ++i_;
      }
    }
    if (i_ > s_.size()) i_ = s_.size();
    return !failed_;
  }

  // Starts just behind the opening quote and leaves i_ just behind the closing one; reaching the
  // end first is a failure.
  bool double_quoted(std::string& text, bool& literal) {
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_];
      // Inside double quotes a backslash escapes only these characters. Before others, as in "\d",
      // it stays in the text.
      if (c == '\\' && i_ + 1 < s_.size() && std::string_view("\"\\$`\n").find(s_[i_ + 1]) != std::string_view::npos) {
        if (s_[i_ + 1] != '\n') text.push_back(s_[i_ + 1]);
        i_ += 2;
      } else if (c == '$') {
        if (!dollar(text, literal, true)) return false;
      } else if (c == '`') {
        if (!backquoted(text, literal)) return false;
      } else {
        text.push_back(c);
        ++i_;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }

  bool dollar(std::string& text, bool& literal, bool in_quotes) {
    std::string_view rest = s_.substr(i_ + 1);
    // The quote forms count only outside double quotes, where $' and $" are otherwise plain
    // characters.
    if (!in_quotes && !rest.empty() && rest[0] == '\'') {
      std::size_t k = i_ + 2;
      std::string raw;
      for (; k < s_.size() && s_[k] != '\''; ++k) {
        // Copies an escape as a pair so that \' does not end the string. The decoded text is fully
        // known, so `literal` is left as it was.
        if (s_[k] == '\\' && k + 1 < s_.size()) raw.push_back(s_[k++]);
        raw.push_back(s_[k]);
      }
      if (k >= s_.size()) return false;
      text += decode_c_escapes(raw);
      i_ = k + 1;
      return true;
    }
    if (!in_quotes && !rest.empty() && rest[0] == '"') {
      i_ += 2;
      return double_quoted(text, literal);
    }
    if (!rest.empty() && (rest[0] == '(' || rest[0] == '{')) {
      bool paren = rest[0] == '(';
      std::size_t close = paren ? closing_paren(s_, i_ + 2) : closing_brace(s_, i_ + 2);
      if (close == std::string_view::npos) return false;
      std::string_view inner = s_.substr(i_ + 2, close - i_ - 2);
      // The results of both calls are not looked at here; a failure inside shows in failed_, which
      // the return below reports.
      if (paren && (inner.empty() || inner[0] != '('))
        nested(inner, false, i_ + 2, close);
      else
        scan_expansions(inner, inside(i_ + 2, close), depth_ + 1);
      // The expansion stays in the text as written, and `literal` tells readers that its value is
      // not known.
      text.append(s_.substr(i_, close + 1 - i_));
      literal = false;
      i_ = close + 1;
      return !failed_;
    }
    std::size_t k = i_ + 1;
    // These parameters are one character long: "$10" gives "$1" here, and the "0" is added as
    // ordinary text.
    if (k < s_.size() && std::string_view("@*#?$!-0123456789").find(s_[k]) != std::string_view::npos) {
      ++k;
    } else {
      while (k < s_.size() && name_char(s_[k])) ++k;
    }
    // Nothing that can be expanded follows, so the dollar sign is an ordinary character and the
    // word remains literal.
    if (k == i_ + 1) {
      text.push_back('$');
      ++i_;
      return true;
    }
    text.append(s_.substr(i_, k - i_));
    literal = false;
    i_ = k;
    return true;
  }

  bool backquoted(std::string& text, bool& literal) {
    std::string inner;
    std::size_t k = closing_backquote(s_, i_, inner);
    if (k == std::string_view::npos) return false;
    // The inner text lost its escapes: its commands lie somewhere in the backquotes.
    nested_at(inner, false, {0, false, at(i_), until(k + 1)}, depth_);
    text += "`" + inner + "`";
    literal = false;
    i_ = k + 1;
    return !failed_;
  }

  // Digits count as a descriptor only when the word is as long as its source, meaning no quotes or
  // escapes were removed. For "2>f" both lengths are 1 and descriptor 2 is redirected; a quoted
  // "2" spans three characters and stays a word. Only four digits are converted, so std::stoi
  // cannot overflow.
  bool word() {
    std::size_t from = i_;
    std::string text;
    bool literal = true;
    int source = -1;
    if (!read_word(text, literal, source)) return false;
    // Digits right before < or > name the descriptor redirected.
    if (i_ < s_.size() && (s_[i_] == '<' || s_[i_] == '>') && !next_is('(') && !text.empty() && literal &&
        text.size() == i_ - from && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return redirection(std::stoi(text.substr(0, 4)), from);
    // A quoted empty word has moved i_ and is kept as a real argument. Without the step forward,
    // run would meet the same character again without end.
    if (text.empty() && i_ == from) {
      ++i_;  // a character no rule reads: step over it
      return true;
    }
    took(from);
    // The word rules see a process substitution as its "<" or ">" with the commands after it.
    bool substitution = !literal && text.size() > 2 && (text[0] == '<' || text[0] == '>') && text[1] == '(' &&
                        (s_[from] == '<' || s_[from] == '>');
    // plain must copy the text before the next line moves it away. words, literal and sources grow
    // together and share their index, while plain also takes redirection tokens and so can be
    // longer.
    cur_.plain.push_back(substitution ? text.substr(0, 1) : text);
    cur_.words.push_back(std::move(text));
    cur_.literal.push_back(literal);
    cur_.sources.push_back(source);
    return true;
  }

  bool redirection(int fd) { return redirection(fd, i_); }
  // `from` is where the token begins, which is before the operator when descriptor digits precede
  // it.
  bool redirection(int fd, std::size_t from) {
    std::string op;
    if (s_[i_] == '&') op = "&", ++i_;
    while (i_ < s_.size() && op.size() < 3 && (s_[i_] == '<' || s_[i_] == '>')) op.push_back(s_[i_++]);
    if (op == "<<<") {
    } else if (op.size() == 3) {
      op.pop_back();
      --i_;
    }
    // Completes ">|", ">&", "<&" and "<<-"; the dash belongs to the operator only after "<<".
    if (i_ < s_.size() && (s_[i_] == '|' || s_[i_] == '&' || (s_[i_] == '-' && op == "<<"))) op.push_back(s_[i_++]);
    while (i_ < s_.size() && blank(s_[i_])) ++i_;
    std::size_t target_at = i_;
    std::string target;
    bool literal = true;
    int source = -1;
    if (!read_word(target, literal, source)) return false;
    // A missing target fails the line, while an empty quoted one has moved i_ and is accepted.
    if (target.empty() && i_ == target_at) return false;
    took(from);
    // The descriptor is written out only when it is not the operator's default: 0 for input, 1 for
    // output. Descriptor 2 with ">" gives "2>", descriptor 1 gives ">".
    std::string token = (fd != (op[0] == '<' ? 0 : 1) && op[0] != '&' ? std::to_string(fd) : "") + op;
    if (op == "<<" || op == "<<-") {
      // The target has already lost its quotes, so the raw source shows whether the delimiter was
      // quoted.
      std::string_view raw = s_.substr(target_at, i_ - target_at);
      bool quoted = raw.find_first_of("'\"\\") != std::string_view::npos;
      heredocs_here_.push_back({0, target, quoted, op == "<<-"});
      cur_.plain.push_back(token);
      cur_.plain.push_back(target);
      return true;
    }
    if (op == "<<<") {
      // The shell adds a newline to a here-string, so the recorded input has it too.
      cur_.input = target + "\n";
      cur_.input_literal = literal;
    } else {
      // A number or "-" duplicates or closes a descriptor and becomes part of the token, so "2>&1"
      // is one plain word. Any other target is a file receiving both output streams, recorded as
      // "&>" like its other spelling.
      if (op == ">&" && (target == "-" || std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        token += target;
      } else if (op == ">&") {
        op = "&>";
      }
      cur_.redirections.push_back({fd, op, target, literal, source});
    }
    // Forms with "&" go into plain as a single word, such as "2>&1" or ">&out"; the rest become an
    // operator and a separate target.
    if (token.back() == '&' || (op == ">&" && !target.empty())) {
      cur_.plain.push_back(token + (token.back() == '&' ? target : ""));
    } else {
      cur_.plain.push_back(token);
      cur_.plain.push_back(target);
    }
    return true;
  }

  std::string_view s_;
  int depth_;
  Span where_;
  std::size_t i_ = 0;
  ParsedLine* out_ = nullptr;
  SimpleCommand cur_;
  bool started_ = false;
  // An index into the output, where nested commands are mixed in.
  int last_own_ = -1;
  int subshell_ = 0;
  // Carries the left side of a pipe from end_command to the command begun next.
  int pipe_source_ = -1;
  bool reads_substitution_ = false;
  // Lets helpers without a result report a failure to the loops above them.
  bool failed_ = false;
  // Operators of the command being read; end_command moves them to pending_, which waits for the
  // next newline.
  std::vector<PendingHeredoc> heredocs_here_;
  std::vector<PendingHeredoc> pending_;
};

}  // namespace

std::string decode_c_escapes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end escapes nothing and is kept.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'e': case 'E': out.push_back('\x1b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case 'c':
        // Keeps the low five bits: 'A' is 0x41 and becomes 1.
        if (i + 1 < s.size()) out.push_back(static_cast<char>(s[++i] & 0x1f));
        break;
      case 'x': case 'u': case 'U': {
        // The most hex digits each form may take; further digits are ordinary text.
        std::size_t max = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        unsigned long v = 0;
        std::size_t n = 0;
        while (n < max && i + 1 < s.size() && hex_value(s[i + 1]) >= 0) v = v * 16 + static_cast<unsigned long>(hex_value(s[++i])), ++n;
        // With no digit after it the escape is left as written.
        if (n == 0) {
          out.push_back('\\');
          out.push_back(c);
        } else if (c == 'x') {
          out.push_back(static_cast<char>(v));
        } else {
          append_utf8(out, v);
        }
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          // Up to three octal digits: "\101" is 1, then 8, then 65, the letter A. Values over 255
          // keep their low byte.
          unsigned v = static_cast<unsigned>(c - '0');
          for (int n = 0; n < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n)
            v = v * 8 + static_cast<unsigned>(s[++i] - '0');
          out.push_back(static_cast<char>(v));
        } else {
          // The backslash goes before a backslash, a quote or a question mark; an unknown escape
          // such as "\q" keeps both characters.
          if (c != '\\' && c != '\'' && c != '"' && c != '?') out.push_back('\\');
          out.push_back(c);
        }
    }
  }
  return out;
}

std::optional<ParsedLine> parse_shell_line(std::string_view text) {
  ParsedLine out;
  Parser p(text, 0, Span{0, true, 0, text.size()});
  if (!p.run(out)) return std::nullopt;
  // Into the order of the text; the indices that name commands follow them.
  std::vector<std::size_t> order(out.commands.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Commands from one backquoted text share a start, so the sort must be stable to keep them in
  // the order read.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return out.commands[a].start < out.commands[b].start; });
  std::vector<int> place(order.size());
  // The inverse of order, from old index to new. For "a $(b) | c" the commands arrive as b, a, c;
  // order and place are both 1, 0, 2, so the piped_from of c changes from 1 to 0.
  for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = static_cast<int>(k);
  auto moved = [&](int index) {
    // -1, meaning no command, passes through unchanged.
    return index >= 0 && static_cast<std::size_t>(index) < place.size() ? place[static_cast<std::size_t>(index)] : -1;
  };
  ParsedLine sorted;
  sorted.too_deep = out.too_deep;
  for (std::size_t k : order) {
    // Each index occurs once in order, so no command is moved from twice.
    SimpleCommand c = std::move(out.commands[k]);
    c.piped_from = moved(c.piped_from);
    for (auto& s : c.sources) s = moved(s);
    for (auto& r : c.redirections) r.source = moved(r.source);
    sorted.commands.push_back(std::move(c));
  }
  return sorted;
}

std::string_view command_text(std::string_view line, const SimpleCommand& command) {
  // Start is bounded first because std::clamp needs its lower limit no greater than the upper.
  // Positions beyond the line give a shorter or empty view, which stays tied to the caller's text.
  std::size_t start = std::min(command.start, line.size());
  std::size_t end = std::clamp(command.end, start, line.size());
  return line.substr(start, end - start);
}

}  // namespace trovik::agent
