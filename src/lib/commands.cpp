#include "lib/commands.hpp"

#include "agent/confirm.hpp"
#include "agent/drive/task_runner.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/jobs/jobs.hpp"
#include "agent/memory.hpp"
#include "agent/run_registry.hpp"
#include "agent/skills/skills.hpp"
#include "agent_api/agent_api_config.hpp"
#include "live/live_runner.hpp"
#include "analytics/analytics.hpp"
#include "backend/session.hpp"
#include "bridge/link_commands.hpp"
#include "commands/ask/ask_commands.hpp"
#include "commands/chat/chat_commands.hpp"
#include "commands/history/history_commands.hpp"
#include "commands/mentions/mentions.hpp"
#include "commands/notes/project_notes.hpp"
#include "commands/overlay/overlay_commands.hpp"
#include "commands/settings/backend_settings.hpp"
#include "copilot/copilot_bar.hpp"
#include "documents/document_commands.hpp"
#include "git/git_changes.hpp"
#include "glass/glass.hpp"
#include "kaggle_model/research_commands.hpp"
#include "lib/inline_commands.hpp"
#include "lib/shell_commands.hpp"
#include "dispatch/lifecycle.hpp"
#include "mcp/registry.hpp"
#include "meeting/meeting_commands.hpp"
#include "nolari_files/file_commands.hpp"
#include "oauth/google_signin.hpp"
#include "prefs/window_prefs.hpp"
#include "sessions/session_store.hpp"
#include "scrivo/account_proxies.hpp"
#include "scrivo/scrivo.hpp"
#include "shortcuts/shortcuts.hpp"
#include "terminal/pty_commands.hpp"
#include "workspace/file_change_commands.hpp"
#include "workspace/fs_read_commands.hpp"

namespace trovik {

void register_all_commands() {
  static bool done = false;
  if (done) return;
  done = true;
  register_inline_commands();
  agent::register_guard_commands();
  agent::register_memory_commands();
  agent::register_skill_commands();
  agent::register_confirm_commands();
  agent::register_agent_run_command();
  live::register_live_mode();
  agent::register_run_commands();
  agent::register_job_commands();
  agent_api::register_agent_api_commands();
  // After the jobs are stopped, the MCP servers kept for later runs go.
  // A start in flight ends once its child is ended (quitting ends them
  // first); what it made is registered, then closed with the rest.
  lifecycle::add_exit_step([] {
    mcp::stop_mcp_starts();
    mcp::shutdown_mcp_clients();
  });
  analytics::register_analytics_commands();
  backend::register_session_commands();
  oauth::register_google_signin_command();
  register_shell_commands();
  register_window_prefs_commands();
  shortcuts::register_shortcut_commands();
  ask::register_ask_commands();
  chat::register_chat_commands();
  history::register_history_commands();
  mentions::register_mention_commands();
  notes::register_notes_commands();
  overlay::register_overlay_commands();
  settings::register_backend_settings_commands();
  glass::register_glass_commands();
  scrivo::register_scrivo_commands();
  scrivo::register_account_proxy_commands();
  nolari_files::register_file_commands();
  workspace::register_file_change_commands();
  meeting::register_meeting_commands();
  sessions::register_session_commands();
  copilot::register_copilot_commands();
  workspace::register_fs_read_commands();
  terminal::register_terminal_commands();
  documents::register_document_commands();
  git::register_git_commands();
  bridge::register_link_commands();
  kaggle_model::register_research_commands();
}

}  // namespace trovik
