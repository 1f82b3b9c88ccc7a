/*
 * Decides whether a text is Markdown that its target would show literally and, if so, rewrites it
 * as plain text. format_for_app filters by target and by signs of Markdown, normalises line ends,
 * and passes the lines through group_blocks and render, which calls strip_inline_markdown on all
 * but code. The regular expressions are compiled once, on first use, and shared through re(). An
 * empty result means "type the original", so each early return leaves the text untouched.
 */
#include "agent/exec/text_format.hpp"

#include <re2/re2.h>

#include <array>
#include <vector>

#include "agent/cmdsafety/classify.hpp"
#include "util/text.hpp"

namespace trovik::agent {
namespace {

// Looked for anywhere in the lowercased window title, so entries must be lowercase.
constexpr std::array<std::string_view, 13> kMarkdownSites = {
    "github",       "gitlab",     "bitbucket",     "discord", "stack overflow", "stack exchange", "super user",
    "server fault", "ask ubuntu", "dev community", "hackmd",  "obsidian",       "linear"};

// The patterns are written with \s, \S and \d meaning the Unicode classes;
// RE2's own are ASCII, so they are spelled out here.
std::string unicode_classes(std::string_view pattern) {
  // Kept without brackets so that it fits inside a class as well: [^)\s] takes the bare list,
  // while \s on its own gets brackets around it.
  constexpr std::string_view space = R"(\t\n\v\f\r\x{85}\p{Z})";
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // An escaped pair is consumed whole, so \[ and \] do not switch in_class. \S brings its own
    // brackets in either state and therefore may stand only outside a class in these patterns.
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[++i];
      if (n == 's')
        out += in_class ? std::string(space) : "[" + std::string(space) + "]";
      else if (n == 'S')
        out += "[^" + std::string(space) + "]";
      else if (n == 'd')
        out += R"(\p{Nd})";
      else
        out += {c, n};
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    out += c;
  }
  return out;
}

// Leaked on purpose: shared by every thread for the life of the process.
const RE2& compile(std::string_view p) { return *new RE2(unicode_classes(p)); }

// Patterns that scan the whole text carry (?m) so that ^ and $ work at each line; those without it
// are mostly run on a single line, already split off. The reference members stay valid because
// compile leaks its objects.
struct Expressions {
  std::vector<const RE2*> signals;
  const RE2& strong = compile(R"((?m)\*\*[^*\n]+\*\*|^\s{0,3}#{1,6}\s|\[[^\]\n]+\]\(https?:|^\s*```)");
  const RE2& fence = compile(R"(^\s*```)");
  // The lazy group leaves closing marks out: "## Title ##" yields "Title".
  const RE2& heading = compile(R"(^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$)");
  const RE2& rule = compile(R"(^\s*(?:-{3,}|\*{3,}|_{3,})\s*$)");
  const RE2& table = compile(R"(^\s*\|.+\|\s*$)");
  const RE2& separator_cell = compile(R"(^:?-{2,}:?$)");
  const RE2& list_item = compile(R"(^(\s*)([-*+]|\d+[.)])\s+(.*)$)");
  const RE2& quote = compile(R"(^\s*>\s?(.*)$)");
  const RE2& block_start = compile(R"(^\s*(```|#{1,6}\s|[-*+]\s|\d+[.)]\s|>|\|))");
  const RE2& excess_blank = compile(R"(\n{3,})");
  const RE2& image = compile(R"(!\[([^\]]*)\]\([^)]*\))");
  const RE2& link = compile(R"(\[([^\]]+)\]\((https?:[^)\s]+)\))");
  const RE2& code = compile(R"(`([^`]+)`)");
  const RE2& bold_italic = compile(R"(\*\*\*([^*]+)\*\*\*)");
  const RE2& bold = compile(R"(\*\*([^*]+)\*\*)");
  const RE2& underscore_bold = compile(R"(__([^_]+)__)");
  const RE2& strike = compile(R"(~~([^~]+)~~)");

  Expressions() {
    for (const char* p :
         {R"((?m)^\s{0,3}#{1,6}\s+\S)", R"(\*\*[^*\n]+\*\*)", R"(__[^_\n]+__)", R"((?m)^\s*[-*+]\s+\S)",
          R"((?m)^\s*\d+[.)]\s+\S)", R"(\[[^\]\n]+\]\(https?:[^)\s]+\))", R"(`[^`\n]+`)", R"((?m)^\s*```)",
          R"((?m)^\s*>\s+\S)", R"((?m)^\s*(?:-{3,}|\*{3,}|_{3,})\s*$)", R"((?m)^\s*\|.+\|\s*$)"})
      signals.push_back(&compile(p));
  }
};

// A function-local static is initialised once even when several threads arrive together.
const Expressions& re() {
  static const Expressions e;
  return e;
}

std::string trimmed(std::string_view s) { return std::string(util::trim_unicode(s)); }
bool blank(std::string_view s) { return util::trim_unicode(s).empty(); }

// Every match of `expr` replaced by what `with` makes of its groups.
template <class F>
std::string replace_each(std::string_view text, const RE2& expr, F&& with) {
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[3];
  // Callbacks see the whole match and at most two groups, so an expression may use no more than
  // g[2].
  int n = std::min(expr.NumberOfCapturingGroups() + 1, 3);
  std::size_t pos = 0;
  while (pos <= text.size() && expr.Match(input, pos, text.size(), RE2::UNANCHORED, groups, n)) {
    auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    out += with(groups);
    std::size_t end = start + groups[0].size();
    // After an empty match one byte is copied and skipped, otherwise the loop would find the same
    // spot forever. At the end of the text this moves pos past the size, which ends the loop and
    // is why the tail is tested before substr.
    if (end == start) {
      if (end < text.size()) out += text[end];
      ++end;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// Keeps what is between the markers, so the expression must have a capturing group: "**a**"
// becomes "a".
std::string first_group(const RE2& expr, std::string_view text) {
  return replace_each(text, expr, [](re2::StringPiece* g) { return std::string(g[1]); });
}

bool is_ws(char32_t c) { return util::is_unicode_space(c); }

// Removes single markers by their surroundings, which RE2 cannot test without lookaround. A span
// opens at the start of the text, after white space or after "(", and closes before white space,
// the end or closing punctuation. So "(*a*)," becomes "(a),", while "snake_case_name" and "2 * 3 *
// 4" stay as they are.
std::string emphasis_pass(const std::string& text, char32_t m) {
  std::vector<char32_t> c;
  std::vector<std::string_view> bytes;
  util::for_each_char(text, [&](char32_t ch, std::string_view b) {
    c.push_back(ch);
    bytes.push_back(b);
  });
  const std::size_t n = c.size();
  auto span_end = [&](std::size_t p) -> std::size_t {
    // Zero can mean "no span" because a real end lies at p + 2 or later.
    if (p >= n || c[p] != m || p + 1 >= n || c[p + 1] == m || is_ws(c[p + 1])) return 0;
    for (std::size_t q = p + 2; q < n; ++q) {
      if (c[q] == '\n') return 0;
      if (c[q] != m) continue;
      // The first marker after the opening one decides, with no search beyond it: in "*a*b*" the
      // second star is followed by "b", so the text stays unchanged.
      if (q + 1 == n || is_ws(c[q + 1])) return q;
      std::u32string_view closers = U").,!?:;";
      return closers.find(c[q + 1]) != std::u32string_view::npos ? q : 0;
    }
    return 0;
  };
  std::string out;
  auto inner = [&](std::size_t p, std::size_t q) {
    for (std::size_t k = p + 1; k < q; ++k) out += bytes[k];
  };
  std::size_t i = 0;
  // The loop tries a span only after a character it has just copied, so one at the very start
  // needs its own test.
  if (std::size_t q = span_end(0)) {
    inner(0, q);
    i = q + 1;
  }
  while (i < n) {
    out += bytes[i];
    if (is_ws(c[i]) || c[i] == '(') {
      if (std::size_t q = span_end(i + 1)) {
        inner(i + 1, q);
        i = q + 1;
        // The character after the closing marker is handled by the next round and may open another
        // span: "*a* *b*" becomes "a b".
        continue;
      }
    }
    ++i;
  }
  return out;
}

// The kind tells which field is filled. render reads lines[0] of code, heading and quote blocks
// without a test, so those must hold one entry even when it is empty.
struct Block {
  enum Kind { Blank, Rule, Code, Heading, Table, List, Quote, Paragraph } kind;
  std::vector<std::string> lines;              // code, paragraph, heading (one), quote text (one)
  std::vector<std::vector<std::string>> rows;  // table
  struct Item {
    int level;
    std::string text;
  };
  std::vector<Item> items;  // list
  bool ordered = false;
};

// Markers are a bullet character or digits with "." or ")".
bool numbered(std::string_view marker) { return marker != "-" && marker != "*" && marker != "+"; }

// Each branch consumes at least one line, which is what ends the loop. The run loops repeat the
// test that chose their branch, so their first line passes; keep the two tests the same.
std::vector<Block> group_blocks(const std::vector<std::string>& lines) {
  const auto& e = re();
  std::vector<Block> blocks;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    std::string a, b, g3;
    if (RE2::PartialMatch(line, e.fence)) {
      Block code{Block::Code};
      std::string joined;
      std::size_t j = i + 1;
      // Takes the lines up to the next fence, or all that remain when none follows. The fence
      // lines themselves, with any language word, are dropped.
      for (; j < lines.size() && !RE2::PartialMatch(lines[j], e.fence); ++j) {
        // Tests the position and not whether joined is empty, so a blank first line of code keeps
        // its line break.
        if (j > i + 1) joined += '\n';
        joined += lines[j];
      }
      code.lines.push_back(joined);
      blocks.push_back(std::move(code));
      i = j < lines.size() ? j + 1 : j;
    } else if (blank(line)) {
      blocks.push_back({Block::Blank});
      ++i;
    } else if (RE2::PartialMatch(line, e.heading, &a, &b)) {
      Block h{Block::Heading};
      h.lines.push_back(b);
      blocks.push_back(std::move(h));
      ++i;
    } else if (RE2::PartialMatch(line, e.rule)) {
      blocks.push_back({Block::Rule});
      ++i;
    } else if (RE2::PartialMatch(line, e.table)) {
      Block t{Block::Table};
      for (; i < lines.size() && RE2::PartialMatch(lines[i], e.table); ++i) {
        std::string row = trimmed(lines[i]);
        // The outer bars go first, or the split would yield an empty cell at each end: "| a | b |"
        // gives "a" and "b".
        if (!row.empty() && row.front() == '|') row.erase(0, 1);
        if (!row.empty() && row.back() == '|') row.pop_back();
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
          std::size_t bar = row.find('|', start);
          cells.push_back(
              trimmed(std::string_view(row).substr(start, bar == std::string::npos ? row.npos : bar - start)));
          if (bar == std::string::npos) break;
          start = bar + 1;
        }
        // A row is dropped only when all its cells are dashes with optional colons, as in
        // "|---|:--:|"; one other cell keeps it.
        bool separator = true;
        for (const auto& cell : cells) separator = separator && RE2::PartialMatch(cell, e.separator_cell);
        if (!separator) t.rows.push_back(std::move(cells));
      }
      blocks.push_back(std::move(t));
    } else if (RE2::PartialMatch(line, e.list_item, &a, &b, &g3)) {
      Block l{Block::List};
      l.ordered = numbered(b);
      for (; i < lines.size(); ++i) {
        std::string indent, marker, text;
        // A change between bullets and numbers ends the block, since ordered applies to the whole
        // of it.
        if (!RE2::PartialMatch(lines[i], e.list_item, &indent, &marker, &text) || numbered(marker) != l.ordered) break;
        std::size_t width = 0;
        util::for_each_char(indent, [&](char32_t ch, std::string_view) { width += ch == '\t' ? 4 : 1; });
        // Two columns make a level, a tab counts as four, and the depth stops at 3: three spaces
        // give level 1, a tab level 2, ten spaces level 3.
        l.items.push_back({static_cast<int>(std::min<std::size_t>(width / 2, 3)), text});
      }
      blocks.push_back(std::move(l));
    } else if (RE2::PartialMatch(line, e.quote, &a)) {
      Block q{Block::Quote};
      std::string joined;
      bool first = true;
      for (std::string part; i < lines.size() && RE2::PartialMatch(lines[i], e.quote, &part); ++i) {
        if (!first) joined += '\n';
        joined += part;
        first = false;
      }
      q.lines.push_back(joined);
      blocks.push_back(std::move(q));
    } else {
      Block p{Block::Paragraph};
      // The first line is taken without a test because it may look like a block start and yet fit
      // no block, such as "| a" with no closing bar. Testing it would leave i where it is and the
      // loop would not end.
      p.lines.push_back(line);
      for (++i; i < lines.size() && !blank(lines[i]) && !RE2::PartialMatch(lines[i], e.block_start) &&
                !RE2::PartialMatch(lines[i], e.rule);
           ++i)
        p.lines.push_back(lines[i]);
      blocks.push_back(std::move(p));
    }
  }
  return blocks;
}

std::vector<std::string> render(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) {
    switch (b.kind) {
      case Block::Blank:
      case Block::Rule:
        // Blank lines and rules add at most one empty line between them and none at the top, so
        // blank, "---", blank comes out as a single gap.
        if (!out.empty() && !out.back().empty()) out.emplace_back();
        break;
      case Block::Code:
        // Pushed as one string that may contain line breaks, with its markers left alone.
        out.push_back(b.lines[0]);
        break;
      case Block::Heading:
        out.push_back(strip_inline_markdown(b.lines[0]));
        break;
      case Block::Table:
        for (const auto& row : b.rows) {
          std::string line;
          for (std::size_t k = 0; k < row.size(); ++k) line += (k ? " | " : "") + strip_inline_markdown(row[k]);
          out.push_back(std::move(line));
        }
        break;
      case Block::List: {
        int counter = 0;
        for (const auto& item : b.items) {
          std::string indent(static_cast<std::size_t>(item.level) * 2, ' ');
          std::string marker = "\u2022";
          // Only top-level items are counted, so a nested one does not disturb the numbering: "1.
          // a", "   1. b", "2. c" become "1. a", "  - b", "2. c".
          if (b.ordered) marker = item.level == 0 ? std::to_string(++counter) + "." : "-";
          out.push_back(indent + marker + " " + strip_inline_markdown(item.text));
        }
        break;
      }
      case Block::Quote: {
        std::size_t start = 0;
        const std::string& text = b.lines[0];
        for (;;) {
          std::size_t nl = text.find('\n', start);
          std::string converted = strip_inline_markdown(
              std::string_view(text).substr(start, nl == std::string::npos ? text.npos : nl - start));
          // Each quoted line gets its own pair of quotation marks; an empty one stays empty.
          out.push_back(converted.empty() ? "" : "\u201c" + converted + "\u201d");
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        break;
      }
      case Block::Paragraph:
        for (const auto& line : b.lines) out.push_back(strip_inline_markdown(line));
        break;
    }
  }
  return out;
}

}  // namespace

std::string strip_inline_markdown(std::string_view line) {
  const auto& e = re();
  // Images go before links, because the link expression would match inside an image with a web
  // address and leave its "!" behind. "![a](b.png)" becomes "a".
  std::string s = first_group(e.image, line);
  s = replace_each(s, e.link, [](re2::StringPiece* g) {
    std::string text(g[1]), address(g[2]);
    // A link whose text is its own address is written once, not repeated in brackets.
    if (trimmed(text) == trimmed(address)) return address;
    return text + " (" + address + ")";
  });
  // Longer markers go first: bold run on "***a***" would take two stars of each three and leave
  // one on either side. The single markers come last because emphasis_pass does not open a span at
  // a doubled one.
  for (const RE2* expr : {&e.code, &e.bold_italic, &e.bold, &e.underscore_bold}) s = first_group(*expr, s);
  s = emphasis_pass(s, U'*');
  s = emphasis_pass(s, U'_');
  return first_group(e.strike, s);
}

std::optional<std::string> format_for_app(std::string_view text, std::string_view app_kind,
                                          std::string_view window_title) {
  if (app_kind == "terminal" || app_kind == "editor") return std::nullopt;
  std::string title = lower_text(window_title);
  for (std::string_view site : kMarkdownSites)
    if (title.find(site) != std::string::npos) return std::nullopt;
  // Invalid UTF-8 is left alone, and so is a text of one or two characters.
  if (!util::is_valid_utf8(text) || util::char_count(text) < 3) return std::nullopt;
  const auto& e = re();
  int signals = 0;
  re2::StringPiece input(text.data(), text.size());
  // Counts kinds of markup, not occurrences. A plain bullet list scores 1 however long it is and
  // stays unchanged; with a `code` span in one item it scores 2 and is converted. One strong sign,
  // such as bold or a heading, is enough by itself.
  for (const RE2* signal : e.signals) signals += RE2::PartialMatch(input, *signal) ? 1 : 0;
  if (signals < 2 && !RE2::PartialMatch(input, e.strong)) return std::nullopt;

  std::string normal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb\rc" yields three lines.
    if (text[i] == '\r') {
      normal += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal += text[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = normal.find('\n', start);
    lines.push_back(normal.substr(start, nl == std::string::npos ? normal.npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string joined;
  auto out = render(group_blocks(lines));
  for (std::size_t k = 0; k < out.size(); ++k) joined += (k ? "\n" : "") + out[k];
  // render limits gaps only where it adds them, so longer runs of line breaks from other blocks
  // are cut to one empty line here.
  RE2::GlobalReplace(&joined, e.excess_blank, "\n\n");
  std::string result = trimmed(joined);
  // The result is trimmed, so a text that differs merely by outer white space still counts as
  // changed.
  if (result == text) return std::nullopt;
  return result;
}

}  // namespace trovik::agent
