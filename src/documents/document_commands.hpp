#pragma once

namespace trovik::documents {

// doc_read_docx, doc_read_pptx, doc_read_sheet and fs_extract_text.
void register_document_commands();

}  // namespace trovik::documents
