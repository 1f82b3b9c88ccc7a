#include "workspace/file_change_commands.hpp"

#include "lib/dispatch/command.hpp"
#include "nolari_files/reveal.hpp"
#include "workspace/file_changes.hpp"

namespace trovik::workspace {

void register_file_change_commands() {
  using dispatch::Invocation;
  using dispatch::Mode;
  using Json = nlohmann::ordered_json;
  auto on_path = [](void (*change)(const std::string&)) {
    return [change](Invocation& inv) -> Json {
      change(inv.arg<std::string>("path"));
      return nullptr;
    };
  };
  dispatch::register_commands({
      {"fs_write_text_file", Mode::Sync,
       [](Invocation& inv) -> Json {
         write_text_file(inv.arg<std::string>("path"), inv.arg<std::string>("content"));
         return nullptr;
       }},
      {"fs_write_base64", Mode::Sync,
       [](Invocation& inv) -> Json {
         write_base64_file(inv.arg<std::string>("path"), inv.arg<std::string>("b64"));
         return nullptr;
       }},
      {"fs_create_file", Mode::Sync, on_path(create_file)},
      {"fs_create_dir", Mode::Sync, on_path(create_dir)},
      {"fs_rename", Mode::Sync,
       [](Invocation& inv) -> Json {
         rename_entry(inv.arg<std::string>("from"), inv.arg<std::string>("to"));
         return nullptr;
       }},
      {"fs_delete", Mode::Sync, on_path(delete_entry)},
      {"fs_reveal", Mode::Sync, on_path(nolari_files::reveal_in_file_manager)},
      {"fs_open_default", Mode::Sync, on_path(open_with_default_app)},
  });
}

}  // namespace trovik::workspace
