#pragma once
// The Word preview's HTML and the document's plain text. Both walk nested
// tables with their own stack, so a hostile depth cannot exhaust the thread's.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "dispatch/record.hpp"
#include "documents/docx_model.hpp"
#include "util/error.hpp"

namespace trovik::documents {

inline constexpr std::size_t kDocxHtmlCap = 4194304;  // 4 MiB, tested at the top level

// Returns whether the HTML was cut at the cap (only with `top_level`).
bool docx_to_html(const std::vector<DocxBlock>& blocks, std::string& out, bool top_level);
void docx_to_text(const std::vector<DocxBlock>& blocks, std::string& out);

struct DocxPreview {
  std::string html;
  std::size_t words = 0;
  bool truncated = false;
};
const dispatch::Fields<DocxPreview>& record_fields(const DocxPreview*);

util::Result<DocxPreview> read_docx_task(const std::string& path);

}  // namespace trovik::documents
