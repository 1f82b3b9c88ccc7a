#include "agent/drive/outcome_eval.hpp"

#include <algorithm>
#include <set>

#include "agent/cmdsafety/classify.hpp"
#include "agent/drive/learn_command.hpp"
#include "agent/history.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

const std::set<std::string> kStateChanging = {
    "click", "double_click", "type_text", "press_key", "set_value", "click_element", "open_url",
    "open_app", "edit_file", "write_file", "delete_file", "create_document", "run_command", "job_start",
    "job_write", "undo_edit", "spawn_agents", "download_file", "set_clipboard", "delegate_to_browser",
    "check_browser_task"};
const std::set<std::string> kObservation = {
    "read_file", "web_fetch", "find_files", "web_search", "app_status", "list_directory", "search_in_files",
    "read_app_content", "get_screen_context", "check_browser_task", "ask_research_model", "job_read", "job_list",
    "run_command", "list_windows", "spawn_agents", "get_clipboard", "delegate_to_browser", "web_search_many",
    "web_fetch_many", "recall", "inspect_workspace"};
const std::set<std::string> kAction = {"write_file", "edit_file", "delete_file", "download_file", "set_clipboard"};
const std::set<std::string> kFact = {"web_fetch", "web_search", "read_app_content", "check_browser_task",
                                     "delegate_to_browser"};

struct HintRule {
  // Alternatives; each alternative is a list of substrings that must all occur.
  std::vector<std::vector<const char*>> triggers;
  const char* hint;
};

const std::vector<HintRule>& hint_rules() {
  static const std::vector<HintRule> rules = {
      {{{"refused: this looks like"}},
       "This command is blocked as destructive. Use a narrower command that targets exactly the files meant, or ask "
       "the user to do it themselves."},
      {{{"is not recognized as the name of a cmdlet"},
        {"is not recognized as an internal or external command"},
        {"commandnotfoundexception"}},
       "That program isn't installed or isn't on PATH. Check with `Get-Command <name>` / `where.exe <name>`, call it "
       "by its full path, or use an alternative (npx <tool>, py -m <module>, a winget install if the user wants it)."},
      {{{"a parameter cannot be found that matches parameter name"}},
       "This is Windows PowerShell 5.1, which lacks that parameter (newer cmdlet options exist only in PowerShell 7). "
       "Do not retry it: use the 5.1 form (`ping -n 1 -w 800 host`, `Test-NetConnection host -Port N`, `Get-Help "
       "<cmdlet> -Parameter *`), or run it with shell=pwsh / shell=wsl if [ENVIRONMENT] lists them."},
      {{{"windows subsystem for linux has no installed distributions"}, {"wsl.exe", "not recognized"}, {"wsl: ", "not found"}},
       "WSL is not set up on this PC. Say so; do not loop. Offer the Windows equivalent (PowerShell/pwsh, Git for "
       "Windows' bash if present) or ask the user to run `wsl --install -d Ubuntu` (admin + reboot)."},
      {{{"is not a valid statement separator"}, {"unexpected token", "&&"}},
       "This is Windows PowerShell 5.1: '&&' and '||' don't exist. Use ';' between commands, and check a native "
       "command with `if ($LASTEXITCODE -ne 0) { ... }`."},
      {{{"unexpected token"}, {"missing closing"}, {"missing terminator"}},
       "PowerShell syntax error. Quote paths with spaces, run an exe at a quoted path with the call operator (& "
       "\"C:\\path with spaces\\tool.exe\" args), escape $ inside double quotes (or use single quotes), and use "
       "PowerShell - not cmd or bash - syntax."},
      {{{"os error 206"}, {"filename or extension is too long"}},
       "The command line is too long. write_file the content (or a .ps1 script) first, then run that file."},
      {{{"browser task timed out"}},
       "The browser task ran out of time (the extension was told to stop). Split it into smaller self-contained "
       "steps, or do the short web steps yourself with open_url + find_elements + read_app_content."},
      {{{"timed out"}},
       "It ran past the timeout. For a slow-but-finite command pass a larger timeout_seconds (max 300); for "
       "servers/watchers use background=true and read_file the log it writes. It may have partly run - check the "
       "current state before re-running."},
      {{{"cwd \"", "doesn't exist"}},
       "Pass an existing ABSOLUTE folder as cwd - the project folder from the task's [Project folder: \u2026] prefix, "
       "or verify the path with list_directory first."},
      {{{"old_text was not found"}},
       "read_file the file again and copy old_text exactly from it (indentation included) - or use a smaller snippet "
       "that is unique in the file."},
      {{{"old_text appears"}},
       "Include more surrounding lines so old_text is unique, or set replace_all=true if every occurrence should "
       "change."},
      {{{"being used by another process"}, {"os error 32"}},
       "The file is locked by another process (often a running server, build or editor). Stop that process or work "
       "on a copy."},
      {{{"access is denied"}, {"permission denied"}, {"os error 5"}, {"unauthorizedaccess"}},
       "Permission problem: the file may be read-only, open elsewhere, or need admin rights. Use a user-writable "
       "location or tell the user what needs elevated access."},
      {{{"cannot find path"}, {"cannot find the path"}, {"cannot find the file"}, {"no such file"}, {"os error 2"},
        {"os error 3"}, {"does not exist"}},
       "That path doesn't exist. Check the parent folder with list_directory, or locate the file with find_files (by "
       "name) / search_in_files (by content). Use absolute paths under the project folder - relative paths resolve "
       "to your private scratch folder."},
      {{{"eaddrinuse"}, {"address already in use"}, {"port is already"}, {"only one usage of each socket"}},
       "That port is already taken, usually by a server from an earlier run. job_list shows jobs Nolari started "
       "(job_stop one); otherwise find the owner with `Get-NetTCPConnection -LocalPort <port> | Select-Object "
       "OwningProcess` then `Get-Process -Id <pid>`, and stop it only if it is clearly yours - or start on another "
       "port."},
      {{{"missing script"}, {"could not read package.json"}, {"enoent", "package.json"}},
       "Wrong folder or wrong script name. Run inspect_workspace on the project folder: it lists the real "
       "package.json scripts and the package manager, and the cwd to use."},
      {{{"cannot find module"}, {"module not found"}, {"err_module_not_found"}, {"modulenotfounderror"},
        {"no module named"}},
       "A dependency is not installed in this folder. Install first (the package manager from inspect_workspace: "
       "npm/pnpm/yarn install, or pip install -r requirements.txt inside the project's venv), then re-run."},
      {{{"running scripts is disabled"}, {"cannot be loaded because running scripts"}, {"execution policy"}},
       "PowerShell blocks .ps1 scripts here. Call the program directly (npm.cmd / pnpm.cmd instead of the npm.ps1 "
       "shim) or run `powershell -ExecutionPolicy Bypass -File <script>`; do not change the machine-wide policy."},
      {{{"not a git repository"}},
       "This folder is not a git repository. Check the cwd (inspect_workspace shows where git is), or `git init` "
       "only if the user asked for a new repository."},
      {{{"lock file"}, {"index.lock"}},
       "A git lock file is left behind. Make sure no other git process is running (job_list, Get-Process git), then "
       "remove .git/index.lock."},
      {{{"enospc"}, {"no space left"}, {"not enough space"}},
       "The disk is full. Tell the user; do not delete files to make room unless they ask."},
      {{{"not signed in"}},
       "Nolari is not signed in, so web_search/web_fetch and model calls fail. app_status confirms it; ask the user "
       "to sign in from the main window."},
      {{{"can't reach nolari vantor"}, {"connection problem"}, {"backend responded with http"}},
       "The link to Nolari Vantor (the backend) is the problem, not the task. app_status shows reachability, latency "
       "and the recent failure history; local tools (files, commands, jobs) keep working while it is down."},
      {{{"browser extension disconnected"}, {"link dropped"}},
       "The browser or its extension closed mid-task, so the page may be half-done. app_status shows the link's "
       "history. Check the page's real state (open_url + read_app_content) before re-delegating, and keep the next "
       "instruction small."},
      {{{"not linked to this nolari desktop"}},
       "The browser is connected but not linked to this desktop. app_status says why (different account, signed "
       "out, or needs the pairing code); until it is linked, do the web work yourself."},
      {{{"no browser extension is connected"}},
       "No browser extension is connected. For read-only info use web_search/web_fetch; to act on a site use "
       "open_url, then click/type and verify each step from the screenshots."},
      {{{"unknown tool"}}, "Use only the tools you were given."},
  };
  return rules;
}

std::optional<std::string> hint_by_tool(const std::string& name) {
  static const std::set<std::string> screen = {"click", "double_click", "scroll", "type_text", "press_key",
                                               "focus_window"};
  if (screen.count(name))
    return "Take a fresh capture_screen, re-locate the target, or reach the same result another way (keyboard "
           "shortcut, focus_window, a command, a direct URL).";
  if (name == "web_fetch" || name == "web_search")
    return "Try once with a different query or URL. If a site blocks fetching, delegate_to_browser can read it in a "
           "real browser.";
  if (name == "run_command")
    return "The command failed. Read the error output, fix the cause (missing dependency, wrong folder, PowerShell "
           "vs. bash syntax, bad arguments) and then re-run - don't repeat it unchanged.";
  if (name == "download_file")
    return "Check the URL is a direct file link (web_search for the right one), or use run_command with curl.exe -L "
           "as a fallback.";
  return std::nullopt;
}

std::uint64_t hash_key(const std::string& key) {
  // FNV-1a: any 64-bit hash serves; the keys themselves are not kept.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string first_nonblank_line(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!util::trim_unicode(line).empty()) return std::string(line);
    start = end + 1;
  }
  return "";
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool is_state_changing_tool(const std::string& name) { return kStateChanging.count(name) != 0; }

bool run_command_failed(const json& value) {
  if (!value.is_object()) return false;
  if (auto it = value.find("ok"); it != value.end() && it->is_boolean()) return !it->get<bool>();
  if (auto it = value.find("started"); it != value.end() && *it == true) return false;
  if (auto it = value.find("exit_code"); it != value.end() && it->is_number_integer())
    return it->get<std::int64_t>() != 0;
  if (auto it = value.find("output"); it != value.end() && it->is_string()) {
    const std::string& out = it->get_ref<const std::string&>();
    auto at = out.rfind("[exit code ");
    if (!out.empty() && out.back() == ']' && at != std::string::npos) return out.compare(at, 13, "[exit code 0]") != 0;
  }
  return false;
}

bool call_failed(const std::string& name, const json& value) {
  if (value.is_object() && value.contains("error")) return true;
  return name == "run_command" && run_command_failed(value);
}

std::optional<std::string> failure_hint(const std::string& error_lower, const std::string& name) {
  for (const auto& rule : hint_rules())
    for (const auto& all : rule.triggers)
      if (std::all_of(all.begin(), all.end(),
                      [&](const char* t) { return error_lower.find(t) != std::string::npos; }))
        return std::string(rule.hint);
  return hint_by_tool(name);
}

std::uint64_t OutcomeJudge::count_repeat(const std::string& name, const json& args) {
  return ++repeat_counts_[name + ":" + args.dump() + "@" + std::to_string(change_epoch_)];
}

std::uint64_t OutcomeJudge::highest_repeat() const {
  std::uint64_t most = 0;
  for (const auto& [key, n] : repeat_counts_) most = std::max(most, n);
  return most;
}

bool OutcomeJudge::first_seen(const std::string& key) { return seen_results_.insert(hash_key(key)).second; }

void OutcomeJudge::note_screen(bool changed, StepVerdict& step) {
  if (!changed) return;
  ++change_epoch_;
  step.progress = true;
}

void OutcomeJudge::note_screenshot(std::string_view data_url, StepVerdict& step) {
  auto thumb = screen_thumbnail(data_url);
  if (!thumb) return;
  note_screen(!last_screen_ || screens_differ(*last_screen_, *thumb), step);
  last_screen_ = std::move(thumb);
}

void OutcomeJudge::judge(const JudgedCall& call, json& value, RunLedger& ledger, StepVerdict& step,
                         const std::optional<std::string>& project_folder) {
  const std::string& name = call.name;
  if (!call_failed(name, value)) {
    failed_call_streak = 0;
    same_failure_count_ = 0;
    last_failure_.reset();
    std::string command = call.args.is_object() && call.args.contains("command") && call.args["command"].is_string()
                              ? call.args["command"].get<std::string>()
                              : "";
    if ((is_state_changing_tool(name) && !is_read_only_command(name, command)) || call.mcp) ++ledger.effects;
    if (kObservation.count(name) || call.mcp) {
      json seen = value;
      if (seen.is_object()) {
        seen.erase("run_status");
        seen.erase("verification");
      }
      if (first_seen(name + ":" + seen.dump())) {
        step.progress = true;
        if (is_state_changing_tool(name) || call.mcp) ++change_epoch_;
      }
    } else if (kAction.count(name)) {
      if (first_seen(name + ":" + call.args.dump())) {
        step.progress = true;
        ++change_epoch_;
      }
    }
    if (kFact.count(name) || call.mcp)
      push_fact(ledger, util::truncate_chars("[step " + std::to_string(ledger.steps) + "] " + util::truncate_chars(call.label, 60) +
                                           ": " + tool_result_text(value),
                                       500));
    push_recent_action(ledger, call.label, true, std::nullopt);
  } else {
    step.failed = true;
    ++ledger.errors;
    ++failed_call_streak;
    std::string error = tool_result_text(value);
    std::string signature = name + ":" + call.args.dump();
    if (last_failure_ == signature) {
      ++same_failure_count_;
      if (value.is_object())
        value["repeat_warning"] = "You've now called " + name + " with exactly these arguments " +
                                  std::to_string(same_failure_count_ + 1) +
                                  " times and it failed the same way. Repeating it won't work - change something "
                                  "real or take a different route.";
    } else {
      same_failure_count_ = 0;
    }
    last_failure_ = signature;
    if (auto hint = failure_hint(lower_ascii(error), name); hint && value.is_object()) value["hint"] = *hint;
    push_recent_action(ledger, call.label, false, util::truncate_chars(first_nonblank_line(error), 120));
  }
  learn_from_command(project_folder, name, call.args, value);
  if (call.repeat_count >= 3) {
    std::string warning = "You've done " + name + " with the same arguments " + std::to_string(call.repeat_count) +
                          " times without anything changing in between. It isn't working - stop repeating it and "
                          "take a different route.";
    if (value.is_object()) value["loop_warning"] = warning;
    step.warning = warning;
  }
}

}  // namespace trovik::agent
