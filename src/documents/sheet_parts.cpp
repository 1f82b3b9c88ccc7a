/*
 * Finds the pieces of a zipped workbook by following its relationship files. The workbook part is
 * located first, then its own relationships are loaded, and add_sheet looks sheet ids up in them,
 * so read_workbook_rels has to run before the first add_sheet. parse_cell_ref stands apart and
 * works on text alone.
 */
#include "documents/sheet_parts.hpp"

namespace trovik::documents {
namespace {

// Compares just the last segment of the type URI, so different prefixes match alike. The strict
// size test keeps the index of the '/' in range.
bool type_is(const PackageRel& rel, std::string_view kind) {
  const std::string& type = rel.rel_type;
  return type.size() > kind.size() && type.compare(type.size() - kind.size(), kind.size(), kind) == 0 &&
         type[type.size() - kind.size() - 1] == '/';
}

}  // namespace

std::string office_document_part(const ZipArchive& package, const std::string& fallback) {
  auto text = read_entry_text(package, "_rels/.rels");
  if (!text) return fallback;
  for (const auto& [id, rel] : parse_rels(*text))
    if (type_is(rel, "officeDocument") && !rel.external) return resolve_part_path("", rel.target);
  return fallback;
}

WorkbookParts read_workbook_rels(const ZipArchive& package, const std::string& workbook_path) {
  WorkbookParts parts;
  auto slash = workbook_path.rfind('/');
  parts.folder = slash == std::string::npos ? "" : workbook_path.substr(0, slash);
  std::string file = slash == std::string::npos ? workbook_path : workbook_path.substr(slash + 1);
  bool binary = workbook_path.ends_with(".bin");
  // These conventional names stay in force when the relationships are missing or name no such
  // part.
  parts.shared_strings = resolve_part_path(parts.folder, binary ? "sharedStrings.bin" : "sharedStrings.xml");
  parts.styles = resolve_part_path(parts.folder, binary ? "styles.bin" : "styles.xml");
  if (auto text = read_entry_text(package, resolve_part_path(parts.folder, "_rels/" + file + ".rels")))
    parts.rels = parse_rels(*text);
  for (const auto& [id, rel] : parts.rels) {
    if (rel.external) continue;
    if (type_is(rel, "sharedStrings")) parts.shared_strings = resolve_part_path(parts.folder, rel.target);
    else if (type_is(rel, "styles")) parts.styles = resolve_part_path(parts.folder, rel.target);
  }
  return parts;
}

void add_sheet(WorkbookParts& parts, std::string name, const std::string& rel_id) {
  SheetPart sheet;
  auto rel = parts.rels.find(rel_id);
  if (rel != parts.rels.end()) {
    sheet.path = resolve_part_path(parts.folder, rel->second.target);
    sheet.has_cells = type_is(rel->second, "worksheet");
  }
  // Both lists grow together even for an unknown id, which leaves an empty path, so a position in
  // names is also the position in sheets.
  parts.names.push_back(std::move(name));
  parts.sheets.push_back(std::move(sheet));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t col = 0, row = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Letters are base-26 digits from 1 to 26: "AB" gives 1 * 26 + 2 = 28, returned as column 27.
    // The 0x20 bit folds upper case to lower.
    col = col * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (col > 0xFFFFFFFFull) return std::nullopt;
    ++i;
  }
  // Letters alone or digits alone are no reference.
  if (i == 0 || i == ref.size()) return std::nullopt;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (row > 0xFFFFFFFFull) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

}  // namespace trovik::documents
