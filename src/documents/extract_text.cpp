/*
 * Extracts readable text from a file, choosing the method by its extension. Word, slide and
 * spreadsheet files are parsed into their models and written out line by line, PDFs go through a
 * text extractor, and everything else is read as plain text. Successful results pass through
 * truncate_text, which limits their length, and errors from opening or parsing go back to the
 * caller.
 */
#include "documents/extract_text.hpp"

#include <algorithm>

#include "documents/docx_render.hpp"
#include "documents/office_package.hpp"
#include "documents/pdf_text.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "util/file_name.hpp"
#include "util/one_of.hpp"
#include "util/os_error.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace trovik::documents {
namespace {

using util::one_of;

using Result = util::Result<std::string>;

Result word_text(const std::string& path) {
  auto package = open_office_zip(path);
  if (!package) return std::unexpected(package.error());
  // Image bytes aren't needed for text, so embedding is off.
  auto blocks = parse_docx(*package, false);
  if (!blocks) return std::unexpected(blocks.error());
  std::string out;
  docx_to_text(*blocks, out);
  return truncate_text(std::move(out));
}

Result slides_text(const std::string& path) {
  auto package = open_office_zip(path);
  if (!package) return std::unexpected(package.error());
  auto slides = parse_pptx(*package);
  if (!slides) return std::unexpected(slides.error());
  std::string out;
  for (const auto& slide : *slides) {
    out += "## Slide " + std::to_string(slide.number);
    if (slide.title) out += ": " + *slide.title;
    out += '\n';
    for (const auto& line : slide.lines) {
      for (std::uint32_t i = 0; i < line.level; ++i) out += "  ";
      std::string text = line.text;
      // A line break inside an entry would split it, so it becomes a space and each entry stays
      // one bullet. Speaker notes keep theirs.
      std::replace(text.begin(), text.end(), '\n', ' ');
      out += "- " + text + "\n";
    }
    if (slide.notes) out += "Notes: " + *slide.notes + "\n";
    out += '\n';
  }
  return truncate_text(std::move(out));
}

Result sheet_text(const std::string& path) {
  auto workbook = open_spreadsheet(path);
  if (!workbook) return std::unexpected(workbook.error());
  std::string out;
  for (const auto& name : (*workbook)->sheet_names()) {
    auto sheet = read_sheet(**workbook, name);
    // One unreadable sheet fails the whole extraction, even if earlier sheets have already
    // produced text.
    if (!sheet) return std::unexpected(sheet.error());
    out += "## Sheet: " + sheet->sheet + " (" + std::to_string(sheet->total_rows) + " rows x " +
           std::to_string(sheet->total_cols) + " columns)\n";
    for (const auto& row : sheet->rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += '\t';
        out += row[i];
      }
      out += '\n';
      // Stops once the limit is passed, so the remaining rows aren't written and later sheets
      // aren't read.
      if (out.size() > kExtractLimit) return truncate_text(std::move(out));
    }
    out += '\n';
  }
  return truncate_text(std::move(out));
}

Result pdf_text(const std::string& path) {
  // The size check comes before the extractor, so a refused file is never parsed.
  if (auto refused = check_preview_size(path)) return util::fail(*refused);
  auto text = extract_pdf_text(path);
  if (!text) return text;
  // Extraction that yields just whitespace is reported as an error instead of an empty success.
  if (util::trim_unicode(*text).empty()) return util::fail(std::string(kNoTextLayer));
  return truncate_text(std::move(*text));
}

Result plain_text(const std::string& path) {
  auto read = util::read_regular_file(path, kPlainReadLimit);
  if (!read) {
    const auto& e = read.error();
    if (e.failure == util::FileFailure::Open) return util::fail("Could not open " + path + ": " + util::os_error_text(e.err));
    if (e.failure == util::FileFailure::NotRegular) return util::fail("Could not read " + path + ": not a regular file");
    return util::fail("Could not read " + path + ": " + util::os_error_text(e.err));
  }
  const std::string& bytes = read->bytes;
  // A zero byte near the start marks the file as binary. This runs before the UTF-8 test because a
  // zero byte is valid UTF-8 and would pass it.
  if (std::string_view(bytes).substr(0, kBinaryProbe).find('\0') != std::string_view::npos)
    return util::fail(std::string(kBinaryFile));
  return truncate_text(util::is_valid_utf8(bytes) ? bytes : util::lossy_utf8(bytes));
}

}  // namespace

std::string truncate_text(std::string text) {
  if (text.size() <= kExtractLimit) return text;
  // Cuts at a character boundary. If a three-byte character starts one byte before the limit, the
  // byte at the limit is a continuation byte, so the cut moves back one and drops the character
  // whole. The marker is added after the cut, so the result can be slightly longer than
  // kExtractLimit.
  std::size_t at = kExtractLimit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  text += "\n\u2026 (truncated)";
  return text;
}

util::Result<std::string> extract_text(const std::string& path) {
  std::string ext = util::lowercase_extension(path);
  if (one_of(ext, {"docx", "docm", "dotx", "dotm"})) return word_text(path);
  if (one_of(ext, {"pptx", "pptm", "ppsx", "potx"})) return slides_text(path);
  if (one_of(ext, {"xlsx", "xlsm", "xlsb", "xls", "xla", "ods"})) return sheet_text(path);
  if (ext == "pdf") return pdf_text(path);
  // Also takes files without an extension or with an unknown one; plain_text turns away those that
  // look binary.
  return plain_text(path);
}

}  // namespace trovik::documents
