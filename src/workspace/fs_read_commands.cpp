#include "workspace/fs_read_commands.hpp"

#include "lib/dispatch/command.hpp"
#include "workspace/fs_browse.hpp"
#include "workspace/fs_read.hpp"

namespace trovik::workspace {
namespace {

using Json = nlohmann::ordered_json;
using dispatch::Invocation;
using dispatch::Mode;

Json entries_json(const std::vector<DirEntryInfo>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back({{"name", e.name}, {"path", e.path}, {"is_dir", e.is_dir}});
  return out;
}

}  // namespace

void register_fs_read_commands() {
  // Everything that touches the disk runs on the blocking pool.
  dispatch::register_commands({
      {"fs_home_dir", Mode::Sync, [](Invocation&) -> Json { return home_dir(); }},
      {"fs_list_dir", Mode::Async, [](Invocation& inv) -> Json { return entries_json(list_dir(inv.arg<std::string>("path"))); }},
      {"fs_parent_dir", Mode::Sync,
       [](Invocation& inv) -> Json { return dispatch::text_or_null(parent_dir(inv.arg<std::string>("path"))); }},
      {"fs_search_files", Mode::Async,
       [](Invocation& inv) -> Json {
         auto root = inv.arg<std::string>("root");
         auto query = inv.arg<std::string>("query");
         return entries_json(search_files(root, query, inv.opt<std::uint32_t>("limit")));
       }},
      {"fs_file_info", Mode::Async,
       [](Invocation& inv) -> Json {
         auto info = file_info(inv.arg<std::string>("path"));
         return {{"size", info.size}, {"kind", info.kind}, {"crlf", info.crlf}};
       }},
      {"fs_read_text_file", Mode::Async, [](Invocation& inv) -> Json { return read_text_file(inv.arg<std::string>("path")); }},
      {"fs_read_data_url", Mode::Async, [](Invocation& inv) -> Json { return read_data_url(inv.arg<std::string>("path")); }},
  });
}

}  // namespace trovik::workspace
