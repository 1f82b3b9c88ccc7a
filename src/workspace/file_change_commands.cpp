#include "workspace/file_change_commands.hpp"

#include "dispatch/command.hpp"
#include "nolari_files/reveal.hpp"
#include "workspace/file_changes.hpp"

namespace trovik::workspace {

void register_file_change_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  auto on_path = [](void (*change)(const std::string&)) {
    return [change](Invocation& inv) -> Json {
      change(inv.arg<std::string>("path"));
      return nullptr;
    };
  };
  dispatch::register_commands({
      {"fs_write_text_file", dispatch::serial_on("workspace_files"), dispatch::keys("path: text, content: text"), "null",
       [](Invocation& inv) -> Json {
         auto path = inv.arg<std::string>("path");
         write_text_file(path, inv.arg<std::string>("content"));
         return nullptr;
       }},
      {"fs_write_base64", dispatch::serial_on("workspace_files"), dispatch::keys("path: text, b64: text"), "null",
       [](Invocation& inv) -> Json {
         auto path = inv.arg<std::string>("path");
         write_base64_file(path, inv.arg<std::string>("b64"));
         return nullptr;
       }},
      {"fs_create_file", dispatch::serial_on("workspace_files"), dispatch::keys("path: text"), "null", on_path(create_file)},
      {"fs_create_dir", dispatch::serial_on("workspace_files"), dispatch::keys("path: text"), "null", on_path(create_dir)},
      {"fs_rename", dispatch::serial_on("workspace_files"), dispatch::keys("from: text, to: text"), "null",
       [](Invocation& inv) -> Json {
         auto from = inv.arg<std::string>("from");
         rename_entry(from, inv.arg<std::string>("to"));
         return nullptr;
       }},
      {"fs_delete", dispatch::serial_on("workspace_files"), dispatch::keys("path: text"), "null", on_path(delete_entry)},
      {"fs_reveal", Thread::Blocking, dispatch::keys("path: text"), "null", on_path(nolari_files::reveal_in_file_manager)},
      {"fs_open_default", Thread::Blocking, dispatch::keys("path: text"), "null", on_path(open_with_default_app)},
  });
}

}  // namespace trovik::workspace
