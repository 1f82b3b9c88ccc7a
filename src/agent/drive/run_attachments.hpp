#pragma once
// Per running source: the project folder files handed over for the run go
// to, and the notes of the files saved so far.
#include <optional>
#include <string>
#include <vector>

namespace trovik::agent {

void begin_run_attachments(const std::string& source, std::optional<std::string> project_folder);
// Removes the source's entry; its saved notes (none when it had no entry).
std::vector<std::string> end_run_attachments(const std::string& source);
// For the saver of handed-over files: where to save, and the note of a file
// saved. Both do nothing when the source has no entry.
std::optional<std::string> run_attachment_folder(const std::string& source);
bool add_run_attachment_note(const std::string& source, const std::string& note);

// The final text with the notes of saved files it does not mention yet.
std::string append_saved_notes(const std::string& final_text, const std::vector<std::string>& notes);

// Ties a task run's registration and attachment entry to a scope: whether the
// run ends normally, by an exception or by its caller going away, the source
// is unregistered (which also releases its mouse-and-keyboard hold) and its
// attachment entry removed.
class TaskRunScope {
 public:
  TaskRunScope(std::string source, std::optional<std::string> project_folder);
  ~TaskRunScope();
  TaskRunScope(const TaskRunScope&) = delete;
  TaskRunScope& operator=(const TaskRunScope&) = delete;
  void unregister();
  std::vector<std::string> take_attachments();

 private:
  std::string source_;
  bool registered_ = true, attached_ = true;
};

}  // namespace trovik::agent
