#include "documents/document_commands.hpp"

#include "documents/docx_render.hpp"
#include "documents/extract_text.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "dispatch/command.hpp"

namespace trovik::documents {

void register_document_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  dispatch::register_records({dispatch::shape_of<DocxPreview>(), dispatch::shape_of<SlideLine>(),
                              dispatch::shape_of<SlidePreview>(), dispatch::shape_of<SheetPreview>()});
  dispatch::register_commands({
      {"doc_read_docx", Thread::Blocking, dispatch::keys("path: text"), "DocxPreview",
       [](Invocation& inv) -> Json {
         return dispatch::record_json(dispatch::value_or_fail(read_docx_task(inv.arg<std::string>("path"))));
       }},
      {"doc_read_pptx", Thread::Blocking, dispatch::keys("path: text"), "SlidePreview[]",
       [](Invocation& inv) -> Json { return dispatch::records_json(dispatch::value_or_fail(read_pptx_task(inv.arg<std::string>("path")))); }},
      {"doc_read_sheet", Thread::Blocking, dispatch::keys("path: text, sheet?: text"), "SheetPreview",
       [](Invocation& inv) -> Json {
         auto path = inv.arg<std::string>("path");
         return dispatch::record_json(dispatch::value_or_fail(read_sheet_task(path, inv.opt<std::string>("sheet"))));
       }},
      {"fs_extract_text", Thread::Blocking, dispatch::keys("path: text"), "string",
       [](Invocation& inv) -> Json { return dispatch::value_or_fail(extract_text(inv.arg<std::string>("path"))); }},
  });
}

}  // namespace trovik::documents
