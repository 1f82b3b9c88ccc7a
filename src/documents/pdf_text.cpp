/*
 * Runs the extractor as a child process and turns the way it ended into the text or a sentence for
 * the user.
 */
#include "documents/pdf_text.hpp"

#include <sys/wait.h>

#include <filesystem>

#include "util/text.hpp"
#include "documents/pdf_limits.hpp"
#include "util/spawn.hpp"
#include "util/blocking_call.hpp"

namespace trovik::documents {
namespace {

std::string extractor_program() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(kPdfTextProgram) : self.parent_path() / kPdfTextProgram).string();
}

}  // namespace

util::Result<std::string> extract_pdf_text(const std::string& path) {
  util::note_blocking_call("pdf extractor", "");
  util::SpawnRequest spec;
  spec.program = extractor_program();
  spec.args = {path};
  auto run = util::run_child(spec, kPdfTimeLimit);
  // WEXITSTATUS means something only after a normal exit, so a killed or timed-out child is sorted
  // out first.
  if (!run || run->timed_out || !WIFEXITED(run->wait_status)) return util::fail(std::string(kPdfDamaged));
  int status = WEXITSTATUS(run->wait_status);
  // The child's own words reach the user only with this status and when short, valid UTF-8.
  if (status == kPdfCannotOpen && !run->err.empty() && run->err.size() < 200 && util::is_valid_utf8(run->err))
    return util::fail("Could not read this PDF: " + run->err);
  if (status != 0 || !util::is_valid_utf8(run->out)) return util::fail(std::string(kPdfDamaged));
  return std::move(run->out);
}

}  // namespace trovik::documents
