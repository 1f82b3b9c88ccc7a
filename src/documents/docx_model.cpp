/*
 * Turns the XML parts of a Word package into a tree of blocks. parse_docx loads the body, which
 * must exist, and the numbering and relationship parts, which may be absent, then hands them to a
 * BodyReader that makes one pass over the body's events. Start events open state for a paragraph,
 * run, table or cell, and the matching end events move the finished piece one level outward: run
 * into paragraph, paragraph or table into the innermost container, cell into its row. A reader
 * error ends the pass quietly, and the blocks gathered so far are returned.
 */
#include "documents/docx_model.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "documents/office_package.hpp"
#include "documents/xml_reader.hpp"
#include "util/file_name.hpp"

namespace trovik::documents {

DocxCell::~DocxCell() {
  if (blocks.empty()) return;
  // Inner blocks move to the work list before their owner is destroyed. The cells left behind hold
  // only emptied blocks without rows, so their own destructors have nothing to descend into.
  std::vector<DocxBlock> pending = std::move(blocks);
  while (!pending.empty()) {
    DocxBlock block = std::move(pending.back());
    pending.pop_back();
    for (auto& row : block.rows)
      for (auto& cell : row)
        for (auto& inner : cell.blocks) pending.push_back(std::move(inner));
  }
}

namespace {

using xml::Event;

constexpr std::uint64_t kImageBudget = 15728640;  // 15 MiB per document

// Resolves a list paragraph in two steps. With numbering 3 -> 1 and levels (1, 0) -> true, a
// paragraph with w:numId 3 at level 0 is ordered.
struct NumberingInfo {
  std::map<std::string, std::string> numbering;                 // w:numId -> abstract id
  std::map<std::pair<std::string, std::uint32_t>, bool> levels;  // (abstract id, level) -> ordered
};

bool is_open(Event e) { return e == Event::Start || e == Event::Empty; }

// Remembers the enclosing w:abstractNum, w:lvl and w:num while passing through them, because the
// elements that carry the format and the link name neither. End events clear that context so a
// value can't be stored under the previous owner. If an id or level occurs twice, the later entry
// wins.
NumberingInfo read_numbering(std::string_view text) {
  NumberingInfo info;
  std::optional<std::string> num_id, abstract_id;
  bool in_level = false;
  std::uint32_t level = 0;
  xml::Reader r(text);
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    std::string_view name = r.name();
    if (is_open(e)) {
      if (name == "w:abstractNum") {
        abstract_id = xml::attr(r, "w:abstractNumId");
      } else if (name == "w:lvl") {
        auto value = parse_u32_value(r.raw_attr("w:ilvl"));
        // An unreadable level number closes the level, so its w:numFmt is ignored instead of
        // overwriting the entry of the level before it.
        in_level = value.has_value();
        if (value) level = *value;
      } else if (name == "w:numFmt" && abstract_id && in_level) {
        auto format = xml::attr(r, "w:val");
        // Anything but bullet or none counts as ordered, including a missing w:val; decimal
        // therefore stores true.
        info.levels[{*abstract_id, level}] = !(format && (*format == "bullet" || *format == "none"));
      } else if (name == "w:num") {
        num_id = xml::attr(r, "w:numId");
      } else if (name == "w:abstractNumId") {
        auto value = xml::attr(r, "w:val");
        if (value && num_id) info.numbering[*num_id] = *value;
      }
    } else if (e == Event::End) {
      if (name == "w:num") num_id.reset();
      else if (name == "w:lvl") in_level = false;
      else if (name == "w:abstractNum") abstract_id.reset();
    }
  }
  return info;
}

// The mere presence of the element switches a property on: w:b without w:val is bold, w:b with the
// value 0 is not.
bool docx_toggle(const xml::Reader& r) {
  auto value = xml::attr(r, "w:val");
  if (!value) return true;
  return !(*value == "0" || *value == "off" || *value == "none" || *value == "false");
}

// Goes by the extension alone, which must already be lower case. An image type that isn't listed
// ends up as the placeholder text in drawing().
std::optional<std::string> image_mime(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "webp") return "image/webp";
  if (extension == "svg") return "image/svg+xml";
  return std::nullopt;
}

// Collects the same content twice, escaped in html and raw in text. The flags become tags only in
// close_run, once the run is complete.
struct Run {
  std::string html, text;
  bool bold = false, italic = false, underline = false, strike = false, superscript = false, subscript = false;
};

// The list id and level stay separate until the paragraph closes, since either may come first and
// ListInfo needs both.
struct OpenParagraph {
  DocxParagraph paragraph;
  std::optional<std::string> num_id;
  std::uint32_t level = 0;
};

// Subtrees dropped whole. Deleted text and field instructions would otherwise show up as content,
// the recorded earlier properties in w:pPrChange and w:rPrChange would overwrite the current ones,
// and mc:Fallback would repeat what its alternative already supplied.
const char* const kSkipped[] = {"w:del",    "w:delText",   "w:instrText",   "w:pict",
                                "w:sectPr", "w:pPrChange", "w:rPrChange",   "mc:Fallback"};

// Nesting is kept on three stacks: containers_ has the body's list at the bottom plus one list for
// each open cell, spans_ has one entry for each open cell, and tables_ has the rows of each open
// table. One paragraph and one run can be open at a time.
class BodyReader {
 public:
  BodyReader(const NumberingInfo& numbering, const RelMap& rels, const ZipArchive& package, bool embed)
      : numbering_(numbering), rels_(rels), package_(package), embed_(embed) {
    // The body's own list. close_cell refuses to pop it, so containers_.back() is valid throughout
    // the pass.
    containers_.emplace_back();
  }

  std::vector<DocxBlock> read(std::string_view text) {
    xml::Reader r(text);
    for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
      if (e == Event::Start || e == Event::Empty) {
        if (!open(r, e)) break;
      } else if (e == Event::End) {
        close(r.name());
      } else if (in_text_ && run_) {
        std::string piece;
        if (xml::append_event_text(r, e, piece)) {
          run_->html += html_escape(piece);
          run_->text += piece;
        }
      }
    }
    // After a complete pass this is just the body's list. If the pass stopped inside a cell, the
    // lists of the open cells are appended from the outermost inward, so their blocks are kept as
    // top-level ones.
    std::vector<DocxBlock> out;
    for (auto& container : containers_)
      for (auto& block : container) out.push_back(std::move(block));
    return out;
  }

 private:
  // False when the pass has ended inside a skipped or drawing subtree.
  bool open(xml::Reader& r, Event e) {
    std::string_view name = r.name();
    // Elements that open state are taken on Start alone, because close() ends that state at their
    // End. Plain property elements such as w:jc are accepted in either form.
    bool start = e == Event::Start;
    if (start && std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped))
      return r.skip_subtree();
    if (start && name == "w:drawing") return drawing(r);
    if (start && name == "w:p") {
      paragraph_ = OpenParagraph{};
    } else if (start && name == "w:pPr") {
      in_properties_ = true;
    } else if (name == "w:pStyle") {
      if (in_properties_ && paragraph_) paragraph_->paragraph.tag = docx_style_to_tag(xml::attr(r, "w:val").value_or(""));
    } else if (name == "w:jc") {
      // w:jc also occurs in table properties, so it counts only between the start and end of
      // w:pPr.
      if (in_properties_ && paragraph_) paragraph_->paragraph.align = alignment(xml::attr(r, "w:val"));
    } else if (name == "w:numId") {
      if (in_properties_ && paragraph_) paragraph_->num_id = xml::attr(r, "w:val");
    } else if (name == "w:ilvl") {
      if (in_properties_ && paragraph_)
        paragraph_->level = std::min<std::uint32_t>(parse_u32_value(r.raw_attr("w:val")).value_or(0), 8);
    } else if (start && name == "w:r") {
      run_ = Run{};
    } else if (name == "w:b" || name == "w:i" || name == "w:u" || name == "w:strike" || name == "w:dstrike") {
      // The paragraph mark's formatting inside w:pPr uses these same elements while no run is
      // open, and must not affect any text.
      if (!run_) return true;
      // w:u names a line style instead of a switch, but the same test fits: single is on, none is
      // off.
      bool on = docx_toggle(r);
      if (name == "w:b") run_->bold = on;
      else if (name == "w:i") run_->italic = on;
      else if (name == "w:u") run_->underline = on;
      else run_->strike = on;
    } else if (name == "w:vertAlign") {
      if (!run_) return true;
      auto value = xml::attr(r, "w:val");
      // Any other value, such as baseline, clears both flags, so they are never set together.
      run_->superscript = value == "superscript";
      run_->subscript = value == "subscript";
    } else if (start && name == "w:t") {
      in_text_ = true;
    } else if (name == "w:br" || name == "w:cr") {
      // A break without w:type is a line break and passes this test; page breaks leave no trace in
      // the output.
      if (run_ && xml::attr(r, "w:type") != "page") {
        run_->html += "<br>";
        run_->text += '\n';
      }
    } else if (name == "w:tab") {
      if (run_) {
        run_->html += "&emsp;";
        run_->text += '\t';
      }
    } else if (start && name == "w:hyperlink") {
      // Runs that close before the end of the hyperlink append their HTML inside this span. The
      // link target is not kept.
      if (paragraph_) paragraph_->paragraph.html += "<span class=\"docx-link\">";
    } else if (start && name == "w:tbl") {
      tables_.emplace_back();
    } else if (start && name == "w:tr") {
      if (!tables_.empty()) tables_.back().emplace_back();
    } else if (start && name == "w:tc") {
      containers_.emplace_back();
      // Pushed together with the cell's container and popped with it in close_cell, so a
      // w:gridSpan in a nested table changes the inner cell and not the outer one.
      spans_.push_back(1);
    } else if (name == "w:gridSpan") {
      auto value = parse_u32_value(r.raw_attr("w:val"));
      if (!spans_.empty() && value) spans_.back() = *value;
    }
    return true;
  }

  void close(std::string_view name) {
    if (name == "w:r") {
      close_run();
    } else if (name == "w:p") {
      close_paragraph();
    } else if (name == "w:tc") {
      close_cell();
    } else if (name == "w:tbl") {
      if (tables_.empty()) return;
      DocxBlock table;
      table.is_table = true;
      table.rows = std::move(tables_.back());
      tables_.pop_back();
      // The table's cells have closed by now, so the innermost container is the one around the
      // table: the body or an outer cell.
      containers_.back().push_back(std::move(table));
    } else if (name == "w:pPr") {
      in_properties_ = false;
    } else if (name == "w:t") {
      in_text_ = false;
    } else if (name == "w:hyperlink") {
      if (paragraph_) paragraph_->paragraph.html += "</span>";
    }
  }

  // Left, start and unknown values give no alignment, and the paragraph is then written without a
  // style.
  static std::optional<std::string> alignment(const std::optional<std::string>& value) {
    if (value == "center") return "center";
    if (value == "right" || value == "end") return "right";
    if (value == "both" || value == "distribute") return "justify";
    return std::nullopt;
  }

  void close_run() {
    if (!run_) return;
    Run run = std::move(*run_);
    // Cleared before the paragraph check, so a run outside a paragraph is discarded and can't leak
    // into the next one.
    run_.reset();
    if (!paragraph_) return;
    std::string html = std::move(run.html);
    if (!html.empty()) {
      auto wrap = [&html](const char* tag) { html = std::string("<") + tag + ">" + html + "</" + tag + ">"; };
      // Wrapped from the inside out: a run that is bold and italic gets em first and strong around
      // it. A run without HTML gets no tags at all.
      if (run.superscript) wrap("sup");
      else if (run.subscript) wrap("sub");
      if (run.strike) wrap("s");
      if (run.underline) wrap("u");
      if (run.italic) wrap("em");
      if (run.bold) wrap("strong");
      paragraph_->paragraph.html += html;
    }
    paragraph_->paragraph.text += run.text;
  }

  void close_paragraph() {
    if (!paragraph_) return;
    OpenParagraph open = std::move(*paragraph_);
    paragraph_.reset();
    // The id 0 is how Word marks a paragraph as taken out of its list. Any other id makes a list
    // item, and one that can't be resolved to a format falls back to unordered.
    if (open.num_id && *open.num_id != "0") {
      bool ordered = false;
      auto abstract = numbering_.numbering.find(*open.num_id);
      if (abstract != numbering_.numbering.end()) {
        auto level = numbering_.levels.find({abstract->second, open.level});
        if (level != numbering_.levels.end()) ordered = level->second;
      }
      open.paragraph.list = ListInfo{ordered, open.level};
    }
    DocxBlock block;
    block.paragraph = std::move(open.paragraph);
    containers_.back().push_back(std::move(block));
  }

  void close_cell() {
    // A stray cell end must not take away the body's container.
    if (containers_.size() < 2) return;
    std::vector<DocxBlock> blocks = std::move(containers_.back());
    containers_.pop_back();
    std::uint32_t span = 1;
    if (!spans_.empty()) {
      span = spans_.back();
      spans_.pop_back();
    }
    // Limits the span to 1 through 64: 0 becomes 1 and 500 becomes 64.
    span = std::clamp<std::uint32_t>(span, 1, 64);
    // Without an open row the cell and its blocks are dropped.
    if (!tables_.empty() && !tables_.back().empty()) tables_.back().back().emplace_back(std::move(blocks), span);
  }

  bool drawing(xml::Reader& r) {
    // Taken while the drawing is open, so the depth falls below it when the drawing itself ends.
    // Everything inside is consumed here, which keeps text within the drawing out of the
    // surrounding paragraph.
    const std::size_t depth = r.depth();
    std::optional<std::string> embed_id;
    for (;;) {
      Event e = r.next();
      if (e == Event::Eof || e == Event::Error) return false;
      if (r.depth() < depth) break;
      // The first blip with an r:embed id wins; one without it leaves the search open.
      if (!embed_id && is_open(e) && xml::local_name(r.name()) == "blip") embed_id = xml::attr(r, "r:embed");
    }
    // Tested after the subtree is consumed, so the main loop resumes behind the drawing in either
    // case.
    if (!paragraph_) return true;
    std::optional<std::string> url = embed_id ? embed_image(*embed_id) : std::nullopt;
    paragraph_->paragraph.html +=
        url ? "<img src=\"" + html_escape(*url) + "\" alt=\"\">" : "<span class=\"docx-missing\">image</span>";
    return true;
  }

  // Gives nothing for linked images, unknown ids, unlisted types and failed reads, and the caller
  // then writes the placeholder. Targets are resolved relative to the word folder.
  std::optional<std::string> embed_image(const std::string& id) {
    if (!embed_) return std::nullopt;
    auto rel = rels_.find(id);
    if (rel == rels_.end() || rel->second.external) return std::nullopt;
    std::string path = resolve_part_path("word", rel->second.target);
    auto mime = image_mime(util::lowercase_extension(path));
    if (!mime) return std::nullopt;
    auto bytes = read_entry_bytes(package_, path, budget_);
    if (!bytes) return std::nullopt;
    // Counts the image bytes before they are turned into a URL, and failed reads cost nothing.
    // After 10 MiB of images the next read is given 5 MiB. The value is unsigned, so a read must
    // not return more than the budget passed to it.
    budget_ -= bytes->size();
    return data_url(*mime, *bytes);
  }

  // Borrowed, so the numbering, relationships and package must outlive the reader; parse_docx
  // holds them until read() returns.
  const NumberingInfo& numbering_;
  const RelMap& rels_;
  const ZipArchive& package_;
  const bool embed_;
  std::uint64_t budget_ = kImageBudget;
  std::vector<std::vector<DocxBlock>> containers_;
  std::vector<std::vector<DocxRow>> tables_;
  std::vector<std::uint32_t> spans_;
  std::optional<OpenParagraph> paragraph_;
  std::optional<Run> run_;
  bool in_properties_ = false;
  bool in_text_ = false;
};

}  // namespace

std::string docx_style_to_tag(std::string_view style_id) {
  std::string id(style_id);
  // Lowers ASCII letters only. The German word is therefore matched without its first letter,
  // whose umlaut this loop leaves as it is.
  for (auto& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (id == "title") return "h1";
  if (id == "subtitle") return "h2";
  if (id.find("quote") != std::string::npos) return "blockquote";
  for (const char* word : {"heading", "berschrift", "titre", "titulo", "kop"}) {
    // All digits in the id are joined into one number: heading2 gives h2, heading9 gives h6, and a
    // heading without digits gives h1.
    if (id.find(word) == std::string::npos) continue;
    std::uint64_t number = 0;
    bool any = false;
    for (char c : id) {
      if (c < '0' || c > '9') continue;
      any = true;
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      // Leaving here keeps the number far from overflowing 64 bits, however many digits follow.
      if (number > 0xFFFFFFFFull) return "h1";
    }
    if (!any || number <= 1) return "h1";
    if (number >= 6) return "h6";
    return "h" + std::to_string(number);
  }
  return "p";
}

util::Result<std::vector<DocxBlock>> parse_docx(const ZipArchive& package, bool embed_images) {
  auto document = read_entry_text(package, "word/document.xml");
  if (!document) return util::fail(std::string(kNotWord));
  NumberingInfo numbering;
  // Both parts are optional. Without numbering, list items come out unordered; without
  // relationships, images become placeholders.
  if (auto text = read_entry_text(package, "word/numbering.xml")) numbering = read_numbering(*text);
  RelMap rels;
  if (auto text = read_entry_text(package, "word/_rels/document.xml.rels")) rels = parse_rels(*text);
  return BodyReader(numbering, rels, package, embed_images).read(*document);
}

}  // namespace trovik::documents
