#pragma once
// The package structure that .xlsx and .xlsb workbooks share: the workbook
// part, its relationships, and which part holds each sheet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/office_package.hpp"

namespace trovik::documents {

struct SheetPart {
  std::string path;
  bool has_cells = true;  // false for chart and dialog sheets, and macro sheets
};

struct WorkbookParts {
  std::string folder;  // of the workbook part, targets resolve against it
  RelMap rels;
  std::vector<std::string> names;
  std::vector<SheetPart> sheets;
  std::string shared_strings, styles;
  bool is_1904 = false;
};

// The target of the package's officeDocument relationship, or `fallback`.
std::string office_document_part(const ZipArchive& package, const std::string& fallback);
WorkbookParts read_workbook_rels(const ZipArchive& package, const std::string& workbook_path);
void add_sheet(WorkbookParts& parts, std::string name, const std::string& rel_id);

// "B3" -> (row 2, column 1), 0-based; nothing for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view ref);

}  // namespace trovik::documents
