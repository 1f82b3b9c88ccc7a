#include "nolari_files/browser_files.hpp"

#include <nlohmann/json.hpp>

#include "lib/dispatch/command.hpp"
#include "nolari_files/base64_payload.hpp"
#include "nolari_files/nolari_files.hpp"
#include "nolari_files/unique_file.hpp"
#include "util/json_fast.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

using nlohmann::json;

struct Line {
  std::size_t begin, end, next;  // content [begin, end); the next line starts at `next`
  std::string_view content(std::string_view text) const { return text.substr(begin, end - begin); }
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    while (end > start && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    lines.push_back({start, end, next});
    start = next;
  }
  return lines;
}

std::size_t leading_backticks(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == '`') ++n;
  return n;
}

// The fence width of an opening line, or 0.
std::size_t opening_width(std::string_view line) {
  auto s = util::trim_unicode(line);
  std::size_t n = leading_backticks(s);
  if (n < 3) return 0;
  return util::trim_unicode(s.substr(n)) == "nolari-file" ? n : 0;
}

bool closes(std::string_view line, std::size_t width) {
  auto s = util::trim_unicode(line);
  return !s.empty() && leading_backticks(s) == s.size() && s.size() >= width;
}

std::optional<NolariFile> parse_file(std::string_view body) {
  bool repeated = false;
  auto parsed = util::parse_json_fast(body, &repeated);
  if (!parsed || !parsed->is_object() || repeated) return std::nullopt;
  json& v = *parsed;
  NolariFile f;
  auto text_of = [&](const char* key, std::string& out) {
    if (!v.contains(key)) return true;
    if (!v[key].is_string()) return false;
    out = v[key].get<std::string>();
    return true;
  };
  if (!text_of("name", f.name) || !text_of("path", f.path)) return std::nullopt;
  if (v.contains("bytes")) {
    if (!v["bytes"].is_number_unsigned()) return std::nullopt;
    f.bytes = v["bytes"].get<std::uint64_t>();
  }
  if (v.contains("b64") && !v["b64"].is_null()) {
    if (!v["b64"].is_string()) return std::nullopt;
    f.b64 = std::move(v["b64"].get_ref<std::string&>());  // megabytes: moved, not copied
  }
  if (util::trim_unicode(f.name).empty() && util::trim_unicode(f.path).empty()) return std::nullopt;
  return f;
}

std::string saved_note(const NolariFile& f, const std::filesystem::path& folder) {
  std::string shown = safe_file_name(f.name, f.path);
  std::string head = "[file: " + shown + ", " + format_byte_size(f.bytes);
  if (!f.b64 || util::trim_unicode(*f.b64).empty())
    return head + " - too large to transfer; it stays in the browser's workspace]";
  try {
    auto path = write_unique_file(folder, shown, decode_base64_payload(*f.b64));
    return head + " - saved to " + util::lossy_utf8(path.string()) + "]";
  } catch (const std::exception& e) {
    return head + " - could not be saved: " + e.what() + "]";
  }
}

// Copies the text around the blocks, with `note(block)` and "\n" in place
// of each.
template <class Note>
std::string replace_blocks(const std::string& text, const std::vector<FileBlock>& blocks, Note note) {
  std::string out;
  std::size_t at = 0;
  for (const auto& b : blocks) {
    out.append(text, at, b.begin - at);
    out += note(b);
    out += "\n";
    at = b.end;
  }
  out.append(text, at);
  return out;
}

const char* kUnreadable = "[file: unreadable attachment from the browser - ignored]";

}  // namespace

std::vector<FileBlock> find_browser_files(std::string_view text) {
  auto lines = split_lines(text);
  std::vector<FileBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t width = opening_width(lines[i].content(text));
    if (width == 0) continue;
    std::size_t close = i + 1;
    while (close < lines.size() && !closes(lines[close].content(text), width)) ++close;
    if (close == lines.size()) continue;
    // A body of one line (as the browser writes it) is read where it lies.
    std::string joined;
    std::string_view body;
    if (close == i + 2) {
      body = util::trim_unicode(lines[i + 1].content(text));
    } else {
      for (std::size_t j = i + 1; j < close; ++j) joined += util::trim_unicode(lines[j].content(text));
      body = joined;
    }
    blocks.push_back({parse_file(body), lines[i].begin, lines[close].next});
    i = close;
  }
  return blocks;
}

SavedFiles save_file_blocks(const std::string& text, const std::filesystem::path& folder) {
  auto blocks = find_browser_files(text);
  if (blocks.empty()) return {text, {}};
  SavedFiles saved;
  saved.text = replace_blocks(text, blocks, [&](const FileBlock& b) -> std::string {
    if (!b.file) return kUnreadable;
    saved.raw_blocks.push_back(text.substr(b.begin, b.end - b.begin));
    return saved_note(*b.file, folder);
  });
  return saved;
}

std::string summarize_browser_files(const std::string& text) {
  auto blocks = find_browser_files(text);
  if (blocks.empty()) return text;
  return replace_blocks(text, blocks, [](const FileBlock& b) -> std::string {
    if (!b.file) return "[file: unreadable attachment]";
    return "[file: " + safe_file_name(b.file->name, b.file->path) + ", " + format_byte_size(b.file->bytes) + "]";
  });
}

}  // namespace trovik::nolari_files
