/*
 * Offers a command that decodes base64 data, writes it under a unique name in the browser files
 * folder and answers with the path.
 */
#include "bridge/file_commands.hpp"

#include "backend/text.hpp"
#include "bridge/base64_payload.hpp"
#include "bridge/nolari_files.hpp"
#include "bridge/unique_file.hpp"
#include "lib/command.hpp"

namespace trovik::bridge {

std::filesystem::path nolari_file_save(const std::string& name, const std::string& b64,
                                       const std::optional<std::string>& dir) {
  std::string decoded = decode_base64_payload(b64);
  std::optional<std::filesystem::path> preferred;
  // A dir of nothing but spaces counts as not given, so the default folder applies.
  if (dir && backend::has_non_space(backend::lossy_utf8(*dir))) preferred = std::filesystem::path(*dir);
  return write_unique_file(browser_files_dir(preferred), name, decoded);
}

void register_file_commands() {
  using dispatch::Invocation;
  using dispatch::Mode;
  using Json = nlohmann::ordered_json;
  dispatch::register_commands({
      {"nolari_file_save", Mode::Sync,
       [](Invocation& inv) -> Json {
         auto path = nolari_file_save(inv.arg<std::string>("name"), inv.arg<std::string>("b64"),
                                      inv.opt<std::string>("dir"));
         // JSON text must be valid UTF-8, and nlohmann throws on writing anything else, hence the
         // lossy conversion.
         return backend::lossy_utf8(path.string());
       }},
  });
}

}  // namespace trovik::bridge
