#include "commands/notes/project_notes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "clipboard/clipboard.hpp"
#include "dispatch/typed_command.hpp"
#include "notes/notes_digest.hpp"
#include "store/store.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace trovik::notes {
namespace {

constexpr const char* kPickProject = "Pick a project folder in Nolari Zuvavez first (Projects in the sidebar).";

// The header test and the write of one append must not interleave with
// another append's, or two first appends both write the header.
std::mutex append_mutex;

std::string trimmed(const std::string& text) {
  if (!util::is_valid_utf8(text)) return text;
  return std::string(util::trim_unicode(text));
}

std::string system_error(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CommandError(system_error(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

struct ProjectNotesReadArgs {
  std::string project;
};
const dispatch::Fields<ProjectNotesReadArgs>& record_fields(const ProjectNotesReadArgs*) {
  static const dispatch::Fields<ProjectNotesReadArgs> fields{"ProjectNotesReadArgs",
                                                             {{"project", &ProjectNotesReadArgs::project}}};
  return fields;
}

struct ProjectNotesAppendArgs {
  std::string project;
  std::string title;
  std::string text;
};
const dispatch::Fields<ProjectNotesAppendArgs>& record_fields(const ProjectNotesAppendArgs*) {
  using A = ProjectNotesAppendArgs;
  static const dispatch::Fields<A> fields{
      "ProjectNotesAppendArgs", {{"project", &A::project}, {"title", &A::title}, {"text", &A::text}}};
  return fields;
}

struct CopyTextArgs {
  std::string text;
};
const dispatch::Fields<CopyTextArgs>& record_fields(const CopyTextArgs*) {
  static const dispatch::Fields<CopyTextArgs> fields{"CopyTextArgs", {{"text", &CopyTextArgs::text}}};
  return fields;
}

}  // namespace

std::filesystem::path project_notes_path(const std::string& project) {
  std::string folder = trimmed(project);
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) throw CommandError(kPickProject);
  return std::filesystem::path(folder) / ".trovik" / "notes.md";
}

std::string project_notes_read(const std::string& project) {
  auto path = project_notes_path(project);
  auto text = store::read_file(path).value_or(std::nullopt);
  if (!text || !util::is_valid_utf8(*text)) return "";
  return *text;
}

std::string note_entry(const std::string& title, const std::string& text, std::time_t now) {
  std::string heading = trimmed(title);
  if (heading.empty()) heading = "Note";
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
  return "\n\n## " + heading + " (" + stamp + ")\n\n" + trimmed(text) + "\n";
}

std::string project_notes_append(const std::string& project, const std::string& title, const std::string& text,
                                 std::time_t now) {
  if (trimmed(text).empty()) throw CommandError("Nothing to save.");
  auto path = project_notes_path(project);
  std::lock_guard lock(append_mutex);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw CommandError(system_error(ec.value()));
  std::string output;
  struct stat st {};
  const bool fresh = ::stat(path.c_str(), &st) != 0;
  if (fresh) output = kNotesHeader;
  // Only notes wholly written here stay the user's words after this entry:
  // an entry added to a file found in the project does not vouch for it.
  std::optional<std::string> before = fresh ? std::optional<std::string>("") : store::read_file(path).value_or(std::nullopt);
  const bool ours = before && (fresh || written_here(path, *before));
  output += note_entry(title, text, now);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw CommandError(system_error(errno));
  try {
    write_all(fd, output);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (ours)
    if (auto recorded = record_written(path, *before + output); !recorded)
      util::log_warn("notes", recorded.error().message);
  return util::lossy_utf8(path.string());
}

void register_notes_commands() {
  using dispatch::Thread;
  clipboard::register_hand_over();
  dispatch::register_commands({
      dispatch::command("project_notes_read", Thread::Blocking,
                        [](const ProjectNotesReadArgs& a) -> std::string {
                          project_notes_path(a.project);  // its error rejects the call
                          try {
                            return project_notes_read(a.project);
                          } catch (const CommandError&) {
                            throw;
                          } catch (const std::exception&) {
                            return "";
                          }
                        }),
      dispatch::command("project_notes_append", Thread::Blocking,
                        [](const ProjectNotesAppendArgs& a) {
                          return project_notes_append(a.project, a.title, a.text, std::time(nullptr));
                        }),
      dispatch::command("copy_text", Thread::Blocking, [](const CopyTextArgs& a) { copy_text(a.text); }),
  });
}

}  // namespace trovik::notes
