/*
 * Opens a ZIP file read-only through libzip and returns its entries as strings. In open, ownership
 * moves from the descriptor to a FILE, then to a zip source, then to the archive, so a failure at
 * one stage releases only the outermost owner reached so far. Lookups and listings both use the
 * raw name bytes, so a name that was listed can be passed back to find its entry.
 */
#include "documents/zip_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trovik::documents {

// Discarding frees the archive without writing anything back, which is enough for one opened
// read-only.
void ZipArchive::Close::operator()(zip* archive) const { zip_discard(archive); }

util::Result<ZipArchive> ZipArchive::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return util::fail(std::string(std::strerror(errno)));
  struct stat st {};
  // fstat asks the descriptor, not the path, so the file tested is the one read afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return util::fail(std::string("not a regular file"));
  }
  // Through our own FILE so the descriptor keeps its close-on-exec flag
  // (zip_fdopen reads through a dup that would lose it).
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return util::fail(std::string(std::strerror(err)));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  // On success the archive takes over the source and, with it, the file.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source)
      zip_source_free(source);  // closes the file
    else
      std::fclose(file);
    // Copied into a string because zip_error_fini frees the text it points to.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return util::fail(text);
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

std::optional<std::string> ZipArchive::read(std::string_view name, std::uint64_t limit) const {
  std::string key(name);
  zip_int64_t index = zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::nullopt;
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  // The declared size only sizes the first allocation, never the read.
  if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({st.size, limit + 1, 1u << 24})));
  // The extra byte tells a full entry from one that is too long: with a limit of 10, reading 10
  // bytes returns them and reading 11 returns nothing.
  const std::uint64_t want = limit + 1;
  char buf[65536];
  while (out.size() < want) {
    auto chunk = static_cast<zip_uint64_t>(std::min<std::uint64_t>(sizeof buf, want - out.size()));
    zip_int64_t n = zip_fread(file, buf, chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

bool ZipArchive::has(std::string_view name) const {
  std::string key(name);
  return zip_name_locate(archive_.get(), key.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    out.emplace_back(name ? name : "");
  }
  return out;
}

}  // namespace trovik::documents
