/*
 * Ties each file command name to the function that does the work. The argument structs are
 * described to the dispatcher by record_fields overloads, and small lambdas unpack them into plain
 * calls. Commands that alter files share one serial setting, while revealing and opening use
 * Thread::Blocking.
 */
#include "workspace/file_change_commands.hpp"

#include "dispatch/typed_command.hpp"
#include "nolari_files/reveal.hpp"
#include "workspace/file_changes.hpp"
#include "workspace/fs_args.hpp"

namespace trovik::workspace {
namespace {

struct FsWriteTextFileArgs {
  std::string path;
  std::string content;
};
// The pointer is never read; its type alone selects the overload. The table is a local static,
// built on the first call, so the returned reference stays valid afterwards.
const dispatch::Fields<FsWriteTextFileArgs>& record_fields(const FsWriteTextFileArgs*) {
  using A = FsWriteTextFileArgs;
  static const dispatch::Fields<A> fields{"FsWriteTextFileArgs", {{"path", &A::path}, {"content", &A::content}}};
  return fields;
}

struct FsWriteBase64Args {
  std::string path;
  std::string b64;
};
const dispatch::Fields<FsWriteBase64Args>& record_fields(const FsWriteBase64Args*) {
  using A = FsWriteBase64Args;
  static const dispatch::Fields<A> fields{"FsWriteBase64Args", {{"path", &A::path}, {"b64", &A::b64}}};
  return fields;
}

struct FsRenameArgs {
  std::string from;
  std::string to;
};
const dispatch::Fields<FsRenameArgs>& record_fields(const FsRenameArgs*) {
  using A = FsRenameArgs;
  static const dispatch::Fields<A> fields{"FsRenameArgs", {{"from", &A::from}, {"to", &A::to}}};
  return fields;
}

}  // namespace

void register_file_change_commands() {
  using dispatch::Thread;
  // Adapts a function that takes just a path to a handler for FsPathArgs. The inner lambda copies
  // the function pointer, so it does not depend on on_path's own parameter after the return.
  auto on_path = [](void (*change)(const std::string&)) { return [change](const FsPathArgs& a) { change(a.path); }; };
  // The same value goes to all commands that write, create, rename or delete; a new command that
  // alters files belongs with them.
  const auto writes = dispatch::serial_on("workspace_files");
  dispatch::register_commands({
      dispatch::command("fs_write_text_file", writes,
                        [](const FsWriteTextFileArgs& a) { write_text_file(a.path, a.content); }),
      dispatch::command("fs_write_base64", writes, [](const FsWriteBase64Args& a) { write_base64_file(a.path, a.b64); }),
      dispatch::command("fs_create_file", writes, on_path(create_file)),
      dispatch::command("fs_create_dir", writes, on_path(create_dir)),
      dispatch::command("fs_rename", writes, [](const FsRenameArgs& a) { rename_entry(a.from, a.to); }),
      dispatch::command("fs_delete", writes, on_path(delete_entry)),
      dispatch::command("fs_reveal", Thread::Blocking, on_path(nolari_files::reveal_in_file_manager)),
      dispatch::command("fs_open_default", Thread::Blocking, on_path(open_with_default_app)),
  });
}

}  // namespace trovik::workspace
