// trovik-pdf-text PATH: the extractor process, a small program beside the
// app (it starts in a fraction of the app's time, which loads every library
// of the interface). It writes each page's text to standard output and
// exits; its exit status is the protocol: 0 for text, kPdfCannotOpen with a
// short description on standard error.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "documents/pdf_limits.hpp"

namespace {

using namespace trovik::documents;

void quiet(const std::string&, void*) {}

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int refuse(const char* description) {
  std::fputs(description, stderr);
  return kPdfCannotOpen;
}

int extract(const char* path) {
  // Limits of its own, so it ends even when the app that started it is gone.
  rlimit memory{kPdfAddressSpace, kPdfAddressSpace};
  ::setrlimit(RLIMIT_AS, &memory);
  ::alarm(static_cast<unsigned>(kPdfTimeLimit.count() / 1000));
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return refuse("the file is damaged or is not a PDF");
  if (doc->is_locked()) return refuse("it is protected by a password");
  std::size_t written = 0;
  for (int i = 0; i < doc->pages() && written < kPdfOutputCap; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto bytes = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    if (bytes.empty()) continue;
    if (bytes.back() != '\n') bytes.push_back('\n');
    if (!write_all(bytes.data(), bytes.size())) return 1;
    written += bytes.size();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return refuse("usage: trovik-pdf-text PATH");
  return extract(argv[1]);
}
