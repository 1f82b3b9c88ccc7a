#include "documents/document_commands.hpp"

#include "documents/docx_render.hpp"
#include "documents/extract_text.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "dispatch/command.hpp"

namespace trovik::documents {
namespace {

using Json = nlohmann::ordered_json;

Json slides_json(const std::vector<SlidePreview>& slides) {
  Json out = Json::array();
  for (const auto& s : slides) {
    Json lines = Json::array();
    for (const auto& line : s.lines) lines.push_back({{"text", line.text}, {"level", line.level}});
    out.push_back({{"number", s.number},
                   {"title", dispatch::text_or_null(s.title)},
                   {"lines", std::move(lines)},
                   {"notes", dispatch::text_or_null(s.notes)},
                   {"images", s.images}});
  }
  return out;
}

Json sheet_json(const SheetPreview& p) {
  return {{"sheets", p.sheets},         {"sheet", p.sheet},           {"rows", p.rows},
          {"first_row", p.first_row},   {"first_col", p.first_col},   {"total_rows", p.total_rows},
          {"total_cols", p.total_cols}, {"truncated", p.truncated}};
}

}  // namespace

void register_document_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"doc_read_docx", Thread::Blocking, dispatch::keys("path: text"), "DocxPreview",
       [](Invocation& inv) -> Json {
         auto preview = dispatch::value_or_fail(read_docx_task(inv.arg<std::string>("path")));
         return {{"html", preview.html}, {"words", preview.words}, {"truncated", preview.truncated}};
       }},
      {"doc_read_pptx", Thread::Blocking, dispatch::keys("path: text"), "SlidePreview[]",
       [](Invocation& inv) -> Json { return slides_json(dispatch::value_or_fail(read_pptx_task(inv.arg<std::string>("path")))); }},
      {"doc_read_sheet", Thread::Blocking, dispatch::keys("path: text, sheet?: text"), "SheetPreview",
       [](Invocation& inv) -> Json {
         auto path = inv.arg<std::string>("path");
         return sheet_json(dispatch::value_or_fail(read_sheet_task(path, inv.opt<std::string>("sheet"))));
       }},
      {"fs_extract_text", Thread::Blocking, dispatch::keys("path: text"), "string",
       [](Invocation& inv) -> Json { return dispatch::value_or_fail(extract_text(inv.arg<std::string>("path"))); }},
  });
}

}  // namespace trovik::documents
