#include "nolari_files/file_commands.hpp"

#include "dispatch/command.hpp"
#include "nolari_files/base64_payload.hpp"
#include "nolari_files/nolari_files.hpp"
#include "nolari_files/unique_file.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {

std::filesystem::path nolari_file_save(const std::string& name, const std::string& b64,
                                       const std::optional<std::string>& dir) {
  std::string decoded = decode_base64_payload(b64);
  std::optional<std::filesystem::path> preferred;
  if (dir && util::has_non_space(util::lossy_utf8(*dir))) preferred = std::filesystem::path(*dir);
  return write_unique_file(browser_files_dir(preferred), name, decoded);
}

void register_file_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  dispatch::register_commands({
      {"nolari_file_save", dispatch::serial_on("nolari_files"), dispatch::keys("name: text, b64: text, dir?: text"), "string",
       [](Invocation& inv) -> Json {
         auto name = inv.arg<std::string>("name");
         auto b64 = inv.arg<std::string>("b64");
         auto path = nolari_file_save(name, b64, inv.opt<std::string>("dir"));
         return util::lossy_utf8(path.string());
       }},
  });
}

}  // namespace trovik::nolari_files
