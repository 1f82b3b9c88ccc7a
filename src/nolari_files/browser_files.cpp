#include "nolari_files/browser_files.hpp"

#include <set>

#include <simdjson.h>

#include "dispatch/command.hpp"
#include "nolari_files/base64_payload.hpp"
#include "nolari_files/nolari_files.hpp"
#include "nolari_files/unique_file.hpp"
#include "util/json_fast.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

namespace od = simdjson::ondemand;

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

// Reads the whole value, so that malformed JSON anywhere in a block makes it
// unreadable; a key repeated in any object does too.
bool well_formed(od::value v) {
  od::json_type type;
  if (v.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: {
      od::object o;
      if (v.get_object().get(o)) return false;
      std::set<std::string, std::less<>> keys;
      for (auto entry : o) {
        od::field f;
        std::string_view key;
        if (std::move(entry).get(f) || f.unescaped_key().get(key) || !keys.emplace(key).second ||
            !well_formed(f.value()))
          return false;
      }
      return true;
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a)) return false;
      for (auto item : a) {
        od::value x;
        if (std::move(item).get(x) || !well_formed(x)) return false;
      }
      return true;
    }
    case od::json_type::string: return v.get_string().error() == simdjson::SUCCESS;
    case od::json_type::number: return v.get_number().error() == simdjson::SUCCESS;
    case od::json_type::boolean: return v.get_bool().error() == simdjson::SUCCESS;
    case od::json_type::null: {
      bool null = false;
      return !v.is_null().get(null) && null;
    }
  }
  return false;
}

bool read_text(od::value v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return false;
  out = s;
  return true;
}

// As nlohmann read them before: any integer that is not below zero.
bool read_size(od::value v, std::uint64_t& out) {
  od::number n;
  if (v.get_number().get(n)) return false;
  if (n.is_uint64()) out = n.get_uint64();
  else if (n.is_int64() && n.get_int64() >= 0) out = static_cast<std::uint64_t>(n.get_int64());
  else return false;
  return true;
}

// The Base64 string as a span from `base` when it holds no escape and lies
// in the text (`base` given), else its text.
bool read_base64(od::value v, const char* base, std::optional<Base64Field>& out) {
  bool null = false;
  if (!v.is_null().get(null) && null) return true;
  std::string_view token = v.raw_json_token();  // with its quotes and the space after it
  if (!token.starts_with('"')) return false;
  std::size_t close = token.find_last_of('"');
  auto raw = token.substr(1, close > 0 ? close - 1 : 0);
  if (close == 0 || raw.find('\\') != std::string_view::npos) {
    std::string_view s;
    if (v.get_string().get(s)) return false;
    out = Base64Field{0, 0, std::string(s)};
  } else if (base) {
    out = Base64Field{static_cast<std::size_t>(raw.data() - base), raw.size(), std::nullopt};
  } else {
    out = Base64Field{0, 0, std::string(raw)};
  }
  return true;
}

// `body` with `readable` bytes from its start; `base` as for read_base64.
std::optional<NolariFile> parse_file(std::string_view body, std::size_t readable, const char* base) {
  std::string padded;
  if (readable < body.size() + util::kJsonPadding) {
    padded.reserve(body.size() + util::kJsonPadding);
    padded.assign(body);
    body = padded;
    readable = padded.capacity();
    base = nullptr;
  }
  od::parser parser;
  od::document doc;
  od::object root;
  if (parser.iterate(body.data(), body.size(), readable).get(doc) || doc.get_object().get(root)) return std::nullopt;
  NolariFile f;
  std::set<std::string, std::less<>> keys;
  for (auto entry : root) {
    od::field field;
    std::string_view key;
    if (std::move(entry).get(field) || field.unescaped_key().get(key) || !keys.emplace(key).second) return std::nullopt;
    od::value v = field.value();
    bool ok = key == "name"    ? read_text(v, f.name)
              : key == "path"  ? read_text(v, f.path)
              : key == "bytes" ? read_size(v, f.bytes)
              : key == "b64"   ? read_base64(v, base, f.b64)
                               : well_formed(v);
    if (!ok) return std::nullopt;
  }
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;  // text after the object
  if (util::trim_unicode(f.name).empty() && util::trim_unicode(f.path).empty()) return std::nullopt;
  return f;
}

// Every block of `text`, whose buffer holds `readable` bytes.
std::vector<FileBlock> find_blocks(std::string_view text, std::size_t readable) {
  auto lines = split_lines(text);
  std::vector<FileBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t width = opening_width(lines[i].content(text));
    if (width == 0) continue;
    std::size_t close = i + 1;
    while (close < lines.size() && !closes(lines[close].content(text), width)) ++close;
    if (close == lines.size()) continue;
    std::optional<NolariFile> file;
    if (close == i + 2) {
      // A body of one line (as the browser writes it) is read where it lies.
      auto body = util::trim_unicode(lines[i + 1].content(text));
      auto at = static_cast<std::size_t>(body.data() - text.data());
      file = parse_file(body, readable - at, text.data());
    } else {
      std::string joined;
      for (std::size_t j = i + 1; j < close; ++j) joined += util::trim_unicode(lines[j].content(text));
      joined.reserve(joined.size() + util::kJsonPadding);
      file = parse_file(joined, joined.capacity(), nullptr);
    }
    blocks.push_back({std::move(file), lines[i].begin, lines[close].next});
    i = close;
  }
  return blocks;
}

std::string saved_note(const NolariFile& f, std::string_view text, const std::filesystem::path& folder) {
  std::string shown = safe_file_name(f.name, f.path);
  std::string head = "[file: " + shown + ", " + format_byte_size(f.bytes);
  auto b64 = f.b64 ? f.b64->in(text) : std::string_view();
  if (util::trim_unicode(b64).empty()) return head + " - too large to transfer; it stays in the browser's workspace]";
  try {
    auto path = write_unique_file(folder, shown, decode_base64_payload(b64));
    return head + " - saved to " + util::lossy_utf8(path.string()) + "]";
  } catch (const std::exception& e) {
    return head + " - could not be saved: " + e.what() + "]";
  }
}

// Copies the text around the blocks, with `note(block)` and "\n" in place
// of each.
template <class Note>
std::string replace_blocks(const BrowserText& t, Note note) {
  std::string out;
  std::size_t at = 0;
  for (const auto& b : t.blocks) {
    out.append(t.text, at, b.begin - at);
    out += note(b);
    out += "\n";
    at = b.end;
  }
  out.append(t.text, at);
  return out;
}

const char* kUnreadable = "[file: unreadable attachment from the browser - ignored]";

}  // namespace

BrowserText read_browser_text(std::string text) {
  // Room past the end lets a block that closes the text be read in place.
  text.reserve(text.size() + util::kJsonPadding);
  auto blocks = find_blocks(text, text.capacity());
  return {std::move(text), std::move(blocks)};
}

SavedFiles save_file_blocks(const BrowserText& t, const std::filesystem::path& folder) {
  if (t.blocks.empty()) return {t.text, {}};
  SavedFiles saved;
  saved.text = replace_blocks(t, [&](const FileBlock& b) -> std::string {
    return b.file ? saved_note(*b.file, t.text, folder) : kUnreadable;
  });
  // Copied once the files are on disk: a block may be megabytes.
  for (const auto& b : t.blocks)
    if (b.file) saved.raw_blocks.push_back(t.text.substr(b.begin, b.end - b.begin));
  return saved;
}

std::string summarize_browser_files(const BrowserText& t) {
  if (t.blocks.empty()) return t.text;
  return replace_blocks(t, [](const FileBlock& b) -> std::string {
    if (!b.file) return "[file: unreadable attachment]";
    return "[file: " + safe_file_name(b.file->name, b.file->path) + ", " + format_byte_size(b.file->bytes) + "]";
  });
}

}  // namespace trovik::nolari_files
