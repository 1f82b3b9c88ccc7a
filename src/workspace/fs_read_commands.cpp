/*
 * Binds the names the page calls to the reading functions of the file browser. Each entry unpacks
 * its argument record, calls one function and returns its result, with the thread chosen per
 * command. Listings and searches go out as finished JSON text, the others as values for the
 * dispatcher to turn into JSON.
 */
#include "workspace/fs_read_commands.hpp"

#include "dispatch/typed_command.hpp"
#include "workspace/fs_args.hpp"
#include "workspace/fs_browse.hpp"
#include "workspace/fs_read.hpp"

namespace trovik::workspace {
namespace {

struct FsSearchFilesArgs {
  std::string root;
  std::string query;
  // Left empty, it lets search_files() use its default of 30.
  std::optional<std::uint32_t> limit;
};
// The pointer just selects the overload and is never read. The table is static, so it is built
// once and the returned reference stays valid.
const dispatch::Fields<FsSearchFilesArgs>& record_fields(const FsSearchFilesArgs*) {
  using A = FsSearchFilesArgs;
  static const dispatch::Fields<A> fields{"FsSearchFilesArgs",
                                          {{"root", &A::root}, {"query", &A::query}, {"limit", &A::limit}}};
  return fields;
}

}  // namespace

// fs_parent_dir may run on the GUI thread because it works on the path's text alone.
void register_fs_read_commands() {
  using dispatch::Thread;
  using Entries = std::vector<DirEntryInfo>;
  // Everything that touches the disk runs on the blocking pool.
  dispatch::register_commands({
      dispatch::command("fs_home_dir", Thread::Blocking, [] { return home_dir(); }),
      dispatch::text_command<Entries>("fs_list_dir", Thread::Blocking, [](const FsPathArgs& a) {
        // Entries, given as the template argument, still names the result's type, although the
        // handler itself returns text.
        return dispatch::JsonText{dir_entries_json(list_dir(a.path))};
      }),
      dispatch::command("fs_parent_dir", Thread::Gui, [](const FsPathArgs& a) { return parent_dir(a.path); }),
      dispatch::text_command<Entries>("fs_search_files", Thread::Blocking, [](const FsSearchFilesArgs& a) {
        return dispatch::JsonText{dir_entries_json(search_files(a.root, a.query, a.limit))};
      }),
      dispatch::command("fs_file_info", Thread::Blocking, [](const FsPathArgs& a) { return file_info(a.path); }),
      dispatch::command("fs_read_text_file", Thread::Blocking, [](const FsPathArgs& a) { return read_text_file(a.path); }),
      dispatch::command("fs_read_data_url", Thread::Blocking, [](const FsPathArgs& a) { return read_data_url(a.path); }),
  });
}

}  // namespace trovik::workspace
