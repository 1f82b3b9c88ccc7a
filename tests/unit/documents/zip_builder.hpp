/*
 * Packs members with zlib as bare deflate data or keeps them as they are, then lays local headers,
 * a central directory and an end record around them. A Member carries its method, CRC and size,
 * and zip_of_members copies those fields into both headers without checking them against the
 * packed bytes. A test can therefore alter a Member between making it and writing the archive.
 * zip_of joins the two steps for ordinary archives.
 */
#pragma once
// ZIP archives built byte by byte, so a test can write what no office
// program writes: lying sizes, odd methods, cut members.
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace trovik::testing {

// Low byte first, and bits above the sixteenth are dropped: 0x12345 writes 45 23.
inline void put16(std::string& o, unsigned v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& o, unsigned long v) {
  put16(o, v & 0xFFFF);
  put16(o, (v >> 16) & 0xFFFF);
}

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits leave out zlib's own header and trailer, since a ZIP member holds bare
  // deflate data.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case length, so one Z_FINISH call can pack everything before the
  // string is cut to total_out.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One stored member: its bytes as packed, the method and what the headers state.
struct Member {
  std::string name, packed;
  unsigned method;
  // Both describe the unpacked data; the packed length is taken from `packed` when the archive is
  // written.
  unsigned long crc, size;
};

inline Member deflated(const std::string& name, const std::string& data) {
  return {name, raw_deflate(data), 8, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
          data.size()};
}

// `size` zero bytes deflated in pieces, so the test never holds them all.
inline Member zeros(const std::string& name, unsigned long size) {
  const std::string chunk(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Member m{name, "", 8, crc32(0, nullptr, 0), size};
  char buf[65536];
  // There is no loop condition because a size of 0 must still reach Z_FINISH once. A size of
  // 2,500,000 goes in as 1,048,576, 1,048,576 and 402,848 bytes.
  for (unsigned long left = size;;) {
    uInt n = static_cast<uInt>(std::min<unsigned long>(left, chunk.size()));
    left -= n;
    m.crc = crc32(m.crc, reinterpret_cast<const Bytef*>(chunk.data()), n);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = n;
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH, rc;
    // A full buffer may mean that more output waits, so deflate runs again until space is left
    // over or the stream ends.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      m.packed.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return m;
}

inline std::string zip_of_members(const std::vector<Member>& members) {
  std::string out, dir;
  for (const auto& m : members) {
    // Taken before the header is written, as the directory entry must point at that header's first
    // byte.
    unsigned long offset = out.size();
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, m.method), put16(out, 0), put16(out, 0);
    put32(out, m.crc), put32(out, m.packed.size()), put32(out, m.size);
    put16(out, m.name.size()), put16(out, 0);
    out += m.name + m.packed;
    put32(dir, 0x02014b50);
    put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, m.method), put16(dir, 0), put16(dir, 0);
    put32(dir, m.crc), put32(dir, m.packed.size()), put32(dir, m.size);
    put16(dir, m.name.size()), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
    put32(dir, 0), put32(dir, offset);
    dir += m.name;
  }
  // Read before the directory is appended; afterwards out.size() would be its end.
  unsigned long dir_offset = out.size();
  out += dir;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, members.size()), put16(out, members.size());
  put32(out, dir.size()), put32(out, dir_offset), put16(out, 0);
  return out;
}

// A ZIP archive as office programs write them: every member deflated.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<Member> packed;
  for (const auto& [name, data] : members) packed.push_back(deflated(name, data));
  return zip_of_members(packed);
}

// A member kept as it is (method 0).
inline Member stored(const std::string& name, const std::string& data) {
  return {name, data, 0, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
          data.size()};
}

}  // namespace trovik::testing
