#include "agent/cmdsafety/shell_parse.hpp"

#include <algorithm>

namespace trovik::agent {
namespace {

constexpr int kMaxSubstitutionDepth = 8;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool meta(char c) { return std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos; }
bool name_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// Where the ")" that closes the "(" just before `from` stands; npos when none.
std::size_t closing_paren(std::string_view s, std::size_t from) {
  int open = 1;
  for (std::size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '\'') {
      i = s.find('\'', i + 1);
      if (i == std::string_view::npos) return i;
    } else if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return std::string_view::npos;
    } else if (c == '(') {
      ++open;
    } else if (c == ')' && --open == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

class Parser {
 public:
  Parser(std::string_view text, int depth, std::size_t offset) : s_(text), depth_(depth), offset_(offset) {}

  bool run(ParsedLine& out) {
    out_ = &out;
    begin_command();
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (blank(c)) {
        ++i_;
      } else if (c == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
        i_ += 2;
      } else if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '\n') {
        end_command(-1);
        ++i_;
        if (!read_heredoc_bodies()) return false;
      } else if (c == ';' || c == '&' || c == '|') {
        if (c == '&' && next_is('>')) {
          if (!redirection(1)) return false;
          continue;
        }
        int pipe_source = -1;
        if (c == '|' && !next_is('|') && !cur_.words.empty()) pipe_source = static_cast<int>(finished_index());
        bool doubled = next_is(c) || (c == '|' && next_is('&'));
        i_ += doubled ? 2 : 1;
        end_command(pipe_source);
      } else if (c == '(') {
        end_command(-1);
        cur_.subshell = ++subshell_;
        ++i_;
      } else if (c == ')') {
        end_command(-1);
        if (subshell_ > 0) --subshell_;
        cur_.subshell = subshell_;
        ++i_;
      } else if ((c == '<' || c == '>') && next_is('(')) {
        if (!word()) return false;
      } else if (c == '<' || c == '>') {
        if (!redirection(c == '<' ? 0 : 1)) return false;
      } else {
        if (!word()) return false;
      }
    }
    end_command(-1);
    return pending_.empty();
  }

 private:
  struct PendingHeredoc {
    std::size_t command;
    std::string delimiter;
    bool quoted;
    bool strip_tabs;
  };

  bool next_is(char c) const { return i_ + 1 < s_.size() && s_[i_ + 1] == c; }

  void begin_command() {
    cur_ = SimpleCommand{};
    cur_.subshell = subshell_;
    cur_.start = offset_ + i_;
    cur_.piped_from = pipe_source_;
    cur_.reads_substitution = depth_ > 0 && reads_substitution_;
  }

  // The index the command being built will get once it ends.
  std::size_t finished_index() const { return out_->commands.size(); }

  void end_command(int pipe_source) {
    if (!cur_.words.empty() || !cur_.redirections.empty()) {
      for (auto& h : heredocs_here_) h.command = out_->commands.size();
      out_->commands.push_back(std::move(cur_));
    }
    pending_.insert(pending_.end(), heredocs_here_.begin(), heredocs_here_.end());
    heredocs_here_.clear();
    pipe_source_ = pipe_source;
    begin_command();
  }

  // Here-document bodies start on the line after their operator.
  bool read_heredoc_bodies() {
    for (auto& h : pending_) {
      std::string body;
      bool closed = false;
      while (i_ < s_.size()) {
        std::size_t nl = s_.find('\n', i_);
        std::string_view line = s_.substr(i_, nl == std::string_view::npos ? std::string_view::npos : nl - i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl + 1;
        std::string_view bare = line;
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
      out_->commands[h.command].input = body;
      if (expands) scan_substitutions(body);
    }
    pending_.clear();
    return true;
  }

  // Commands substituted into an unquoted here-document body run too.
  void scan_substitutions(std::string_view body) {
    for (std::size_t k = 0; k + 1 < body.size(); ++k)
      if (body[k] == '$' && body[k + 1] == '(') {
        std::size_t close = closing_paren(body, k + 2);
        if (close == std::string_view::npos) return;
        nested(body.substr(k + 2, close - k - 2), false);
        k = close;
      }
  }

  void nested(std::string_view inner, bool reads) {
    if (depth_ + 1 > kMaxSubstitutionDepth) {
      out_->too_deep = true;
      return;
    }
    ParsedLine sub;
    Parser p(inner, depth_ + 1, offset_ + i_);
    p.reads_substitution_ = reads;
    if (!p.run(sub)) {
      // An inner text the shell could not read either fails the whole line.
      failed_ = true;
      return;
    }
    out_->too_deep = out_->too_deep || sub.too_deep;
    const int base = static_cast<int>(out_->commands.size());
    for (auto& c : sub.commands) {
      if (c.piped_from >= 0) c.piped_from += base;
      out_->commands.push_back(std::move(c));
    }
  }

  // One word at the reading position, its expansions kept as text.
  bool read_word(std::string& text, bool& literal) {
    bool any = false;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if ((c == '<' || c == '>') && next_is('(') && !any) {
        std::size_t close = closing_paren(s_, i_ + 2);
        if (close == std::string_view::npos) return false;
        std::string_view inner = s_.substr(i_ + 2, close - i_ - 2);
        nested(inner, c == '>');
        text += std::string(1, c) + "(" + std::string(inner) + ")";
        literal = false;
        i_ = close + 1;
        return !failed_;
      }
      if (meta(c)) break;
      any = true;
      if (c == '\\') {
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

  bool double_quoted(std::string& text, bool& literal) {
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_];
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
    if (!in_quotes && !rest.empty() && rest[0] == '\'') {
      std::size_t k = i_ + 2;
      std::string raw;
      for (; k < s_.size() && s_[k] != '\''; ++k) {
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
    if (!rest.empty() && rest[0] == '(') {
      std::size_t close = closing_paren(s_, i_ + 2);
      if (close == std::string_view::npos) return false;
      std::string_view inner = s_.substr(i_ + 2, close - i_ - 2);
      if (inner.empty() || inner[0] != '(') nested(inner, false);
      text += "$(" + std::string(inner) + ")";
      literal = false;
      i_ = close + 1;
      return !failed_;
    }
    if (!rest.empty() && rest[0] == '{') {
      std::size_t close = s_.find('}', i_ + 2);
      if (close == std::string_view::npos) return false;
      text.append(s_.substr(i_, close + 1 - i_));
      literal = false;
      i_ = close + 1;
      return true;
    }
    std::size_t k = i_ + 1;
    if (k < s_.size() && std::string_view("@*#?$!-0123456789").find(s_[k]) != std::string_view::npos) {
      ++k;
    } else {
      while (k < s_.size() && name_char(s_[k])) ++k;
    }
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
    std::size_t k = i_ + 1;
    for (; k < s_.size() && s_[k] != '`'; ++k) {
      if (s_[k] == '\\' && k + 1 < s_.size() && std::string_view("`\\$").find(s_[k + 1]) != std::string_view::npos) ++k;
      inner.push_back(s_[k]);
    }
    if (k >= s_.size()) return false;
    nested(inner, false);
    text += "`" + inner + "`";
    literal = false;
    i_ = k + 1;
    return !failed_;
  }

  bool word() {
    std::size_t at = i_;
    std::string text;
    bool literal = true;
    if (!read_word(text, literal)) return false;
    // Digits right before < or > name the descriptor redirected.
    if (i_ < s_.size() && (s_[i_] == '<' || s_[i_] == '>') && !next_is('(') && !text.empty() && literal &&
        text.size() == i_ - at && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return redirection(std::stoi(text.substr(0, 4)));
    if (text.empty() && i_ == at) {
      ++i_;  // a character no rule reads: step over it
      return true;
    }
    if (cur_.words.empty()) cur_.start = offset_ + at;
    // Earlier rules see a process substitution as its "<" or ">" with the commands after it.
    bool substitution = !literal && text.size() > 2 && (text[0] == '<' || text[0] == '>') && text[1] == '(' &&
                        (s_[at] == '<' || s_[at] == '>');
    cur_.plain.push_back(substitution ? text.substr(0, 1) : text);
    cur_.words.push_back(std::move(text));
    cur_.literal.push_back(literal);
    return true;
  }

  bool redirection(int fd) {
    std::string op;
    if (s_[i_] == '&') op = "&", ++i_;
    while (i_ < s_.size() && op.size() < 3 && (s_[i_] == '<' || s_[i_] == '>')) op.push_back(s_[i_++]);
    if (op == "<<<") {
    } else if (op.size() == 3) {
      op.pop_back();
      --i_;
    }
    if (i_ < s_.size() && (s_[i_] == '|' || s_[i_] == '&' || (s_[i_] == '-' && op == "<<"))) op.push_back(s_[i_++]);
    while (i_ < s_.size() && blank(s_[i_])) ++i_;
    std::size_t target_at = i_;
    std::string target;
    bool literal = true;
    if (!read_word(target, literal)) return false;
    if (target.empty() && i_ == target_at) return false;
    std::string token = (fd != (op[0] == '<' ? 0 : 1) && op[0] != '&' ? std::to_string(fd) : "") + op;
    if (op == "<<" || op == "<<-") {
      std::string_view raw = s_.substr(target_at, i_ - target_at);
      bool quoted = raw.find_first_of("'\"\\") != std::string_view::npos;
      heredocs_here_.push_back({0, target, quoted, op == "<<-"});
      cur_.plain.push_back(token);
      cur_.plain.push_back(target);
      return true;
    }
    if (op == "<<<") {
      cur_.input = target + "\n";
      cur_.input_literal = literal;
    } else {
      if (op == ">&" && (target == "-" || std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; }))) {
        token += target;
      } else if (op == ">&") {
        op = "&>";
      }
      cur_.redirections.push_back({fd, op, target, literal});
    }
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
  std::size_t offset_;
  std::size_t i_ = 0;
  ParsedLine* out_ = nullptr;
  SimpleCommand cur_;
  int subshell_ = 0;
  int pipe_source_ = -1;
  bool reads_substitution_ = false;
  bool failed_ = false;
  std::vector<PendingHeredoc> heredocs_here_;
  std::vector<PendingHeredoc> pending_;
};

}  // namespace

std::string decode_c_escapes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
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
        if (i + 1 < s.size()) out.push_back(static_cast<char>(s[++i] & 0x1f));
        break;
      case 'x': case 'u': case 'U': {
        std::size_t max = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        unsigned long v = 0;
        std::size_t n = 0;
        while (n < max && i + 1 < s.size() && hex_value(s[i + 1]) >= 0) v = v * 16 + static_cast<unsigned long>(hex_value(s[++i])), ++n;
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
          unsigned v = static_cast<unsigned>(c - '0');
          for (int n = 0; n < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n)
            v = v * 8 + static_cast<unsigned>(s[++i] - '0');
          out.push_back(static_cast<char>(v));
        } else {
          if (c != '\\' && c != '\'' && c != '"' && c != '?') out.push_back('\\');
          out.push_back(c);
        }
    }
  }
  return out;
}

std::optional<ParsedLine> parse_shell_line(std::string_view text, int depth) {
  ParsedLine out;
  Parser p(text, depth, 0);
  if (!p.run(out)) return std::nullopt;
  // Into the order of the text; pipe sources follow their commands.
  std::vector<std::size_t> order(out.commands.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return out.commands[a].start < out.commands[b].start; });
  std::vector<int> place(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = static_cast<int>(k);
  ParsedLine sorted;
  sorted.too_deep = out.too_deep;
  for (std::size_t k : order) {
    SimpleCommand c = std::move(out.commands[k]);
    if (c.piped_from >= 0 && static_cast<std::size_t>(c.piped_from) < place.size()) c.piped_from = place[c.piped_from];
    else c.piped_from = -1;
    sorted.commands.push_back(std::move(c));
  }
  return sorted;
}

}  // namespace trovik::agent
