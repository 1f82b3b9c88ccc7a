// run_command and the background job tools.
#include <optional>
#include <set>
#include <variant>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/command_boundary.hpp"
#include "agent/exec/shell_runner.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/guard/work_folders.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/guard/job_lines.hpp"
#include "agent/guard/run_writes.hpp"
#include "agent/jobs/jobs.hpp"
#include "agent/paths.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// Upper bound handed to write_job_input, so that job_write does not wait without limit on a job
// that is not reading its input.
constexpr auto kJobWriteDeadline = std::chrono::seconds(10);

// Nullopt covers a missing key as well as a value of the wrong kind, such as -5, 2.5 or "10", so
// callers fall back to their default instead of failing. An explicit 0 is returned as 0.
std::optional<std::uint64_t> non_negative_int(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  const json& v = args[key];
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A non-negative number may also be stored as signed, for instance when the JSON was built from
  // an int. The unsigned case is handled first because its values may not fit in int64.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// Finds the end of the trimmed view inside the original text and keeps everything before it: for "
// ab  " the view starts at offset 2 with length 2, so the first 4 bytes stay and the indentation
// survives.
std::string trim_end(std::string_view text) {
  std::string_view t = util::trim_unicode(text);
  // An empty view need not point into `text`, so the pointer subtraction below must not be reached
  // with one.
  if (t.empty()) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size()));
}

// The command, checked against the machine-level danger list, and the folder
// it runs in; or the error outcome.
struct PreparedCommand {
  // Trimmed and not empty. This exact text is also the key for outside_permits and
  // stopped_commands.
  std::string command;
  std::string cwd;
};

// Shared first step of run_command and job_start, which return the error outcome unchanged. A
// missing or blank cwd means the scratch folder.
std::variant<PreparedCommand, ToolOutcome> prepare_command(const json& args) {
  auto raw = string_arg(args, "command");
  std::string command = raw ? std::string(util::trim_unicode(*raw)) : "";
  if (command.empty()) return outcome_error("no command provided");
  // Comes before the callers note writes, spend a permit or start a process, so a refused command
  // leaves none of these behind.
  if (auto refusal = machine_danger_refusal(command)) return outcome_error(*refusal);
  auto cwd = string_arg(args, "cwd");
  std::string folder = cwd && !util::trim_unicode(*cwd).empty() ? resolve_agent_path(*cwd).string() : scratch_dir().string();
  return PreparedCommand{std::move(command), std::move(folder)};
}

// Runs `f` here (tools already run on the blocking pool); a fault becomes `failed`.
template <class F>
auto caught(F f) -> std::variant<decltype(f()), std::string> {
  // `f` must not return std::string itself: the variant would then hold the same type twice and
  // callers could not tell a result from a fault. Only exceptions derived from std::exception are
  // turned into text.
  try {
    return f();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// Builds two views of one result: the JSON value with both streams and notes, and a short text
// line for display.
ToolOutcome finished_outcome(const FinishedCommand& r, int timeout) {
  // An absent exit code compares unequal to 0, so a command that ended without one is not reported
  // as ok.
  bool ok = !r.timed_out && r.exit_code == 0;
  bool truncated = r.stdout_truncated || r.stderr_truncated;
  json v = {{"ok", ok},
            {"stdout", spill_long_output_middle("cmd", r.stdout_text, 6000)},
            {"stderr", spill_long_output_middle("cmderr", r.stderr_text, 3000)},
            {"exit_code", r.exit_code ? json(*r.exit_code) : json(nullptr)},
            {"timed_out", r.timed_out},
            {"truncated", truncated},
            {"duration_ms", r.duration_ms}};
  // The timeout is tested first because a timed-out command is also not ok, and advice about exit
  // codes would mislead there.
  if (r.timed_out)
    v["note"] = "The command was ended after " + std::to_string(timeout) +
                "s with its process tree. Pass a longer timeout_seconds (up to 300) for a slow-but-finite command, "
                "or background=true for a server/watcher.";
  else if (!ok)
    v["note"] = "Non-zero exit code - read stderr (then stdout) for the cause and fix it; do not re-run the same "
                "command unchanged.";
  if (truncated)
    v["truncation_note"] = "The middle of the output was dropped (256 KiB per stream kept). Narrow the command "
                           "(Select-Object -First/-Last, a filter, or write to a log file and read_file it) instead "
                           "of re-running it.";
  // Stderr goes first so that the cause of a failure survives the cut to 300 below. With stderr
  // "bad\n" and stdout "ok" the base is "bad\nok".
  std::string base = util::trim_unicode(r.stderr_text).empty() ? r.stdout_text : trim_end(r.stderr_text) + "\n" + r.stdout_text;
  // The status tags are appended after the cut, so long output cannot push them out.
  std::string text = truncate_with_total(util::trim_unicode(base), 300);
  if (r.timed_out)
    text += " [timed out]";
  else if (r.exit_code && *r.exit_code != 0)
    text += " [exit " + std::to_string(*r.exit_code) + "]";
  // A tag counts as text: a silent command that exits with 1 keeps its exit tag and does not get
  // this placeholder.
  if (util::trim_unicode(text).empty()) text = "(no output)";
  return {text, std::nullopt, v};
}

// The places a command of this run may reach from `cwd`; nothing when the
// user lifted the boundary: unrestricted, or this command allowed outside.
std::optional<boundary::Places> command_reach(ToolContext& ctx, const std::string& command, const std::string& cwd) {
  // Call this once for each start and keep the result, because a permit is spent by looking it up.
  // run_command stores the answer in req.places and reuses it when it checks the output.
  if (load_guard_config().unrestricted) return std::nullopt;
  if (ctx.run)
    if (auto it = ctx.run->outside_permits.find(command); it != ctx.run->outside_permits.end()) {
      // A permit covers one start of exactly this command text; the next identical command is held
      // to the boundary again unless it gets a new permit.
      ctx.run->outside_permits.erase(it);
      return std::nullopt;
    }
  // Stands in for the allowed folders when there is no run. Being static, it stays alive for the
  // reference taken below.
  static const std::set<std::string> none;
  auto work = working_folders(ctx.run ? ctx.run->project_folder : std::nullopt, cwd,
                              ctx.run ? ctx.run->allowed_folders : none);
  return command_places(work.folders);
}

// Once a run, where nothing contains its commands, the result says so.
void tell_missing_boundary(ToolContext& ctx, json& value) {
  // Silent when the user chose unrestricted, and also when a boundary of some kind is in force.
  if (load_guard_config().unrestricted || boundary::current_level().kind != boundary::Kind::None) return;
  // The flag lives in the run and is shared by run_command and job_start, so whichever comes first
  // carries the note. Without a run there is nowhere to remember it, and each such result repeats
  // it.
  if (ctx.run && ctx.run->told_no_boundary) return;
  if (ctx.run) ctx.run->told_no_boundary = true;
  value["boundary"] = kNoBoundaryNote;
}

// The result says the boundary stopped the command, and a second try of
// the same text in this run asks the user.
void say_stopped(ToolContext& ctx, const std::string& command, const BoundaryStop& stop,
                 const boundary::Places& places, ToolOutcome& out) {
  // The sentence goes into both the value and the text, so it shows whichever of the two is read.
  std::string sentence = boundary_stop_sentence(stop, places);
  out.value["boundary"] = sentence;
  out.text += "\n" + sentence;
  // Keyed by the exact command text; a later stop of the same command replaces the earlier reason.
  if (ctx.run) ctx.run->stopped_commands[command] = boundary_stop_reason(stop);
}

void tell_boundary_stop(ToolContext& ctx, const RunRequest& req, const FinishedCommand& r, ToolOutcome& out) {
  // No places means the command ran without a boundary, so a denied path in its output cannot be
  // blamed on one.
  if (!req.places) return;
  // Searches the streams as the runner returned them, not the shortened text in `out`, where the
  // telling line may have been cut.
  auto stop = boundary_stop(r.stderr_text + "\n" + r.stdout_text, req.cwd.value_or(""), *req.places);
  if (stop) say_stopped(ctx, req.command, *stop, *req.places, out);
}

// A job's output is told the same, at the read that shows it: once for each
// path, however often the job prints it again.
void tell_job_stop(ToolContext& ctx, Job& job, const std::string& text, ToolOutcome& out) {
  // A job started without a boundary has no places, so its output is not searched.
  if (!job.places) return;
  // Declared outside the locked block so that the lock is already released when say_stopped
  // changes the outcome and the run.
  std::optional<BoundaryStop> stop;
  {
    // Looking up and inserting happen under one lock; otherwise two reads of the same job could
    // both report the same path.
    std::lock_guard<std::mutex> g(job.stops_lock);
    stop = boundary_stop(text, job.cwd, *job.places, job.stops_told);
    // The path is remembered on the job, so reading from the start again does not repeat the
    // message.
    if (stop) job.stops_told.insert(stop->path);
  }
  if (stop) say_stopped(ctx, job.command, *stop, *job.places, out);
}

// A foreground run is waited for and its output checked for boundary stops; a background run
// returns with a pid and a log path, before there is output to check.
ToolOutcome run_command(ToolContext& ctx, const json& args) {
  auto prepared = prepare_command(args);
  if (auto* refused = std::get_if<ToolOutcome>(&prepared)) return *refused;
  auto& cmd = std::get<PreparedCommand>(prepared);
  // Noted before the command starts, so the record exists even when the run then fails or times
  // out.
  note_command_writes(cmd.command, landing_path(cmd.cwd).string());
  RunRequest req;
  req.command = cmd.command;
  req.source = ctx.source;
  req.cwd = cmd.cwd;
  req.background = bool_arg(args, "background");
  // Has to be settled before the run, as it decides what the command may reach.
  req.places = command_reach(ctx, cmd.command, cmd.cwd);
  // Clamped to 1-300: 0 becomes 1 and 500 becomes 300, while a missing or negative value leaves
  // the default of RunRequest. The minimum is taken in 64 bits, so a huge number cannot overflow
  // the cast to int.
  if (auto n = non_negative_int(args, "timeout_seconds")) req.timeout_seconds = *n == 0 ? 1 : static_cast<int>(std::min<std::uint64_t>(*n, 300));
  // The request is captured by copy, which leaves `req` intact for the checks after the run.
  // Failure can come back in two ways, a thrown exception or an error string inside the result,
  // and both are handled below.
  auto result = caught([req] { return run_command_task(req); });
  if (auto* failed = std::get_if<std::string>(&result)) return outcome_error("task failed: " + *failed);
  auto& r = std::get<RunCommandResult>(result);
  if (auto* e = std::get_if<std::string>(&r)) return outcome_error(*e);
  if (auto* bg = std::get_if<BackgroundStart>(&r)) {
    std::string pid = std::to_string(bg->pid);
    json v = {{"started", true},
              {"pid", bg->pid},
              {"log_path", bg->log_path},
              {"note", "Runs detached. read_file the log after a short wait to confirm it actually started (and on "
                       "which port) before relying on it."},
              {"stop_hint", "Stop-Process -Id " + pid + " (or taskkill /T /F /PID " + pid + " for its whole process tree)"}};
    tell_missing_boundary(ctx, v);
    return {"started in background: " + cmd.command, std::nullopt, v};
  }
  const auto& done = std::get<FinishedCommand>(r);
  ToolOutcome out = finished_outcome(done, req.timeout_seconds);
  // Runs after finished_outcome because it appends to the text built there.
  tell_boundary_stop(ctx, req, done, out);
  tell_missing_boundary(ctx, out.value);
  return out;
}

// Lets a waiting read end early once the run is cancelled. The source is captured by value, so the
// callback does not depend on the caller's context staying alive.
std::function<bool()> cancel_check(const std::string& source) {
  return [source] { return is_cancelled(source); };
}

// Starts a job and waits briefly for its first output. Once start_job has succeeded, later trouble
// must not turn into an error outcome, since the agent would then never learn the id of a running
// job.
ToolOutcome job_start(ToolContext& ctx, const json& args) {
  auto prepared = prepare_command(args);
  if (auto* refused = std::get_if<ToolOutcome>(&prepared)) return *refused;
  auto& cmd = std::get<PreparedCommand>(prepared);
  // Clears out finished jobs first, so that each start also tidies the list.
  prune_finished_jobs();
  if (count_running_jobs() >= kMaxRunningJobs)
    return outcome_error(std::to_string(kMaxRunningJobs) + " jobs are already running. job_stop one you no longer need first.");
  // With the error code overload an unreadable path gives false instead of throwing, so it ends in
  // the same message as a missing folder.
  std::error_code ec;
  if (!std::filesystem::is_directory(cmd.cwd, ec))
    return outcome_error("cwd \"" + cmd.cwd + "\" doesn't exist or isn't a folder.");
  // A blank name counts as none. The fallback is the first word of the command, cut to 24
  // characters, or "job" when there are no words.
  auto given = string_arg(args, "name");
  std::string name;
  if (given && !util::trim_unicode(*given).empty()) {
    name = util::trim_unicode(*given);
  } else {
    auto words = split_words(cmd.command, "");
    name = words.empty() ? "job" : util::truncate_chars(words[0], 24);
  }
  note_command_writes(cmd.command, landing_path(cmd.cwd).string());
  // command_reach is called only here, after the limit and folder checks, so a start refused by
  // those does not use up a permit.
  auto started = start_job({cmd.command, cmd.cwd, name, ctx.source, command_reach(ctx, cmd.command, cmd.cwd)});
  if (auto* e = std::get_if<std::string>(&started)) return outcome_error(*e);
  JobPtr job = std::get<JobPtr>(started);
  // Has to follow the start, which is what supplies the id and pid.
  note_job_started(job->id, cmd.command, landing_path(cmd.cwd).string(), job->pid);
  auto until = string_arg(args, "ready_when");
  std::uint64_t wait = non_negative_int(args, "wait_ms").value_or(3000);
  // Reads from cursor 0 because everything a new job prints is unseen. It waits up to wait_ms,
  // 3000 by default, with ready_when as the text to look for.
  auto read = caught([job, wait, until, give_up = cancel_check(ctx.source)] {
    return read_job_output(*job, 0, wait, until, give_up);
  });
  // If this read faults, the job still runs, so a minimal view with its id is returned and it can
  // be read or stopped later.
  json v = std::holds_alternative<JobRead>(read) ? job_output_view(*job, std::get<JobRead>(read))
                                                 : json{{"job_id", job->id}, {"running", true}};
  v["started"] = true;
  v["pid"] = job->pid;
  v["name"] = job->name;
  v["next"] = "job_read to follow its output, job_write to type into it, job_stop to end it. It keeps running while "
              "you do other work.";
  tell_missing_boundary(ctx, v);
  ToolOutcome out{"started job " + job->id + ": " + cmd.command, std::nullopt, v};
  if (auto* r = std::get_if<JobRead>(&read)) tell_job_stop(ctx, *job, r->text, out);
  return out;
}

// Passes job_id on as raw JSON, or null when it is missing, and leaves it to find_job to accept it
// or explain the problem.
std::variant<JobPtr, std::string> job_named(const json& args) {
  return find_job(args.is_object() && args.contains("job_id") ? args["job_id"] : json(nullptr));
}

ToolOutcome job_read(ToolContext& ctx, const json& args) {
  auto found = job_named(args);
  if (auto* e = std::get_if<std::string>(&found)) return outcome_error(*e);
  JobPtr job = std::get<JobPtr>(found);
  // The job keeps its own read position, so calls without from_start continue where the last one
  // ended.
  std::uint64_t cursor = bool_arg(args, "from_start") ? 0 : job_read_cursor(*job);
  // An explicit 0 is kept and means no waiting; only a missing or invalid value becomes 2000.
  std::uint64_t wait = non_negative_int(args, "wait_ms").value_or(2000);
  auto until = string_arg(args, "until");
  auto read = caught([job, cursor, wait, until, give_up = cancel_check(ctx.source)] {
    return read_job_output(*job, cursor, wait, until, give_up);
  });
  if (auto* e = std::get_if<std::string>(&read)) return outcome_error("job_read failed: " + *e);
  const JobRead& shown = std::get<JobRead>(read);
  json v = job_output_view(*job, shown);
  // The text is a preview of 300 characters; the output in the value is not cut here.
  ToolOutcome out{util::truncate_chars(v["output"].get<std::string>(), 300), std::nullopt, v};
  // Gets the text as read, not the preview, so a stop reported beyond the first 300 characters is
  // still noticed.
  tell_job_stop(ctx, *job, shown.text, out);
  return out;
}

// Sends input and returns the reaction to it: the end of the output is marked, the text is
// written, then reading starts from the mark.
ToolOutcome job_write(ToolContext& ctx, const json& args) {
  auto found = job_named(args);
  if (auto* e = std::get_if<std::string>(&found)) return outcome_error(*e);
  JobPtr job = std::get<JobPtr>(found);
  auto input = string_arg(args, "input");
  if (!input || input->empty()) return outcome_error("input is required.");
  // Only a JSON false turns the newline off; a missing key, 0 or the string "false" keeps it.
  bool newline = !(args.contains("newline") && args["newline"].is_boolean() && !args["newline"].get<bool>());
  // Checked before writing, so an ended job gets a hint to job_read rather than a write error.
  if (!refresh_job_status(*job).running)
    return outcome_error("Job " + job->id + " has already ended; job_read shows its final output.");
  // Must be taken before the write: a fast reply could otherwise land before the mark and be
  // skipped. It also keeps older unread output out of the answer.
  std::uint64_t cursor = job_output_end(*job);
  std::string text = newline ? *input + "\n" : *input;
  auto written = caught([job, text] { return write_job_input(*job, text, kJobWriteDeadline); });
  if (auto* e = std::get_if<std::string>(&written)) return outcome_error("could not write to the job: " + *e);
  // Here an empty optional is success and a filled one is the reason for failure; exceptions were
  // dealt with on the line before.
  if (auto& failure = std::get<std::optional<std::string>>(written)) return outcome_error(*failure);
  // Only input that was really written is noted, including the added newline.
  note_job_input(job->id, text);
  std::uint64_t wait = non_negative_int(args, "wait_ms").value_or(1500);
  auto read = caught([job, cursor, wait, give_up = cancel_check(ctx.source)] {
    return read_job_output(*job, cursor, wait, std::nullopt, give_up);
  });
  // The input has been delivered by now, so a failed read gives a smaller result and no error,
  // which might prompt sending it twice.
  json v = std::holds_alternative<JobRead>(read) ? job_output_view(*job, std::get<JobRead>(read))
                                                 : json{{"job_id", job->id}};
  v["sent"] = util::truncate_chars(*input, 80);
  ToolOutcome out{"sent to " + job->id + ": " + util::truncate_chars(*input, 60), std::nullopt, v};
  if (auto* r = std::get_if<JobRead>(&read)) tell_job_stop(ctx, *job, r->text, out);
  return out;
}

ToolOutcome job_stop(ToolContext& ctx, const json& args) {
  auto found = job_named(args);
  if (auto* e = std::get_if<std::string>(&found)) return outcome_error(*e);
  JobPtr job = std::get<JobPtr>(found);
  // Asked before the stop, because afterwards the job would look ended in either case and the note
  // could not tell the two apart.
  bool was_running = refresh_job_status(*job).running;
  // The lambda returns a dummy true because std::variant cannot hold void.
  auto stopped = caught([job] {
    stop_job(*job);
    return true;
  });
  if (auto* e = std::get_if<std::string>(&stopped)) return outcome_error(*e);
  // Taken after the stop so that it includes what the job printed while ending; only the last 2000
  // characters are kept.
  std::string last = last_chars(take_unread_output(*job), 2000);
  json v = {{"job_id", job->id},
            {"stopped", was_running},
            {"note", was_running ? "Ended the job and everything it started." : "It had already ended."},
            {"last_output", last}};
  ToolOutcome out{"stopped job " + job->id, std::nullopt, v};
  tell_job_stop(ctx, *job, last, out);
  return out;
}

ToolOutcome job_list(ToolContext&, const json&) {
  prune_finished_jobs();
  json jobs = json::array();
  for (auto& job : list_jobs()) jobs.push_back(job_info_json(*job));
  // The count is saved first because `jobs` is moved away in the return statement.
  std::size_t n = jobs.size();
  return {std::to_string(n) + " background job(s)", std::nullopt, json{{"jobs", std::move(jobs)}}};
}

}  // namespace

// Pairs each declaration with its handler. The descriptions repeat numbers from the code: the 300
// s cap in run_command and the default waits of 3000, 2000 and 1500 ms. Change both places
// together, or the model is told something the handlers do not do.
std::vector<ToolEntry> shell_tools() {
  std::vector<ToolEntry> out;
  // One text for run_command and job_start, since both put the command through prepare_command.
  const char* command_text = "The PowerShell command to run.";
  out.push_back(
      {tool_declaration(
           "run_command",
           "Run a Windows PowerShell command. Returns {ok, stdout, stderr, exit_code, timed_out, truncated, "
           "duration_ms}: ok=false means a non-zero exit or a timeout - read stderr first. Use background=true for "
           "long-running/servers so it doesn't block. For anything that takes more than a few seconds (installs, "
           "builds), pass timeout_seconds explicitly rather than letting it hit the default and fail - up to 300s "
           "foreground, or use background=true for anything longer/indefinite. IMPORTANT: only use this (or "
           "write_file) when no built-in tool already does the job - e.g. never write and run a script to search the "
           "web or fetch a page, web_search/web_fetch already do that directly.",
           {{"command", tool_prop("string", command_text)},
            {"background", tool_prop("boolean", "Run detached and return immediately.")},
            {"cwd", tool_prop("string",
                              "Working directory to run the command in. Omit it ONLY for your own scratch/throwaway "
                              "work - it then defaults to a private temp scratch folder, never a real project. Always "
                              "pass the real absolute folder path when the task is about actual files (a project, the "
                              "user's Zuvavez, etc.).")},
            {"timeout_seconds", tool_prop("integer", "How long to wait for foreground output before giving up, 1-300 "
                                                     "(default 45). Ignored when background=true.")},
            {"shell", tool_enum_prop({"powershell", "pwsh", "cmd", "wsl"},
                                     "Which shell runs it (Windows): powershell (default, 5.1), pwsh (PowerShell 7, "
                                     "only if [ENVIRONMENT] says installed), cmd for batch/DOS one-liners, wsl for "
                                     "Linux commands inside WSL (see [ENVIRONMENT] for installed distros). Ignored on "
                                     "macOS/Linux (bash).")}},
           json::array({"command"})),
       run_command});
  out.push_back(
      {tool_declaration(
           "job_start",
           "Start a command that KEEPS RUNNING in the background - a dev server, a file watcher, a long build, a "
           "REPL, an installer that asks questions - and return its job_id plus its first output. Unlike run_command "
           "it does not wait for the command to finish and is not killed after 300 s. Pass ready_when (a line you "
           "expect, like 'Local:' or 'listening on') to wait until the server is actually up. Then use job_read to "
           "follow it, job_write to type into it, job_stop to end it. Max 8 at once; all are ended when the app "
           "closes.",
           {{"command", tool_prop("string", command_text)},
            {"cwd", tool_prop("string", "Absolute working folder (the project folder for a dev server).")},
            {"name", tool_prop("string", "Short label, e.g. 'frontend dev server'.")},
            {"ready_when", tool_prop("string", "Text whose appearance in the output means it is ready; the call "
                                               "returns as soon as it shows up.")},
            {"shell", tool_enum_prop({"powershell", "pwsh", "cmd", "wsl"},
                                     "powershell (default), pwsh (PowerShell 7), cmd, or wsl (Linux inside WSL). "
                                     "Ignored on macOS/Linux.")},
            {"wait_ms", tool_prop("integer", "How long to wait for first output / ready_when, default 3000, max "
                                             "60000.")}},
           json::array({"command"})),
       job_start});
  out.push_back(
      {tool_declaration(
           "job_read",
           "Read what a background job printed since you last looked (stdout and stderr together, colour codes "
           "removed). Waits up to wait_ms for output to arrive and settle; pass until='some text' to wait for a "
           "specific line, e.g. 'compiled successfully' or 'Error'. Also reports whether the job is still running "
           "and its exit code once it ended.",
           {{"job_id", tool_prop("string")},
            {"wait_ms", tool_prop("integer", "Max wait for new output, default 2000, max 60000. Use 0 to just peek.")},
            {"until", tool_prop("string", "Return as soon as this text appears in the new output.")},
            {"from_start", tool_prop("boolean", "Read from the earliest retained output instead of from where you "
                                                "left off.")}},
           json::array({"job_id"})),
       job_read});
  // Input is listed as required, but job_write checks it again and also refuses an empty string,
  // which the declaration does not rule out.
  out.push_back(
      {tool_declaration(
           "job_write",
           "Send text to a running background job's standard input - answer a prompt ('y'), type a REPL line, press "
           "Enter in an installer. A newline is added unless newline=false. Returns whatever the job printed in "
           "response.",
           {{"job_id", tool_prop("string")},
            {"input", tool_prop("string")},
            {"newline", tool_prop("boolean", "Append Enter after the text (default true).")},
            {"wait_ms", tool_prop("integer", "How long to wait for the reaction, default 1500.")}},
           json::array({"job_id", "input"})),
       job_write});
  out.push_back({tool_declaration("job_stop",
                                  "End a background job and every process it started (its whole process tree), and "
                                  "return the last of its output. Stop servers and watchers you started once you are "
                                  "done with them.",
                                  {{"job_id", tool_prop("string")}}, json::array({"job_id"})),
                 job_stop});
  // Declares no parameters, matching a handler that ignores its arguments.
  out.push_back({tool_declaration("job_list",
                                  "List the background jobs: id, name, command, running or exited (with exit code), "
                                  "age and how much unread output each has.",
                                  json::object()),
                 job_list});
  return out;
}

}  // namespace trovik::agent
