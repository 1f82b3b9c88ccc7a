/*
 * Turns a presentation package into slide previews. parse_pptx asks slide_order for the part
 * paths, runs each part through parse_slide, and attaches the text slide_notes finds through that
 * slide's relationships. Notes pages go through parse_slide as well, so a change to its filtering
 * affects slides and notes alike. Unreadable parts are skipped; an empty slide order or a package
 * that cannot be opened makes the call fail.
 */
#include "documents/slides.hpp"

#include <algorithm>

#include "util/text.hpp"
#include "documents/office_package.hpp"
#include "documents/xml_reader.hpp"

namespace trovik::documents {
namespace {

using xml::Event;

bool blank(std::string_view text) { return util::trim_unicode(text).empty(); }

struct Shape {
  std::optional<std::string> placeholder;
  std::vector<SlideLine> paragraphs;
};

// Decides where a finished shape's text goes. Dates, headers, footers, slide numbers and slide
// images are dropped, the first title shape becomes the title, and the rest, including a second
// title, is appended to the lines.
void dispose(Shape shape, SlideText& slide) {
  const auto& type = shape.placeholder;
  if (type == "dt" || type == "ftr" || type == "hdr" || type == "sldNum" || type == "sldImg") return;
  if ((type == "title" || type == "ctrTitle") && !slide.title) {
    std::string title;
    for (std::size_t i = 0; i < shape.paragraphs.size(); ++i) {
      if (i) title += ' ';
      title += util::trim_unicode(shape.paragraphs[i].text);
    }
    // An a:br inside a title paragraph was stored as a newline; the title has to fit on one line.
    std::replace(title.begin(), title.end(), '\n', ' ');
    slide.title = std::move(title);
    return;
  }
  for (auto& line : shape.paragraphs) slide.lines.push_back(std::move(line));
}

std::optional<std::string> slide_notes(const ZipArchive& package, const std::string& entry) {
  auto slash = entry.rfind('/');
  std::string folder = slash == std::string::npos ? "" : entry.substr(0, slash);
  std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
  // Relationships sit in a sibling folder: "ppt/slides/slide1.xml" has its own in
  // "ppt/slides/_rels/slide1.xml.rels".
  auto rels_text = read_entry_text(package, folder + "/_rels/" + file + ".rels");
  if (!rels_text) return std::nullopt;
  auto rels = parse_rels(*rels_text);
  auto notes_rel = std::find_if(rels.begin(), rels.end(), [](const auto& entry) {
    const std::string& type = entry.second.rel_type;
    static constexpr std::string_view suffix = "/notesSlide";
    return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
  if (notes_rel == rels.end()) return std::nullopt;
  auto notes_text = read_entry_text(package, resolve_part_path(folder, notes_rel->second.target));
  if (!notes_text) return std::nullopt;
  std::string joined;
  auto notes = parse_slide(*notes_text);
  // Only the lines are joined; a title found on the notes page is left out.
  for (std::size_t i = 0; i < notes.lines.size(); ++i) {
    if (i) joined += '\n';
    joined += notes.lines[i].text;
  }
  if (blank(joined)) return std::nullopt;
  return joined;
}

// Show order comes from the p:sldId list, whose r:id values are resolved through the
// presentation's relationships. Part numbers need not follow that order, so they serve only when
// the list yields nothing.
std::vector<std::string> slide_order(const ZipArchive& package) {
  std::vector<std::string> order;
  RelMap rels;
  if (auto text = read_entry_text(package, "ppt/_rels/presentation.xml.rels")) rels = parse_rels(*text);
  if (auto text = read_entry_text(package, "ppt/presentation.xml")) {
    xml::Reader r(*text);
    for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
      if ((e != Event::Start && e != Event::Empty) || r.name() != "p:sldId") continue;
      auto id = xml::attr(r, "r:id");
      if (!id) continue;
      auto rel = rels.find(*id);
      if (rel != rels.end()) order.push_back(resolve_part_path("ppt", rel->second.target));
    }
  }
  if (!order.empty()) return order;
  std::vector<std::pair<std::uint32_t, std::string>> numbered;
  for (auto& name : package.names())
    if (auto number = slide_entry_number(name)) numbered.emplace_back(*number, std::move(name));
  // Sorting on the parsed number puts slide2 before slide10, which sorting by name would not.
  std::stable_sort(numbered.begin(), numbered.end());
  for (auto& [number, name] : numbered) order.push_back(std::move(name));
  return order;
}

}  // namespace

std::optional<std::uint32_t> slide_entry_number(std::string_view name) {
  static constexpr std::string_view prefix = "ppt/slides/slide", suffix = ".xml";
  // The length test comes first so that prefix and suffix cannot overlap and the length computed
  // for the digits below cannot wrap. "ppt/slides/slide12.xml" leaves "12".
  if (name.size() < prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return std::nullopt;
  return parse_u32_value(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// Walks the XML events once, holding at most one open paragraph and one open shape. Text collects
// in the paragraph, a closed paragraph moves into the shape, and a closed shape goes through
// dispose. Malformed XML ends the walk, and what was finished by then is still returned.
SlideText parse_slide(std::string_view text) {
  SlideText slide;
  std::optional<SlideLine> paragraph;
  std::optional<Shape> shape;
  bool in_text = false;
  xml::Reader r(text);
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    std::string_view name = r.name();
    if (e == Event::Start || e == Event::Empty) {
      bool start = e == Event::Start;
      if (start && name == "p:sp") {
        shape = Shape{};
      } else if (start && name == "a:p") {
        paragraph = SlideLine{};
      } else if (start && name == "a:t") {
        in_text = true;
      } else if (name == "p:ph") {
        // A placeholder without a type counts as "body", so its text lands in the lines.
        if (shape) shape->placeholder = xml::attr(r, "type").value_or("body");
      } else if (name == "a:pPr") {
        // A missing or unreadable level is 0, and higher ones are capped at 8, which gives nine
        // outline levels.
        if (paragraph)
          paragraph->level = std::min<std::uint32_t>(parse_u32_value(r.raw_attr("lvl")).value_or(0), 8);
      } else if (name == "a:br") {
        if (paragraph) paragraph->text += '\n';
      } else if (name == "p:pic") {
        ++slide.images;
      }
    } else if (e == Event::End) {
      if (name == "a:t") {
        in_text = false;
      } else if (name == "a:p") {
        if (!paragraph) continue;
        SlideLine line = std::move(*paragraph);
        // Resetting makes text that follows, up to the next a:p, belong to no paragraph.
        paragraph.reset();
        // Blank paragraphs vanish here. The others go to the open shape, or straight to the slide
        // when they stand outside a p:sp, as table text does.
        if (blank(line.text)) continue;
        (shape ? shape->paragraphs : slide.lines).push_back(std::move(line));
      } else if (name == "p:sp") {
        if (!shape) continue;
        Shape closed = std::move(*shape);
        shape.reset();
        dispose(std::move(closed), slide);
      }
    } else if (in_text && paragraph) {
      // One a:t can arrive as several events, for instance around an entity, so the text is
      // appended, not assigned.
      xml::append_event_text(r, e, paragraph->text);
    }
  }
  return slide;
}

// The pointer parameter is never read; its type alone selects the overload.
const dispatch::Fields<SlideLine>& record_fields(const SlideLine*) {
  static const dispatch::Fields<SlideLine> fields{"SlideLine",
                                                  {{"text", &SlideLine::text}, {"level", &SlideLine::level}}};
  return fields;
}

const dispatch::Fields<SlidePreview>& record_fields(const SlidePreview*) {
  using S = SlidePreview;
  static const dispatch::Fields<S> fields{"SlidePreview",
                                          {{"number", &S::number},
                                           {"title", &S::title},
                                           {"lines", &S::lines},
                                           {"notes", &S::notes},
                                           {"images", &S::images}}};
  return fields;
}

util::Result<std::vector<SlidePreview>> parse_pptx(const ZipArchive& package) {
  auto order = slide_order(package);
  if (order.empty()) return util::fail(std::string(kNoSlides));
  std::vector<SlidePreview> slides;
  for (std::size_t i = 0; i < order.size() && i < kSlideLimit; ++i) {
    auto text = read_entry_text(package, order[i]);
    // A skipped part still uses up its position: if the second of three cannot be read, the
    // previews are numbered 1 and 3. The limit counts positions too.
    if (!text) continue;
    SlideText slide = parse_slide(*text);
    slides.push_back(SlidePreview{i + 1, std::move(slide.title), std::move(slide.lines), slide_notes(package, order[i]),
                                  slide.images});
  }
  return slides;
}

util::Result<std::vector<SlidePreview>> read_pptx_task(const std::string& path) {
  auto package = open_office_zip(path);
  if (!package) return std::unexpected(package.error());
  return parse_pptx(*package);
}

}  // namespace trovik::documents
