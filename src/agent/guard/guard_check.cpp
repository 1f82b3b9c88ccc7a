/*
 * Decides whether a tool call may run: an empty result lets it through, a text stops it and tells
 * the model why. A call passes deny rules, the read-only limits, the safety judgement, the
 * question to the user and the pre-tool hooks, and the first stage to object ends it. The order
 * carries meaning: a deny rule beats an allow rule, and an allow rule skips the question but not a
 * refusal or a hook. RunToolState carries answers from one call to later ones, as folders and
 * commands the user has permitted.
 */
#include "agent/guard/guard_check.hpp"

#include <algorithm>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/known_programs.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/guard/hooks.hpp"
#include "agent/guard/job_language.hpp"
#include "agent/guard/job_lines.hpp"
#include "agent/guard/run_writes.hpp"
#include "agent/guard/work_folders.hpp"
#include "agent/paths.hpp"
#include "agent/process/boundary.hpp"
#include "store/store.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

// rule_matches reads the text before a colon as a tool name if it is listed here; otherwise the
// whole rule is one pattern.
const char* const kKnownTools[] = {
    "create_skill",     "run_command",     "read_file",          "write_file",      "edit_file",
    "delete_file",      "list_directory",  "find_files",         "search_in_files", "download_file",
    "web_search",       "web_fetch",       "watch_video",        "capture_screen",  "get_screen_context",
    "list_windows",     "read_app_content", "focus_window",      "find_elements",   "click_element",
    "set_value",        "click",           "double_click",       "scroll",          "type_text",
    "press_key",        "open_url",        "open_app",           "wait",            "get_clipboard",
    "set_clipboard",    "notify",          "request_confirmation", "delegate_to_browser", "check_browser_task",
    "update_plan",      "job_start",       "job_read",           "job_write",       "job_stop",
    "job_list",         "spawn_agents",    "web_search_many",    "web_fetch_many",  "inspect_workspace",
    "remember",         "recall",          "forget",             "app_status",      "undo_edit",
    "ask_research_model"};

bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return s == n; });
}

// What the read-only limits block. run_command is left out because it depends on the command,
// which check_tool_call tests separately.
bool state_changing(const std::string& tool) {
  return one_of(tool, {"write_file", "edit_file", "delete_file", "undo_edit", "create_document", "download_file",
                       "job_start", "job_write", "click", "double_click", "scroll", "type_text", "press_key",
                       "set_value", "click_element", "focus_window", "open_url", "open_app", "set_clipboard",
                       "delegate_to_browser"});
}

// A smaller set than state_changing: clicks, typing and opening apps are not asked about merely
// because approve mode is on.
bool approval_asks(const std::string& tool) {
  return one_of(tool, {"write_file", "edit_file", "delete_file", "undo_edit", "create_document", "download_file",
                       "job_start", "job_write"});
}

std::string arg_text(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return "";
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

// "sub:3:researcher" and "sub:researcher" both give "researcher"; a source without the "sub:"
// prefix gives nothing, so the main agent has no role.
std::optional<std::string> sub_agent_role(const std::string& source) {
  if (source.rfind("sub:", 0) != 0) return std::nullopt;
  std::string rest = source.substr(4);
  auto colon = rest.rfind(':');
  return colon == std::string::npos ? rest : rest.substr(colon + 1);
}

// What the safety step found: the verdict, the part of the call it fired on
// and the whole command or target the question shows.
struct SafetyFinding {
  CommandRisk verdict;
  // Empty when no single part stands out; the question then shows just the whole.
  std::string fired;
  std::string whole;
};

// Resolved through links because it is compared with places that are resolved too. Without a home
// folder it is empty.
std::string home_text() {
  auto home = home_folder();
  return home ? landing_path(*home).string() : std::string();
}

// The folder a command runs in, as its executor picks it.
std::string command_folder(const nlohmann::json& args) {
  std::string cwd = arg_text(args, "cwd");
  // A blank cwd means the scratch folder. The result is resolved through links, like the other
  // folders in the scene.
  return landing_path(util::trim_unicode(cwd).empty() ? scratch_dir() : resolve_agent_path(cwd)).string();
}

// Where the run works and what it wrote. `unread_script` is set when a file
// the run wrote was too large to read whole.
CommandScene command_scene(const std::optional<std::string>& project_folder, std::string cwd, bool& unread_script,
                           const RunToolState* run) {
  CommandScene scene;
  // An empty set to refer to when there is no run, so both branches below have the same type.
  static const std::set<std::string> none;
  auto work = working_folders(project_folder, cwd, run ? run->allowed_folders : none);
  scene.working_folders = std::move(work.folders);
  if (work.unasked) scene.unasked_folder = *work.unasked;
  scene.code_contained = boundary::current_level().contains_reach();
  // Moved this late because working_folders above still reads it.
  scene.cwd = std::move(cwd);
  scene.home = home_text();
  scene.config_dir = landing_path(store::config_dir()).string();
  // The callback writes to the caller's flag through a reference, so the scene must not outlive
  // that flag. The flag changes while a command is being classified and means something only
  // afterwards.
  scene.run_written_text = [&unread_script](const std::string& path) -> std::optional<std::string> {
    auto written = run_written_text(path);
    if (!written) return std::nullopt;
    if (!written->whole) unread_script = true;
    return std::move(written->text);
  };
  return scene;
}

// Only an explicit false turns the line break off; a missing value or one of another type counts
// as true.
bool newline_after(const nlohmann::json& args) {
  auto it = args.is_object() ? args.find("newline") : args.end();
  return !(it != args.end() && it->is_boolean() && !it->get<bool>());
}

// Text typed into a job is judged as the lines the job will read: what was
// typed since its last line break comes first, and its shell's cd steps so
// far give each line its folder.
SafetyFinding judge_job_input(bool unrestricted, const nlohmann::json& args,
                              const std::optional<std::string>& project_folder, bool& unread_script,
                              const RunToolState* run) {
  const std::string input = arg_text(args, "input");
  // An unknown job is judged as if nothing had been typed yet and its shell stood in the scratch
  // folder.
  auto state = job_input_state(std::string(util::trim_unicode(arg_text(args, "job_id"))))
                   .value_or(JobInputState{"", landing_path(scratch_dir()).string()});
  // The question shows the unfinished line together with the new input: after "rm -r" was typed,
  // the input " build" is shown as "rm -r build".
  SafetyFinding found{{}, "", state.partial + input};
  const LineLanguage language = job_language(state.pid);
  // A line break is added unless "newline" is false, so the last piece typed is judged as a
  // finished line too.
  for (const auto& line : completed_job_lines(state, newline_after(args) ? input + "\n" : input, nullptr)) {
    auto verdict = classify_job_line(unrestricted, line.text,
                                     command_scene(project_folder, line.cwd, unread_script, run), language);
    // A refusal ends the scan at once. A risk does not, since a later line may still be refused;
    // the first risky line is the one the question shows.
    if (verdict.kind == CommandRisk::Refused) return {verdict, line.text, found.whole};
    if (verdict.kind == CommandRisk::Risky && found.verdict.kind == CommandRisk::Safe) {
      found.verdict = verdict;
      found.fired = line.text;
    }
  }
  return found;
}

// Picks one of three judges: commands by their text and folder, job input line by line, and the
// rest by the places they touch. Two corrections follow that can raise a Safe verdict to Risky but
// leave a stronger one alone.
SafetyFinding judge_call_safety(const GuardConfig& cfg, const std::string& tool, const nlohmann::json& args,
                                const std::string& target, const std::optional<std::string>& project_folder,
                                const RunToolState* run) {
  bool unread_script = false;
  SafetyFinding found{{}, "", target};
  const bool command = tool == "run_command" || tool == "job_start";
  if (command) {
    // Each command gets its own scene, because the folder it runs in affects what it can reach.
    CommandScene scene = command_scene(project_folder, command_folder(args), unread_script, run);
    found.verdict = classify_command(cfg.unrestricted, target, scene);
    found.fired = found.verdict.fired;
    // With the code contained by the boundary, a script that was not read whole is no reason to
    // ask.
    if (unread_script && scene.code_contained) unread_script = false;
  } else if (tool == "job_write") {
    // Replaces the finding as a whole, since the text to show includes what was typed into the job
    // earlier.
    found = judge_job_input(cfg.unrestricted, args, project_folder, unread_script, run);
  } else {
    // Tools that name no file come here too; judge_file_tool finds no place for them and answers
    // Safe. The scene gets an empty cwd, as no command is run.
    found.verdict = judge_file_tool(cfg.unrestricted, tool, args, command_scene(project_folder, "", unread_script, run),
                                    &found.fired);
  }
  // A script too large to read whole is code the check cannot read.
  if (unread_script && found.verdict.kind == CommandRisk::Safe && !cfg.unrestricted)
    found.verdict = {CommandRisk::Risky, reasons::kUnreadableCode};
  // The same command again after the boundary stopped it: now the user decides, told why.
  if (command && run && !cfg.unrestricted && found.verdict.kind == CommandRisk::Safe)
    if (auto it = run->stopped_commands.find(std::string(util::trim_unicode(target))); it != run->stopped_commands.end())
      found.verdict = {CommandRisk::Risky, it->second};
  return found;
}

// The question named a reach outside the working folders: allowed, the
// command runs once without the boundary. A delete or change it named only
// inside them needs no such reach: the boundary stays. A working folder's
// own delete is a change of the folder around it.
bool reaches_outside(const CommandRisk& verdict, const std::vector<std::string>& working_folders) {
  // Reasons are told apart by their text, so a verdict has to carry one of the constants
  // unchanged; a reworded reason would match none of them and give false.
  const std::string& reason = verdict.text;
  if (reason == reasons::kOutsideChange || reason == reasons::kKeysRead) return true;
  if (reason != reasons::kTree && reason != reasons::kOverwrite && reason != reasons::kFiles &&
      reason != reasons::kSettings)
    return false;
  // Without named paths the change cannot be placed inside a working folder, so it counts as
  // reaching outside.
  if (verdict.paths.empty()) return true;
  const bool deletes = reason == reasons::kTree || reason == reasons::kFiles;
  // With "/w" as the working folder, deleting "/w/a" stays inside, while deleting "/w" itself or
  // "/x/a" reaches outside. Overwriting at "/w" stays inside. An empty path counts as outside.
  return std::any_of(verdict.paths.begin(), verdict.paths.end(), [&](const std::string& p) {
    return p.empty() || std::none_of(working_folders.begin(), working_folders.end(), [&](const std::string& f) {
             return places::at_or_inside(p, f) && !(deletes && p == f);
           });
  });
}

}  // namespace

// Puts the part that caused the question first, then a blank line and the whole. If the two are
// equal apart from outer blanks, the text is shown once.
std::string confirmation_command(const std::string& whole, const std::string& fired) {
  if (util::trim_unicode(fired).empty() || util::trim_unicode(fired) == util::trim_unicode(whole)) return whole;
  return fired + "\n\n" + whole;
}

bool is_known_tool(const std::string& name) {
  return std::any_of(std::begin(kKnownTools), std::end(kKnownTools), [&](const char* n) { return name == n; });
}

// Without a star the pattern may occur anywhere; with one it has to cover the text from start to
// end. "rm" matches "sudo rm x", but "rm *" does not, while it does match "rm -r x". Upper and
// lower case are treated alike.
bool pattern_matches(const std::string& pattern, const std::string& text) {
  std::string p = lower_text(util::trim_unicode(pattern));
  std::string t = lower_text(text);
  // A blank rule matches nothing; otherwise find would report an empty pattern in each text, and a
  // blank deny rule would block every call.
  if (p.empty()) return false;
  if (p.find('*') == std::string::npos) return t.find(p) != std::string::npos;
  // The pieces between stars: "a*b" gives "a" and "b", and a star at either end gives an empty
  // piece there.
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    auto star = p.find('*', start);
    segments.push_back(p.substr(start, star == std::string::npos ? std::string::npos : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
  std::size_t pos = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    // An empty piece comes from a star at an end or from two in a row, and asks for nothing.
    if (segment.empty()) continue;
    if (i == 0) {
      // The first piece is tied to the start, as no star comes before it. A text shorter than the
      // piece compares unequal.
      if (t.compare(0, segment.size(), segment) != 0) return false;
      pos = segment.size();
      continue;
    }
    // Searching from pos makes the pieces follow one another without overlap: "ab*b" does not
    // match "ab".
    auto found = t.find(segment, pos);
    if (found == std::string::npos) return false;
    pos = found + segment.size();
  }
  if (p.back() == '*') return true;
  // The search above takes the earliest place for the last piece, which need not be the end. For
  // "a*b" and "abcb" it stops at the first b, and this test confirms that the text also ends in
  // one; "abc" fails here.
  const auto& last = segments.back();
  return t.size() >= last.size() && t.compare(t.size() - last.size(), last.size(), last) == 0;
}

// "run_command:git *" applies to one tool and "*:secret" to any. In "key: value" the prefix is no
// tool, so the rule is matched whole, colon included.
bool rule_matches(const std::string& rule, const std::string& tool, const std::string& target) {
  auto colon = rule.find(':');
  if (colon == std::string::npos) return pattern_matches(rule, target);
  std::string prefix(util::trim_unicode(std::string_view(rule).substr(0, colon)));
  std::string pattern = rule.substr(colon + 1);
  if (prefix == "*") return pattern_matches(pattern, target);
  // A rule for another tool ends here and is not tried as a plain pattern.
  if (is_known_tool(prefix)) return prefix == tool && pattern_matches(pattern, target);
  return pattern_matches(rule, target);
}

// The text that rules are matched against and that the question shows. An MCP tool is matched by
// its name. A tool without a target gives an empty text, which a bare star still matches, so
// "click:*" covers every click.
std::string guard_target(const std::string& tool, const nlohmann::json& args, bool is_mcp_tool) {
  if (is_mcp_tool) return tool;
  if (tool == "run_command" || tool == "job_start") return arg_text(args, "command");
  if (tool == "job_write") return arg_text(args, "input");
  if (one_of(tool, {"read_file", "write_file", "edit_file", "delete_file", "list_directory", "undo_edit",
                    "create_document", "inspect_workspace"}))
    return arg_text(args, "path");
  if (one_of(tool, {"open_url", "web_fetch", "watch_video"})) return arg_text(args, "url");
  if (tool == "open_app") return arg_text(args, "target");
  // Joined by a blank, so a pattern without a star can match either the address or the file path.
  if (tool == "download_file") return arg_text(args, "url") + " " + arg_text(args, "path");
  return "";
}

std::optional<std::string> check_tool_call(const std::string& source, const std::string& tool,
                                           const nlohmann::json& args, bool is_mcp_tool, const ConfirmFn& confirm,
                                           const std::optional<std::string>& project_folder, RunToolState* run) {
  // One copy of the settings serves all the stages, so they judge by the same rules throughout the
  // call.
  const GuardConfig cfg = load_guard_config();
  // Gives the second command_scene call below a flag to write to; the verdict has been made by
  // then, so the flag is not read.
  bool ignored_unread = false;
  const std::string target = guard_target(tool, args, is_mcp_tool);
  const auto role = sub_agent_role(source);

  // Deny rules come first and hold in every mode, for MCP tools and with the unrestricted setting
  // too.
  for (const auto& rule : cfg.deny)
    if (rule_matches(rule, tool, target))
      return "Blocked by the user's deny rule \"" + rule +
             "\". Do not try to get around it - tell the user what you wanted to do and why it was blocked.";

  const bool read_only_command = is_read_only_command(tool, arg_text(args, "command"));
  const bool researcher = role && *role == "researcher";
  const auto broken_file = guard_file_refusal();
  // Three separate causes lead to the same limits: the mode, the researcher role and a text from
  // guard_file_refusal. Tools that just look at things still go on to the later stages.
  if (cfg.mode == "read_only" || researcher || broken_file) {
    // MCP tools are stopped here whatever they do, and run_command unless is_read_only_command
    // accepts it.
    if (is_mcp_tool || state_changing(tool) || (tool == "run_command" && !read_only_command)) {
      // When several causes hold, this order picks the text: the guard file first, then the role,
      // then the mode.
      if (broken_file) return *broken_file;
      if (researcher)
        return std::string(
            "This is a read-only research sub-agent: it can read, search and fetch, but not change anything. Report "
            "what you found; the main agent makes the changes.");
      return std::string(
          "Read-only mode is on (Settings -> Agent safety): I can look at things but not change files, run commands "
          "that modify anything, or control the screen. Tell the user what you would do, or ask them to switch the "
          "mode if they want you to make the change.");
    }
  }

  std::optional<std::string> risky;
  // An MCP call is not judged below, so it keeps this Safe finding with its name as the text to
  // show.
  SafetyFinding found{{}, "", target};
  if (!is_mcp_tool) {
    found = judge_call_safety(cfg, tool, args, target, project_folder, run);
    // Returned before the allow rules are looked at, so neither a rule nor the user's answer can
    // let a refused call through.
    if (found.verdict.kind == CommandRisk::Refused) return found.verdict.text;
    if (found.verdict.kind == CommandRisk::Risky) risky = found.verdict.text;
  }

  // A matching rule skips the question even for a risky call. No permit is stored then, as permits
  // come from an answer.
  const bool allowed =
      std::any_of(cfg.allow.begin(), cfg.allow.end(), [&](const std::string& r) { return rule_matches(r, tool, target); });
  // What approve mode asks about. Commands that merely read are left out, so looking around does
  // not raise questions.
  const bool asks = is_mcp_tool || approval_asks(tool) || (tool == "run_command" && !read_only_command);
  // Without a boundary, a program the rules do not know is only Safe for want of knowing it.
  const bool unbounded_unknown = !is_mcp_tool && !cfg.unrestricted && !risky &&
                                 (tool == "run_command" || tool == "job_start") &&
                                 boundary::current_level().kind == boundary::Kind::None &&
                                 runs_unknown_program(target);
  // Any one of three grounds raises the question: approve mode for a changing call, a risk found
  // above, or an unknown program without a boundary. If there is no confirm function, the answer
  // counts as no.
  if (!allowed && ((cfg.mode == "approve" && asks) || risky || unbounded_unknown)) {
    std::string summary =
        util::trim_unicode(target).empty() ? tool : tool + ": " + util::truncate_chars(target, 160);
    std::string question = risky ? "Risky command (" + *risky + "). Allow this? " + summary : "Allow this? " + summary;
    // The summary is cut; the whole command goes beside it.
    if (!confirm || !confirm({question, confirmation_command(found.whole, found.fired)})) {
      // The two texts tell the model whether the risk or the approval mode led to the question.
      if (risky)
        return std::string(
            "The user declined this risky command. Do not retry it - ask what they would like instead, or stop.");
      return std::string(
          "The user declined this action (approval mode is on). Do not retry it - ask what they would like instead, "
          "or stop.");
    }
    // Reached after a yes. What is stored here spares a later question or lets the command out of
    // the boundary, so nothing may be stored before the answer.
    if (risky && run) {
      // Trimmed like the key for stopped_commands, so blanks around a command do not make it a
      // different one.
      const std::string command(util::trim_unicode(target));
      const CommandScene scene = command_scene(project_folder, command_folder(args), ignored_unread, run);
      // A yes to working in a new folder permits that folder for later calls of the run, through
      // allowed_folders in command_scene. It is recognised by building the same reason text again.
      // A yes to reaching outside is stored for this command's text instead.
      if (!scene.unasked_folder.empty() && *risky == working_in_reason(scene.unasked_folder, home_text()))
        run->allowed_folders.insert(scene.unasked_folder);
      else if ((tool == "run_command" || tool == "job_start") && reaches_outside(found.verdict, scene.working_folders))
        run->outside_permits.insert(command);
    }
  }

  // Hooks come last, so they see just the calls that would otherwise run. They are tried in their
  // configured order and the first one to block ends the check.
  for (const auto& hook : cfg.pre_tool) {
    if (!hook_matches_tool(hook.tool, tool)) continue;
    auto outcome = run_hook(hook, tool, args, source);
    // A hook that cannot start must not let the call through unchecked.
    if (outcome.kind == HookOutcome::Block || outcome.failed_to_start)
      return "A pre-tool hook blocked this call: " + (outcome.text.empty() ? std::string("(no message)") : outcome.text);
  }
  // The one exit that lets the call run.
  return std::nullopt;
}

}  // namespace trovik::agent
