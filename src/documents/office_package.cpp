/*
 * Opens office packages and gives their readers the parts they share. A path becomes an archive
 * once its size is accepted, entries are then read under a byte limit, and relationship targets
 * are resolved into entry names. Opening fails with a sentence for the user, while an entry that
 * cannot be read gives an empty optional.
 */
#include "documents/office_package.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "util/text.hpp"
#include "util/os_error.hpp"
#include "documents/xml_reader.hpp"
#include "util/blocking_call.hpp"

namespace trovik::documents {

std::optional<std::string> check_preview_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "Could not open " + path + ": " + util::os_error_text(errno);
  auto size = static_cast<std::uint64_t>(st.st_size);
  // Exactly 60 MiB still passes. The division rounds down, so a file one byte over is reported as
  // 60 MB.
  if (size > kPreviewLimit)
    return "Too large to preview here (" + std::to_string(size / 1048576) +
           " MB) - open it with its usual app instead.";
  return std::nullopt;
}

util::Result<ZipArchive> open_office_zip(const std::string& path) {
  util::note_blocking_call("office reader", "");
  // The size is checked before the archive is opened, so an oversized file is refused without
  // being read.
  if (auto refused = check_preview_size(path)) return util::fail(*refused);
  auto archive = ZipArchive::open(path);
  // A file we may not read is not a damaged one.
  if (!archive && archive.error().os_error != 0)
    return util::fail("Could not open " + path + ": " + util::os_error_text(archive.error().os_error));
  if (!archive) return util::fail(std::string(kNotOffice));
  return std::move(*archive);
}

std::optional<std::string> read_entry_bytes(const ZipArchive& package, std::string_view name, std::uint64_t limit) {
  return package.read(name, limit);
}

std::optional<std::string> read_entry_text(const ZipArchive& package, std::string_view name) {
  auto bytes = package.read(name, kEntryLimit);
  if (!bytes) return std::nullopt;
  if (util::is_valid_utf8(*bytes)) return bytes;
  return util::lossy_utf8(*bytes);
}

// Entries without an Id or Target are passed over, a repeated Id keeps its last target, and broken
// XML yields what came before the break.
RelMap parse_rels(std::string_view text) {
  RelMap rels;
  xml::Reader reader(text);
  for (;;) {
    auto e = reader.next();
    if (e == xml::Event::Eof || e == xml::Event::Error) break;
    if ((e != xml::Event::Start && e != xml::Event::Empty) || xml::local_name(reader.name()) != "Relationship")
      continue;
    auto id = xml::attr(reader, "Id");
    auto target = xml::attr(reader, "Target");
    if (!id || !target) continue;
    auto mode = xml::attr(reader, "TargetMode");
    bool external = mode && g_ascii_strcasecmp(mode->c_str(), "external") == 0;
    rels[*id] = PackageRel{*target, xml::attr(reader, "Type").value_or(""), external};
  }
  return rels;
}

// A target with a leading slash starts at the package root, others at base: "xl/worksheets" with
// "../media/a.png" gives "xl/media/a.png". A ".." above the root is dropped, so the result never
// climbs out of the package.
std::string resolve_part_path(std::string_view base, std::string_view target) {
  std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                           : std::string(base) + "/" + std::string(target);
  // These views point into joined, which must stay unchanged until out is built.
  std::vector<std::string_view> kept;
  std::string_view rest = joined;
  while (true) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::string out;
  for (auto segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::string html_escape(std::string_view text) { return util::escape_markup(text, true); }

std::optional<std::uint32_t> parse_u32_value(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string data_url(std::string_view mime, std::string_view bytes) {
  std::string out = "data:" + std::string(mime) + ";base64,";
  std::size_t prefix = out.size();
  // Room for the whole encoding, as g_base64_encode_step asks.
  out.resize(prefix + (bytes.size() / 3 + 1) * 4 + 4);
  gint state = 0, save = 0;
  auto* dest = reinterpret_cast<gchar*>(out.data() + prefix);
  gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, dest, &state,
                                 &save);
  // state and save carry the one or two bytes left over from the step, and the close writes them
  // with padding. Four input bytes reserve 12 characters and use 8.
  n += g_base64_encode_close(FALSE, dest + n, &state, &save);
  out.resize(prefix + n);
  return out;
}

}  // namespace trovik::documents
