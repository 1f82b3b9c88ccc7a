/*
 * Parses a ZIP archive held in memory and leaves only the inflating to zlib. Opening finds the end
 * record, walks the central directory it points to and keeps one entry per member together with
 * the bytes. Reading goes from such an entry to the member's local header, then copies or inflates
 * the data behind it. The sizes used come from the central directory, not from the local header.
 */
#include "documents/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace trovik::documents {
namespace {

// Little-endian: the bytes 34 12 give 0x1234. There is no bounds check, so callers test the range
// first. The casts keep a byte of 0x80 or more from being sign-extended.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The expected size only guides the first allocation. The cap is tested on the real output after
// each buffer, so out passes it by at most one buffer before the error.
std::variant<std::string, ZipError> inflate_raw(std::string_view in, std::uint64_t expected) {
  z_stream z{};
  // Negative window bits select raw deflate data, which is what a ZIP member holds, with no zlib
  // header or checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return ZipError{"could not start decompression"};
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kZipMemberCap)));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return ZipError{"the document is damaged (bad compressed data)"};
    }
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kZipMemberCap) {
      inflateEnd(&z);
      return ZipError{"the document expands to more than 256 MB"};
    }
    // Spare room in the buffer shows that inflate had nothing more to give. If the buffer is full,
    // output may still be pending, so the loop goes on.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return ZipError{"the document is damaged (truncated data)"};
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

std::variant<ZipArchive, ZipError> ZipArchive::open(std::string bytes) {
  std::string_view b(bytes);
  const ZipError not_zip{"not a valid document (no ZIP directory)"};
  if (b.size() < 22) return not_zip;
  // The end record sits in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
  std::size_t lowest = b.size() > 65557 ? b.size() - 65557 : 0;
  std::size_t end = std::string_view::npos;
  // Runs backwards from the last place a 22-byte record fits, so the match nearest the end wins.
  // For 100 bytes the first offset tried is 78.
  for (std::size_t at = b.size() - 22 + 1; at-- > lowest;)
    if (u32(b, at) == 0x06054b50) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) return not_zip;
  std::uint64_t count = u16(b, end + 10), dir_size = u32(b, end + 12), dir_offset = u32(b, end + 16);
  // Both values come from 32-bit fields, so their 64-bit sum cannot wrap.
  if (dir_offset + dir_size > b.size()) return not_zip;
  ZipArchive zip;
  std::size_t at = static_cast<std::size_t>(dir_offset);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > b.size() || u32(b, at) != 0x02014b50) return not_zip;
    Entry e;
    e.method = static_cast<std::uint16_t>(u16(b, at + 10));
    e.compressed = u32(b, at + 20);
    e.size = u32(b, at + 24);
    std::size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    e.local_offset = u32(b, at + 42);
    if (at + 46 + name_len > b.size()) return not_zip;
    e.name = std::string(b.substr(at + 46, name_len));
    zip.entries_.push_back(std::move(e));
    // This may step past the end of the bytes; the check at the top of the next round catches that
    // before anything is read.
    at += 46 + name_len + extra_len + comment_len;
  }
  // Moved last, because b is a view of bytes.
  zip.bytes_ = std::move(bytes);
  return zip;
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

bool ZipArchive::has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

std::variant<std::string, ZipError> ZipArchive::read(std::string_view name) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
  if (it == entries_.end()) return ZipError{"the document has no " + std::string(name)};
  std::string_view b(bytes_);
  const ZipError damaged{"the document is damaged (bad member " + it->name + ")"};
  std::size_t at = static_cast<std::size_t>(it->local_offset);
  if (at + 30 > b.size() || u32(b, at) != 0x04034b50) return damaged;
  // The local header has its own name and extra lengths, and the extra field may differ from the
  // directory's, so both are read here.
  std::size_t data = at + 30 + u16(b, at + 26) + u16(b, at + 28);
  // The first test keeps the subtraction in the second from wrapping.
  if (data > b.size() || it->compressed > b.size() - data) return damaged;
  std::string_view raw = b.substr(data, static_cast<std::size_t>(it->compressed));
  if (it->method == 0) {
    if (raw.size() > kZipMemberCap) return ZipError{"the document expands to more than 256 MB"};
    return std::string(raw);
  }
  if (it->method == 8) return inflate_raw(raw, it->size);
  return ZipError{"the document uses an unsupported compression method"};
}

}  // namespace trovik::documents
