#pragma once
// The blocks of a Word document: paragraphs with their inline HTML and
// plain text, and tables whose cells hold blocks again.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "documents/zip_archive.hpp"
#include "util/error.hpp"

namespace trovik::documents {

struct ListInfo {
  bool ordered = false;
  std::uint32_t level = 0;
};

struct DocxParagraph {
  std::string html;
  std::string text;
  std::optional<ListInfo> list;
  std::string tag = "p";
  std::optional<std::string> align;
};

struct DocxCell;
using DocxRow = std::vector<DocxCell>;

struct DocxBlock {
  bool is_table = false;
  DocxParagraph paragraph;    // when not a table
  std::vector<DocxRow> rows;  // when a table
};

struct DocxCell {
  std::vector<DocxBlock> blocks;
  std::uint32_t colspan = 1;

  DocxCell() = default;
  DocxCell(std::vector<DocxBlock> b, std::uint32_t span) : blocks(std::move(b)), colspan(span) {}
  DocxCell(DocxCell&&) noexcept = default;
  DocxCell& operator=(DocxCell&&) noexcept = default;
  // Tables may nest without bound: the tree is taken apart with a work
  // list, never by destructors calling each other level by level.
  ~DocxCell();
};

inline constexpr const char* kNotWord = "This doesn't look like a Word document (word/document.xml is missing).";

util::Result<std::vector<DocxBlock>> parse_docx(const ZipArchive& package, bool embed_images);

std::string docx_style_to_tag(std::string_view style_id);

}  // namespace trovik::documents
