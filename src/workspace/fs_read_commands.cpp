#include "workspace/fs_read_commands.hpp"

#include <functional>
#include <memory>

#include "dispatch/command.hpp"
#include "platform/json_text.hpp"
#include "runtime/runtime.hpp"
#include "workspace/fs_browse.hpp"
#include "workspace/fs_read.hpp"

namespace trovik::workspace {
namespace {

using Json = nlohmann::ordered_json;
using dispatch::Invocation;
using dispatch::Mode;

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

// Arguments are read at once; the listing runs on the blocking pool.
void answer_entries(std::shared_ptr<platform::Responder> responder, std::function<std::vector<DirEntryInfo>()> list) {
  runtime::spawn_blocking([responder = std::move(responder), list = std::move(list)] {
    try {
      responder->resolve_text(entries_text(list()));
    } catch (const std::exception& e) {
      responder->reject(std::string(e.what()));
    }
  });
}

}  // namespace

void register_fs_read_commands() {
  // Everything that touches the disk runs on the blocking pool.
  dispatch::register_commands({
      {"fs_home_dir", Mode::Sync, [](Invocation&) -> Json { return home_dir(); }},
      dispatch::deferred_command("fs_list_dir",
                                 [](Invocation& inv, std::shared_ptr<platform::Responder> responder) {
                                   answer_entries(std::move(responder),
                                                  [path = inv.arg<std::string>("path")] { return list_dir(path); });
                                 }),
      {"fs_parent_dir", Mode::Sync,
       [](Invocation& inv) -> Json { return dispatch::text_or_null(parent_dir(inv.arg<std::string>("path"))); }},
      dispatch::deferred_command("fs_search_files",
                                 [](Invocation& inv, std::shared_ptr<platform::Responder> responder) {
                                   auto root = inv.arg<std::string>("root");
                                   auto query = inv.arg<std::string>("query");
                                   auto limit = inv.opt<std::uint32_t>("limit");
                                   answer_entries(std::move(responder),
                                                  [=] { return search_files(root, query, limit); });
                                 }),
      {"fs_file_info", Mode::Async,
       [](Invocation& inv) -> Json {
         auto info = file_info(inv.arg<std::string>("path"));
         return {{"size", info.size},
                 {"kind", info.kind},
                 {"crlf", info.crlf},
                 {"modified_ms", info.modified_ms},
                 {"invalid_utf8_bytes", info.invalid_utf8_bytes}};
       }},
      {"fs_read_text_file", Mode::Async, [](Invocation& inv) -> Json { return read_text_file(inv.arg<std::string>("path")); }},
      {"fs_read_data_url", Mode::Async, [](Invocation& inv) -> Json { return read_data_url(inv.arg<std::string>("path")); }},
  });
}

}  // namespace trovik::workspace
