/*
 * Renders a block tree as preview HTML and as plain text. Both walks keep a stack of frames: a
 * frame steps through one block list, and at a table it stays on that block while next_cell hands
 * out the cells, each of which is pushed as a new frame. When a cell's frame is popped, the
 * table's frame below continues where it stopped. read_docx_task runs the whole path from file to
 * preview, taking the word count from the text and the markup from the HTML.
 */
#include "documents/docx_render.hpp"

#include "util/text.hpp"
#include "documents/office_package.hpp"

namespace trovik::documents {
namespace {

// Where a walk stands in one list of blocks, and in the table it is inside.
struct Frame {
  // Points into the caller's tree, which must stay alive and unchanged during the walk.
  const std::vector<DocxBlock>* blocks;
  std::size_t next = 0;
  const DocxBlock* table = nullptr;
  std::size_t row = 0, cell = 0;
  bool row_open = false, in_cell = false;
};

// The next cell of the frame's table, or null when the table is done;
// `open_row` / `close_row` are called around each row.
template <class OpenRow, class CloseRow>
const DocxCell* next_cell(Frame& f, OpenRow open_row, CloseRow close_row) {
  // Works as a resumable loop whose position lives in the frame. Rows of two and zero cells give:
  // open, cell, cell, close, open, close, null. f.cell is advanced before returning, so the caller
  // sees 1 for the first cell of a row.
  const auto& rows = f.table->rows;
  while (f.row < rows.size()) {
    if (!f.row_open) {
      open_row();
      f.row_open = true;
    }
    if (f.cell < rows[f.row].size()) return &rows[f.row][f.cell++];
    close_row();
    f.row_open = false;
    ++f.row;
    f.cell = 0;
  }
  return nullptr;
}

class HtmlWriter {
 public:
  explicit HtmlWriter(std::string& out) : out_(out) {}

  // Appends to the output without clearing it, so text already there counts toward the cap.
  // Returns true if it stopped at the cap.
  bool write(const std::vector<DocxBlock>& blocks, bool top_level) {
    stack_.push_back({Frame{&blocks}, {}});
    while (!stack_.empty()) {
      // Pushing a cell's frame may reallocate the stack and invalidate both references, so state
      // is updated before the push and the loop starts over right after it.
      Level& level = stack_.back();
      Frame& f = level.frame;
      if (f.table) {
        // Coming back to a table with in_cell set means that the cell's frame has finished, so its
        // tag is closed before the next cell or row end is written.
        if (f.in_cell) {
          out_ += "</td>";
          f.in_cell = false;
        }
        const DocxCell* cell = next_cell(f, [&] { out_ += "<tr>"; }, [&] { out_ += "</tr>"; });
        if (cell) {
          out_ += cell->colspan < 2 ? std::string("<td>") : "<td colspan=\"" + std::to_string(cell->colspan) + "\">";
          f.in_cell = true;
          stack_.push_back({Frame{&cell->blocks}, {}});
          continue;
        }
        out_ += "</tbody></table></div>";
        f.table = nullptr;
        ++f.next;
        if (top_level && stack_.size() == 1 && over_cap()) return true;
        continue;
      }
      if (f.next == f.blocks->size()) {
        // Each frame has its own open lists, so a list inside a cell is closed before the cell's
        // end tag.
        close_lists(level.lists);
        stack_.pop_back();
        continue;
      }
      const DocxBlock& block = (*f.blocks)[f.next];
      if (!block.is_table && block.paragraph.list) {
        list_item(level.lists, block.paragraph);
      } else {
        // Any block that isn't a list item ends the open lists, even a blank paragraph that writes
        // nothing itself.
        close_lists(level.lists);
        if (block.is_table) {
          out_ += "<div class=\"docx-table\"><table><tbody>";
          f.table = &block;
          f.row = f.cell = 0;
          f.row_open = f.in_cell = false;
          continue;
        }
        const DocxParagraph& p = block.paragraph;
        if (util::trim_unicode(p.html).empty()) {
          ++f.next;
          continue;
        }
        out_ += p.align ? "<" + p.tag + " style=\"text-align:" + *p.align + "\">" : "<" + p.tag + ">";
        out_ += p.html;
        out_ += "</" + p.tag + ">";
      }
      ++f.next;
      // Tested between complete top-level blocks, so a table is never cut in half and the output
      // may exceed the cap by the size of the last block.
      if (top_level && stack_.size() == 1 && over_cap()) return true;
    }
    return false;
  }

 private:
  struct Level {
    Frame frame;
    std::vector<bool> lists;  // open list elements, innermost last; true = ordered
  };

  bool over_cap() {
    if (out_.size() <= kDocxHtmlCap) return false;
    // Closing the open lists keeps the shortened HTML balanced.
    close_lists(stack_.back().lists);
    return true;
  }

  void close_lists(std::vector<bool>& lists) {
    while (!lists.empty()) {
      out_ += lists.back() ? "</ol>" : "</ul>";
      lists.pop_back();
    }
  }

  // Brings the open lists to the item's depth. After a bullet at level 0, an ordered item at level
  // 2 needs depth 3 and opens two ordered lists; a bullet at level 0 then closes both and
  // continues the first list. At equal depth but different kind, just the innermost list is
  // replaced.
  void list_item(std::vector<bool>& lists, const DocxParagraph& p) {
    const std::size_t depth = p.list->level + 1;
    const bool ordered = p.list->ordered;
    while (lists.size() > depth) {
      out_ += lists.back() ? "</ol>" : "</ul>";
      lists.pop_back();
    }
    if (lists.size() == depth && lists.back() != ordered) {
      out_ += lists.back() ? "</ol>" : "</ul>";
      lists.pop_back();
    }
    while (lists.size() < depth) {
      out_ += ordered ? "<ol>" : "<ul>";
      lists.push_back(ordered);
    }
    out_ += "<li>";
    out_ += p.html;
    out_ += "</li>";
  }

  std::string& out_;
  std::vector<Level> stack_;
};

void paragraph_text(const DocxParagraph& p, std::string& out) {
  if (util::trim_unicode(p.text).empty()) return;
  // A list item gets its marker even if it has a heading style. A bullet at level 2 starts with
  // four spaces and a dash, an h2 paragraph with two number signs, and ordered items all start
  // with 1.
  if (p.list) {
    for (std::uint32_t i = 0; i < p.list->level; ++i) out += "  ";
    out += p.list->ordered ? "1. " : "- ";
  } else if (p.tag.size() == 2 && p.tag[0] == 'h' && p.tag[1] >= '1' && p.tag[1] <= '6') {
    out.append(static_cast<std::size_t>(p.tag[1] - '0'), '#');
    out += ' ';
  }
  out += p.text;
  out += '\n';
}

// Line breaks become spaces so that a cell, even one with a nested table, stays on its row's
// single line.
std::string cell_text(std::string_view rendered) {
  std::string text(util::trim_unicode(rendered));
  for (auto& c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

bool docx_to_html(const std::vector<DocxBlock>& blocks, std::string& out, bool top_level) {
  return HtmlWriter(out).write(blocks, top_level);
}

void docx_to_text(const std::vector<DocxBlock>& blocks, std::string& out) {
  struct Level {
    Frame frame;
    std::string text;
  };
  std::vector<Level> stack;
  stack.push_back({Frame{&blocks}, {}});
  while (!stack.empty()) {
    Level& level = stack.back();
    Frame& f = level.frame;
    if (f.table) {
      const DocxCell* cell = next_cell(
          f, [&] { level.text += "| "; }, [&] { level.text += " |\n"; });
      if (cell) {
        // f.cell is already past the current cell, so this skips the first one. Cells a and b
        // produce | a | b | on one line.
        if (f.cell > 1) level.text += " | ";
        stack.push_back({Frame{&cell->blocks}, {}});
        continue;
      }
      f.table = nullptr;
      ++f.next;
      continue;
    }
    if (f.next == f.blocks->size()) {
      // Moved out before the pop destroys the level. The outermost text goes to the output as it
      // is, a cell's text into the row being built below it.
      std::string text = std::move(level.text);
      stack.pop_back();
      if (stack.empty()) out += text;
      else stack.back().text += cell_text(text);
      continue;
    }
    const DocxBlock& block = (*f.blocks)[f.next];
    if (block.is_table) {
      f.table = &block;
      f.row = f.cell = 0;
      f.row_open = false;
      continue;
    }
    paragraph_text(block.paragraph, level.text);
    ++f.next;
  }
}

const dispatch::Fields<DocxPreview>& record_fields(const DocxPreview*) {
  static const dispatch::Fields<DocxPreview> fields{
      "DocxPreview",
      {{"html", &DocxPreview::html}, {"words", &DocxPreview::words}, {"truncated", &DocxPreview::truncated}}};
  return fields;
}

util::Result<DocxPreview> read_docx_task(const std::string& path) {
  auto package = open_office_zip(path);
  if (!package) return std::unexpected(package.error());
  auto blocks = parse_docx(*package, true);
  if (!blocks) return std::unexpected(blocks.error());
  std::string text;
  // Comes from the complete tree, so the word count is right even when the HTML is cut.
  docx_to_text(*blocks, text);
  DocxPreview preview;
  preview.truncated = docx_to_html(*blocks, preview.html, true);
  preview.words = util::count_words(text);
  return preview;
}

}  // namespace trovik::documents
