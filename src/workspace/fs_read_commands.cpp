#include "workspace/fs_read_commands.hpp"

#include "dispatch/command.hpp"
#include "platform/json_text.hpp"
#include "workspace/fs_browse.hpp"
#include "workspace/fs_read.hpp"

namespace trovik::workspace {
namespace {

using Json = nlohmann::ordered_json;
using dispatch::Invocation;
using dispatch::Thread;

// A listing can hold 20,000 entries: written as JSON text straight from
// them, with no JSON tree between.
std::string entries_text(const std::vector<DirEntryInfo>& entries) {
  std::string out = "[";
  for (const auto& e : entries) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    platform::append_json_string(out, e.name);
    out += ",\"path\":";
    platform::append_json_string(out, e.path);
    out += e.is_dir ? ",\"is_dir\":true}" : ",\"is_dir\":false}";
  }
  out += ']';
  return out;
}

}  // namespace

void register_fs_read_commands() {
  // Everything that touches the disk runs on the blocking pool.
  dispatch::register_records({dispatch::shape_of<FileInfo>()});
  dispatch::register_commands({
      {"fs_home_dir", Thread::Blocking, {}, "string", [](Invocation&) -> Json { return home_dir(); }},
      dispatch::text_command("fs_list_dir", Thread::Blocking, dispatch::keys("path: text"), "{ name: string; path: string; is_dir: boolean }[]",
                             [](Invocation& inv) {
                               return dispatch::JsonText{entries_text(list_dir(inv.arg<std::string>("path")))};
                             }),
      {"fs_parent_dir", Thread::Gui, dispatch::keys("path: text"), "string | null",
       [](Invocation& inv) -> Json { return dispatch::text_or_null(parent_dir(inv.arg<std::string>("path"))); }},
      dispatch::text_command("fs_search_files", Thread::Blocking, dispatch::keys("root: text, query: text, limit?: u32"), "{ name: string; path: string; is_dir: boolean }[]",
                             [](Invocation& inv) {
                               auto root = inv.arg<std::string>("root");
                               auto query = inv.arg<std::string>("query");
                               auto limit = inv.opt<std::uint32_t>("limit");
                               return dispatch::JsonText{entries_text(search_files(root, query, limit))};
                             }),
      {"fs_file_info", Thread::Blocking, dispatch::keys("path: text"), "FileInfo",
       [](Invocation& inv) -> Json { return dispatch::record_json(file_info(inv.arg<std::string>("path"))); }},
      {"fs_read_text_file", Thread::Blocking, dispatch::keys("path: text"), "string", [](Invocation& inv) -> Json { return read_text_file(inv.arg<std::string>("path")); }},
      {"fs_read_data_url", Thread::Blocking, dispatch::keys("path: text"), "string", [](Invocation& inv) -> Json { return read_data_url(inv.arg<std::string>("path")); }},
  });
}

}  // namespace trovik::workspace
