/*
 * Binds three git commands to the functions that carry them out, and names the fields of their
 * arguments and results. Each record_fields overload is chosen by its pointer type alone and never
 * reads the pointer. The registered lambdas unpack the argument struct and pass its members on.
 */
#include "dispatch/typed_command.hpp"
#include "git/git_changes.hpp"

namespace trovik::git {

const dispatch::Fields<GitFileStatus>& record_fields(const GitFileStatus*) {
  using S = GitFileStatus;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const dispatch::Fields<S> fields{
      "GitFileStatus",
      {{"path", &S::path}, {"status", &S::status}, {"additions", &S::additions}, {"deletions", &S::deletions}}};
  return fields;
}

const dispatch::Fields<FileVersions>& record_fields(const FileVersions*) {
  using V = FileVersions;
  // The record's name differs from the C++ type's, so renaming the type does not change it.
  static const dispatch::Fields<V> fields{
      "GitFileVersions", {{"head", &V::head}, {"working", &V::working}, {"path", &V::path}, {"binary", &V::binary}}};
  return fields;
}

namespace {

struct GitStatusArgs {
  std::string repo_path;
};
const dispatch::Fields<GitStatusArgs>& record_fields(const GitStatusArgs*) {
  static const dispatch::Fields<GitStatusArgs> fields{"GitStatusArgs", {{"repoPath", &GitStatusArgs::repo_path}}};
  return fields;
}

// One file of a work tree: git_diff_file and git_file_versions.
struct RepoFileArgs {
  std::string repo_path;
  // For git_file_versions this may be a rename as git_status lists it: "a.txt -> b.txt" compares
  // a.txt in HEAD with b.txt in the work tree.
  std::string file_path;
};
const dispatch::Fields<RepoFileArgs>& record_fields(const RepoFileArgs*) {
  static const dispatch::Fields<RepoFileArgs> fields{
      "RepoFileArgs", {{"repoPath", &RepoFileArgs::repo_path}, {"filePath", &RepoFileArgs::file_path}}};
  return fields;
}

}  // namespace

void register_git_commands() {
  using dispatch::Thread;
  // All three wait on git, so none holds the GUI thread.
  dispatch::register_commands({
      dispatch::command("git_status", Thread::Blocking, [](const GitStatusArgs& a) { return git_status(a.repo_path); }),
      dispatch::command("git_diff_file", Thread::Blocking,
                        [](const RepoFileArgs& a) { return git_diff_file(a.repo_path, a.file_path); }),
      dispatch::command("git_file_versions", Thread::Blocking,
                        [](const RepoFileArgs& a) { return file_versions_task(a.repo_path, a.file_path); }),
  });
}

}  // namespace trovik::git
