#include "documents/pdf_text.hpp"

#include <sys/wait.h>

#include "util/text.hpp"
#include "documents/pdf_limits.hpp"
#include "util/child_process.hpp"

namespace trovik::documents {

std::expected<std::string, std::string> extract_pdf_text(const std::string& path) {
  util::ChildSpec spec;
  spec.program = "/proc/self/exe";
  spec.args = {kPdfTextArgument, path};
  auto run = util::run_child(spec, kPdfTimeLimit);
  if (!run || run->timed_out || !WIFEXITED(run->wait_status)) return std::unexpected(std::string(kPdfDamaged));
  int status = WEXITSTATUS(run->wait_status);
  if (status == kPdfCannotOpen && !run->err.empty() && run->err.size() < 200 && util::is_valid_utf8(run->err))
    return std::unexpected("Could not read this PDF: " + run->err);
  if (status != 0 || !util::is_valid_utf8(run->out)) return std::unexpected(std::string(kPdfDamaged));
  return std::move(run->out);
}

}  // namespace trovik::documents
