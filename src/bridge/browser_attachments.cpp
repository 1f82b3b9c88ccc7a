/*
 * Puts the files carried in a browser's text on disk and passes their raw blocks to the run named
 * by the source.
 */
#include "bridge/browser_attachments.hpp"

#include "agent/drive/run_attachments.hpp"
#include "nolari_files/browser_files.hpp"
#include "nolari_files/nolari_files.hpp"

namespace trovik::bridge {

std::string save_browser_attachments(const std::string& source, const nolari_files::BrowserText& text) {
  std::optional<std::filesystem::path> preferred;
  if (auto folder = agent::run_attachment_folder(source)) {
    std::error_code ec;
    // With an error_code the check doesn't throw: a missing or unreadable folder just counts as no
    // preference.
    if (std::filesystem::is_directory(*folder, ec)) preferred = std::filesystem::path(*folder);
  }
  auto saved = nolari_files::save_file_blocks(text, nolari_files::browser_files_dir(preferred));
  for (const auto& block : saved.raw_blocks) agent::add_run_attachment_note(source, block);
  return saved.text;
}

}  // namespace trovik::bridge
