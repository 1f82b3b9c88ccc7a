#include "agent/drive/run_attachments.hpp"

#include <map>
#include <mutex>

#include "agent/run_registry.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

namespace {

struct RunAttachments {
  std::vector<std::string> saved_notes;
  std::optional<std::string> project_folder;
};

std::mutex table_mutex;
std::map<std::string, RunAttachments>& table() {
  static std::map<std::string, RunAttachments> t;
  return t;
}

std::string_view trim_end(std::string_view s) {
  auto t = util::trim_unicode(s);
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

}  // namespace

void begin_run_attachments(const std::string& source, std::optional<std::string> project_folder) {
  std::lock_guard lock(table_mutex);
  table()[source] = {{}, std::move(project_folder)};
}

std::vector<std::string> end_run_attachments(const std::string& source) {
  std::lock_guard lock(table_mutex);
  auto it = table().find(source);
  if (it == table().end()) return {};
  auto notes = std::move(it->second.saved_notes);
  table().erase(it);
  return notes;
}

std::optional<std::string> run_attachment_folder(const std::string& source) {
  std::lock_guard lock(table_mutex);
  auto it = table().find(source);
  return it == table().end() ? std::nullopt : it->second.project_folder;
}

bool add_run_attachment_note(const std::string& source, const std::string& note) {
  std::lock_guard lock(table_mutex);
  auto it = table().find(source);
  if (it == table().end()) return false;
  it->second.saved_notes.push_back(note);
  return true;
}

std::string append_saved_notes(const std::string& final_text, const std::vector<std::string>& notes) {
  std::vector<std::string_view> left;
  for (const auto& n : notes)
    if (final_text.find(util::trim_unicode(n)) == std::string::npos) left.push_back(n);
  if (left.empty()) return final_text;
  std::string out(trim_end(final_text));
  for (auto n : left) out += "\n\n" + std::string(trim_end(n));
  return out + "\n";
}

TaskRunScope::TaskRunScope(std::string source, std::optional<std::string> project_folder)
    : source_(std::move(source)) {
  register_run(source_);
  begin_run_attachments(source_, std::move(project_folder));
}

TaskRunScope::~TaskRunScope() {
  unregister();
  take_attachments();
}

void TaskRunScope::unregister() {
  if (!registered_) return;
  registered_ = false;
  unregister_run(source_);
}

std::vector<std::string> TaskRunScope::take_attachments() {
  if (!attached_) return {};
  attached_ = false;
  return end_run_attachments(source_);
}

}  // namespace trovik::agent
