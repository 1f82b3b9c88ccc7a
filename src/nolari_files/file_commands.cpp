#include "nolari_files/file_commands.hpp"

#include "dispatch/typed_command.hpp"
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

namespace {

struct NolariFileSaveArgs {
  std::string name;
  std::string b64;
  std::optional<std::string> dir;
};
const dispatch::Fields<NolariFileSaveArgs>& record_fields(const NolariFileSaveArgs*) {
  using A = NolariFileSaveArgs;
  static const dispatch::Fields<A> fields{"NolariFileSaveArgs", {{"name", &A::name}, {"b64", &A::b64}, {"dir", &A::dir}}};
  return fields;
}

}  // namespace

void register_file_commands() {
  dispatch::register_commands({
      dispatch::command("nolari_file_save", dispatch::serial_on("nolari_files"), [](const NolariFileSaveArgs& a) {
        return util::lossy_utf8(nolari_file_save(a.name, a.b64, a.dir).string());
      }),
  });
}

}  // namespace trovik::nolari_files
