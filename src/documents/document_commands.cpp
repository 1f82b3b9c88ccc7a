/*
 * Connects four command names to the functions that read documents. Each argument struct comes
 * with a record_fields overload, chosen by its pointer type, that pairs field names with members,
 * and each lambda unpacks the record into the reader's parameters.
 */
#include "documents/document_commands.hpp"

#include "documents/docx_render.hpp"
#include "documents/extract_text.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "dispatch/typed_command.hpp"

namespace trovik::documents {
namespace {

// The document a command reads: doc_read_docx, doc_read_pptx and fs_extract_text.
struct DocumentPathArgs {
  std::string path;
};
const dispatch::Fields<DocumentPathArgs>& record_fields(const DocumentPathArgs*) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const dispatch::Fields<DocumentPathArgs> fields{"DocumentPathArgs", {{"path", &DocumentPathArgs::path}}};
  return fields;
}

struct DocReadSheetArgs {
  std::string path;
  // Passed on unchanged when absent, which leaves the choice of sheet to read_sheet_task.
  std::optional<std::string> sheet;
};
const dispatch::Fields<DocReadSheetArgs>& record_fields(const DocReadSheetArgs*) {
  static const dispatch::Fields<DocReadSheetArgs> fields{
      "DocReadSheetArgs", {{"path", &DocReadSheetArgs::path}, {"sheet", &DocReadSheetArgs::sheet}}};
  return fields;
}

}  // namespace

void register_document_commands() {
  using dispatch::Thread;
  // read_docx_task and extract_text open and parse their file within the call, hence
  // Thread::Blocking.
  dispatch::register_commands({
      dispatch::command("doc_read_docx", Thread::Blocking, [](const DocumentPathArgs& a) { return read_docx_task(a.path); }),
      dispatch::command("doc_read_pptx", Thread::Blocking, [](const DocumentPathArgs& a) { return read_pptx_task(a.path); }),
      dispatch::command("doc_read_sheet", Thread::Blocking,
                        [](const DocReadSheetArgs& a) { return read_sheet_task(a.path, a.sheet); }),
      dispatch::command("fs_extract_text", Thread::Blocking, [](const DocumentPathArgs& a) { return extract_text(a.path); }),
  });
}

}  // namespace trovik::documents
