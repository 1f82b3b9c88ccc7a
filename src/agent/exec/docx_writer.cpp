#include "agent/exec/docx_writer.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "agent/exec/file_text.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/args.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"http://schemas.openxmlformat"
    "s.org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlform"
    "ats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override P"
    "artName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessin"
    "gml.document.main+xml\"/><Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlfo"
    "rmats-officedocument.wordprocessingml.styles+xml\"/></Types>";
constexpr std::string_view kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"http://schemas.openx"
    "mlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformat"
    "s.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
constexpr std::string_view kDocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"http://schemas.openx"
    "mlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformat"
    "s.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>";
constexpr std::string_view kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles xmlns:w=\"http://schemas.openxm"
    "lformats.org/wordprocessingml/2006/main\">\n<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Cali"
    "bri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"2"
    "2\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\""
    "auto\"/></w:pPr></w:pPrDefault></w:docDefaults>\n<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId"
    "=\"Normal\"><w:name w:val=\"Normal\"/></w:style>\n<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:n"
    "ame w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"240\"/></w:pPr><w:rPr><w:b"
    "/><w:color w:val=\"1F2A44\"/><w:sz w:val=\"48\"/></w:rPr></w:style>\n<w:style w:type=\"paragraph\" w:sty"
    "leId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spaci"
    "ng w:before=\"280\" w:after=\"100\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"2F"
    "4A8A\"/><w:sz w:val=\"32\"/></w:rPr></w:style>\n<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:"
    "name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"200\" w"
    ":after=\"80\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"2F4A8A\"/><w:sz w:val=\""
    "26\"/></w:rPr></w:style>\n<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3"
    "\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:"
    "sz w:val=\"23\"/></w:rPr></w:style>\n<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Q"
    "uote\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"567\"/></w:pPr><w:rPr><w:i/><w:color w:val=\""
    "555555\"/></w:rPr></w:style>\n<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><"
    "w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Consolas"
    "\" w:hAnsi=\"Consolas\"/><w:sz w:val=\"19\"/></w:rPr></w:style>\n</w:styles>";
constexpr std::string_view kDocumentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document xmlns:w=\"http://schemas.openxm"
    "lformats.org/wordprocessingml/2006/main\"><w:body>";
constexpr std::string_view kDocumentTail =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\""
    " w:left=\"1134\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
constexpr std::string_view kRule =
    "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:color=\"BFBFBF\"/></w:pBdr></w:pPr></w:p>";
constexpr std::string_view kTableStart =
    "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>"
    "<w:top w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/><w:left w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/><w:right w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/>"
    "<w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/><w:insideV w:val=\"single\" w:sz=\"4\" w:color=\"BFBFBF\"/>"
    "</w:tblBorders></w:tblPr>";
constexpr std::string_view kHeaderCell = "<w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EAF0FB\"/></w:tcPr>";
constexpr std::string_view kCodeRun =
    "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>";

void flush_run(std::string& buffer, std::string& out, bool bold, bool italic, bool code) {
  if (buffer.empty()) return;
  std::string props = std::string(bold ? "<w:b/>" : "") + (italic ? "<w:i/>" : "") + (code ? std::string(kCodeRun) : "");
  out += "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
         docx_escape(buffer) + "</w:t></w:r>";
  buffer.clear();
}

std::string paragraph(std::optional<std::string_view> style, const std::string& runs,
                      std::optional<unsigned> indent = std::nullopt) {
  std::string props;
  if (style) props += "<w:pStyle w:val=\"" + std::string(*style) + "\"/>";
  if (indent) props += "<w:ind w:left=\"" + std::to_string(*indent) + "\" w:hanging=\"300\"/>";
  return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + runs + "</w:p>";
}

std::string plain_run(std::string_view text) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string> table_cells(std::string_view line) {
  std::string_view row = util::trim_unicode(line);
  while (!row.empty() && row.front() == '|') row.remove_prefix(1);
  while (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    auto bar = row.find('|', start);
    cells.emplace_back(util::trim_unicode(row.substr(start, bar == std::string_view::npos ? row.npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

bool is_separator_row(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
    return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
  });
}

std::size_t leading_blanks(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && is_blank(line[n])) ++n;
  return n;
}

// The table from lines[i] on; i ends past it.
std::string table(const std::vector<std::string_view>& lines, std::size_t& i) {
  std::vector<std::vector<std::string>> rows;
  while (i < lines.size() && util::trim_unicode(lines[i]).starts_with("|")) {
    auto cells = table_cells(lines[i++]);
    if (!is_separator_row(cells)) rows.push_back(std::move(cells));
  }
  // A table needs at least one row; a block of separators alone writes none.
  if (rows.empty()) return "";
  std::string out(kTableStart);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "<w:tr>";
    for (const auto& cell : rows[r])
      out += "<w:tc>" + (r == 0 ? std::string(kHeaderCell) : "") + "<w:p>" +
             docx_inline_runs(r == 0 ? "**" + cell + "**" : cell) + "</w:p></w:tc>";
    out += "</w:tr>";
  }
  return out + "</w:tbl><w:p/>";
}

std::optional<std::string> numbered_prefix(std::string_view t) {
  auto at = t.find(". ");
  if (at == std::string_view::npos || at >= 4) return std::nullopt;
  for (std::size_t k = 0; k < at; ++k)
    if (t[k] < '0' || t[k] > '9') return std::nullopt;
  return std::string(t.substr(0, at));
}

std::string line_paragraph(std::string_view line, std::string_view t) {
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes < t.size() && is_blank(t[hashes])) {
    static constexpr std::string_view kStyles[] = {"Title", "Heading1", "Heading2", "Heading3"};
    return paragraph(kStyles[std::min<std::size_t>(hashes, 4) - 1],
                     docx_inline_runs(util::trim_unicode(t.substr(hashes + 1))));
  }
  if (t == "---" || t == "***") return std::string(kRule);
  const unsigned indent = 420 + 360 * static_cast<unsigned>(leading_blanks(line) / 2);
  if (t.size() > 1 && (t.starts_with("- ") || t.starts_with("* ")))
    return paragraph(std::nullopt, plain_run("\u2022\t") + docx_inline_runs(t.substr(2)), indent);
  if (t.size() >= 4 && t.starts_with("\u2022 "))
    return paragraph(std::nullopt, plain_run("\u2022\t") + docx_inline_runs(t.substr(4)), indent);
  if (auto number = numbered_prefix(t))
    return paragraph(std::nullopt, plain_run(*number + ".\t") + docx_inline_runs(t.substr(number->size() + 2)),
                     indent);
  if (t.size() > 1 && t.starts_with("> ")) return paragraph("Quote", docx_inline_runs(t.substr(2)));
  return paragraph(std::nullopt, docx_inline_runs(t));
}

struct ZipSource {
  zip_source_t* src = nullptr;
  ~ZipSource() {
    if (src) zip_source_free(src);
  }
};

std::string zip_error_text(zip_error_t* e) { return zip_error_strerror(e); }

// The package through a temporary file beside the target and a rename, so a
// failed write never destroys the file that was there.
util::Result<void> replace_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::path target = fs::is_symlink(path, ec) ? fs::weakly_canonical(path, ec) : path;
  if (ec) target = path;
  struct stat old {};
  mode_t mode = 0666 & ~[] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  if (::stat(target.c_str(), &old) == 0) mode = old.st_mode & 07777;
  fs::path tmp = target;
  tmp += ".tmp-" + util::random_uuid_v4_hex();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return util::fail(util::os_error_text(err));
  }
  return {};
}

}  // namespace

std::string docx_escape(std::string_view text) {
  // XML 1.0 allows no control character but tab, line feed and carriage
  // return, nor U+FFFE and U+FFFF: one of them makes Word refuse the file.
  std::string allowed;
  allowed.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
    if (b == 0xEF && (text.substr(i + 1, 2) == "\xBF\xBE" || text.substr(i + 1, 2) == "\xBF\xBF")) {
      i += 2;
      continue;
    }
    allowed += text[i];
  }
  return util::escape_markup(allowed, false);
}

std::string docx_inline_runs(std::string_view text) {
  std::string out, buffer;
  bool bold = false, italic = false;
  std::size_t i = 0;
  bool after_alnum = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '`') {
      auto close = text.find('`', i + 1);
      if (close != std::string_view::npos) {
        flush_run(buffer, out, bold, italic, false);
        buffer = std::string(text.substr(i + 1, close - i - 1));
        flush_run(buffer, out, bold, italic, true);
        i = close + 1;
        after_alnum = false;
        continue;
      }
    } else if (c == '*') {
      flush_run(buffer, out, bold, italic, false);
      if (i + 1 < text.size() && text[i + 1] == '*') {
        bold = !bold;
        i += 2;
      } else {
        italic = !italic;
        ++i;
      }
      after_alnum = false;
      continue;
    } else if (c == '_' && !after_alnum) {
      flush_run(buffer, out, bold, italic, false);
      italic = !italic;
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t ch = util::decode_utf8(text, i);
    if (i == start) ++i;
    buffer.append(text.substr(start, i - start));
    after_alnum = util::is_alphanumeric(ch);
  }
  flush_run(buffer, out, bold, italic, false);
  return out;
}

std::string docx_body(std::string_view markdown) {
  auto lines = split_lines(markdown);
  std::string body;
  bool in_code = false;
  for (std::size_t i = 0; i < lines.size();) {
    std::string_view line = lines[i];
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    std::string_view t = line.substr(leading_blanks(line));
    if (t.starts_with("```")) {
      in_code = !in_code;
    } else if (in_code) {
      body += paragraph("Code", plain_run(docx_escape(line)));
    } else if (t.empty()) {
    } else if (t.starts_with("|")) {
      body += table(lines, i);
      continue;
    } else {
      body += line_paragraph(lines[i], t);
    }
    ++i;
  }
  return body;
}

util::Result<std::string> docx_package(const std::string& body) {
  const std::string document = std::string(kDocumentHead) + body + std::string(kDocumentTail);
  const std::pair<const char*, std::string_view> parts[] = {{"[Content_Types].xml", kContentTypes},
                                                            {"_rels/.rels", kPackageRels},
                                                            {"word/_rels/document.xml.rels", kDocumentRels},
                                                            {"word/styles.xml", kStyles},
                                                            {"word/document.xml", document}};
  zip_error_t error;
  zip_error_init(&error);
  ZipSource buffer{zip_source_buffer_create(nullptr, 0, 0, &error)};
  if (!buffer.src) return util::fail(zip_error_text(&error));
  zip_t* archive = zip_open_from_source(buffer.src, ZIP_TRUNCATE, &error);
  if (!archive) return util::fail(zip_error_text(&error));
  zip_source_keep(buffer.src);
  for (const auto& [name, data] : parts) {
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = part ? zip_file_add(archive, name, part, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (part) zip_source_free(part);
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      return util::fail(why);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    return util::fail(why);
  }
  zip_stat_t st;
  if (zip_source_stat(buffer.src, &st) != 0 || zip_source_open(buffer.src) != 0)
    return util::fail(zip_error_strerror(zip_source_error(buffer.src)));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t read = zip_source_read(buffer.src, bytes.data(), st.size);
  zip_source_close(buffer.src);
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size)
    return util::fail(zip_error_strerror(zip_source_error(buffer.src)));
  return bytes;
}

ToolOutcome exec_create_document(const json& args) {
  std::string given(util::trim_unicode(text_arg(args, "path")));
  std::string markdown = text_arg(args, "markdown");
  if (given.empty() || util::trim_unicode(markdown).empty())
    return outcome_error("create_document needs a path and the markdown content");
  fs::path path = resolve_agent_path(given);
  std::string ext = path.extension().string();
  if (g_ascii_strcasecmp(ext.c_str(), ".docx") != 0) path.replace_extension(".docx");
  const std::string shown = util::lossy_utf8(path.string());
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
      return outcome_error("could not create folder " + util::lossy_utf8(path.parent_path().string()) + ": " +
                           util::os_error_text(ec.value()));
  }
  auto package = docx_package(docx_body(markdown));
  if (!package) return outcome_error("could not build the document: " + package.error().message);
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (auto written = replace_file(path, *package); !written)
    return outcome_error("could not write " + shown + ": " + written.error().message + " (is it open in Word?)");
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) size = 0;
  const std::string bytes = std::to_string(size);
  ToolOutcome out;
  out.text = "Created " + shown + " (" + bytes + " bytes)";
  out.value = {{"result", std::string(existed ? "Overwrote" : "Created") + " Word document " + shown + " (" + bytes +
                              " bytes on disk). Tell the user this exact path."},
               {"path", shown},
               {"bytes", size}};
  return out;
}

}  // namespace trovik::agent
