// The playbooks that ship with the app, in catalogue order.
#include "agent/skills/skills.hpp"

namespace trovik::agent {

// Gives the shared table behind every use of the built-in playbooks. load_skills copies it to the
// front of its list, where a user skill with exactly the same name then replaces the entry.
// validate_and_save_skill compares a new skill's slug with these names, so a name must itself be
// in slug form (lower-case letters, digits and single dashes, at most 48 characters); one written
// as "Word Document" would never equal the slug "word-document" and its name would not be
// reserved.
const std::vector<BuiltinSkill>& builtin_skills() {
  // Each entry holds a name, a one-line description and the body. skills_block prints the
  // description on a single line, so it must hold no line break; long ones are split into adjacent
  // literals that the compiler joins, which need their own space at the seam. Bodies are raw
  // strings: line breaks and backslashes are kept as typed, and a closing parenthesis directly
  // followed by a double quote would end the text early. Names must differ, as load_skills does
  // not remove duplicates among the built-ins and exec_use_skill would reach only the first.
  static const std::vector<BuiltinSkill> table = {
      {"word-document",
       "Write a polished document (report, docs, proposal, notes, letter) and save it as a real Word file",
       R"(1. Gather the content first: read_file for local material, web_fetch for pages, delegate_to_browser for sites that need the user's login. Never invent facts, numbers or quotes.
2. Draft in Markdown: a "# " title, a two-to-three-sentence summary, "## " sections, "- " bullets, a | table | for comparisons, and a Sources list when you used the web.
3. Save it with create_document. Use the folder the user named; otherwise the Documents folder under the document's title. Take the real folder paths from the environment block.
4. Verify with list_directory that the file exists and its size is not zero.
5. Answer with the exact absolute path, what the document covers, and anything you could not find.)"},
      {"research-report",
       "Research a topic from several sources and deliver a cited summary (optionally saved as a document)",
       R"(1. Split the question into 2 to 4 sub-questions.
2. For each, web_search and web_fetch the 2 to 3 best results; hand sites that need a login or clicking to delegate_to_browser in the background. Keep claim -> URL notes with update_plan.
3. Cross-check numbers and dates across sources; say where they disagree.
4. Answer with the findings first, then a Sources section. If the user wants a file, follow the word-document skill.)"},
      {"reverse-engineer-anything",
       "Investigate how a shipped app, binary, package, firmware image or website works - with evidence - using the "
       "REA reverse-engineering tools (authorized analysis only)",
       R"(Scope: lawful, authorised analysis only - interoperability, security review of software the user owns or may test, debugging, learning how something works. Decline bypassing DRM, licence checks or anti-cheat, building game cheats, defeating authentication, and copying protected code or assets.
When to use: the target is a shipped artifact or runtime evidence (an installed app, a binary, a package archive, a firmware image, a live website, captured traffic). For an ordinary source tree use debug-and-fix-code or inspect_workspace instead.
1. Name the target with an absolute path (or URL) and write down the question to answer with update_plan.
2. Connect the REA analysis tools: call mcp_search for "reverse engineering" tools. If no such server is configured, tell the user it can be added in Settings > MCP servers (it starts through npx and needs Node.js). For Electron apps a shell fallback works: list the app's resources folder and unpack app.asar with npx. Analyse native executables only with analysis software the user already has; never install software without asking.
3. Route each kind of artifact to the matching REA tool: archives and packages to the unpacker, executables to the binary inspector, web apps to the bundle and network tools, firmware to the image extractor.
4. Work summary-first: start with the overview call of each tool, then drill into what matters. Never repeat an identical call; note what you already know.
5. Keep what you observed, what you infer and what is still unknown apart in your notes.
6. Answer with evidence for each claim (file, offset, function, request) and the limits of the analysis. When the user wants similar behaviour, write new code rather than copying theirs.
This workflow is adapted from the open REA (reverse-engineering assistant) project's analysis method.)"},
      {"deep-research",
       "Investigate a question thoroughly - parallel searches, parallel page reads, sub-agents - and deliver a "
       "cross-checked, cited answer",
       R"(1. Frame the question: 3 to 5 sub-questions and a done_when condition, with update_plan.
2. Search wide at once: web_search_many with 4 to 6 different queries (different wording, angles, sources).
3. Read deep at once: web_fetch_many on the best 5 to 6 pages; when a page was saved to a file, read_file or search_in_files it for the full text.
4. For a really big job only, fan out with spawn_agents (role researcher), one sub-question each, with the URLs you already have.
5. Verify every number, date and name with a second independent source; drop what you cannot confirm or mark it unconfirmed.
6. Keep a claim -> URL ledger in update_plan notes as you go, so nothing is lost in a long run.
7. Answer: the direct answer first, then the findings, your confidence and the gaps, then the sources.)"},
      {"terminal-workflow",
       "Work in a project's terminal the reliable way: inspect, install, build, test, run servers, recover from "
       "errors",
       R"(0. The shell is bash (run_command); on other systems check the environment block first.
1. Run inspect_workspace on the project first and use the commands it lists (package manager, scripts, test command) instead of guessing.
2. Always pass the project folder as the working folder. Never discard the user's changes (no git checkout -- ., git reset --hard, git clean) unless they ask.
3. Finite commands go through run_command with a fitting time-out: 300 s for installs and cold builds, less for quick checks.
4. Servers and watchers go through job_start with a ready line to wait for; then job_read to see the output and job_stop when done.
5. On failure read stderr and the last lines of stdout, follow the hints the tool prints, and change approach after two failures of the same kind.
6. After edits read the diagnostics in the result and run the project's own checks (lint, type check, tests). Use undo_edit to revert a bad edit.
7. remember quirks worth knowing next time (ports, odd commands, required environment variables).)"},
      {"linux-and-wsl",
       "Run Linux tools from a Windows PC through WSL: apt, make, gcc, ssh, docker, shell scripts, Linux-only CLIs",
       R"(1. Read the environment block: on this Linux PC the Linux tools run directly in bash; WSL only matters on a Windows PC.
2. On Windows with WSL, run Linux commands as wsl -e bash -lc "..." and convert paths (C:\Users\x becomes /mnt/c/Users/x; wslpath does it).
3. Build heavy trees in the Linux home folder, not on a mounted Windows drive: it is many times faster.
4. sudo cannot prompt here: use sudo -n and tell the user when a password is needed.
5. Start servers as background jobs (job_start) and read their output with job_read.
6. Check a tool before installing it (command -v name, name --version).
7. Install with the system package manager only when the user agreed.)"},
      {"network-diagnostics",
       "Check connectivity, ports, DNS and routes on Windows without PowerShell-version surprises",
       R"(1. Connectivity: ping -c 4 host (on Windows: ping -n 4 host or Test-Connection host -Count 4).
2. Ports: nc -zv host port or curl -v telnet://host:port (on Windows: Test-NetConnection host -Port port; PowerShell 5.1 has no -TimeoutSeconds there).
3. DNS: getent hosts name, dig name or nslookup name. Routes and interfaces: ip route, ip addr (on Windows: route print, ipconfig /all).
4. A host that does not answer ping may still be up: many block ICMP, so test the real port.
5. Run each check once; fix a syntax error instead of repeating the call, and stop after two different failures to report what you saw.)"},
      {"windows-powershell-cheatsheet",
       "Correct PowerShell 5.1 syntax and the safe Windows equivalents of common Linux commands",
       R"(Operators PowerShell 5.1 lacks: && and || (use ; and if ($?) { ... }), the ternary ?: and ?? (use if/else).
Linux to PowerShell: ls -> Get-ChildItem, cat -> Get-Content, grep -> Select-String, rm -r -> Remove-Item -Recurse, cp -> Copy-Item, mv -> Move-Item, which -> Get-Command, curl -> Invoke-WebRequest (curl.exe for the real curl).
Quoting: single quotes are literal, double quotes expand $variables; escape with the backtick; pass paths with spaces in quotes.
JSON: ConvertFrom-Json and ConvertTo-Json -Depth 10. Look a parameter up with Get-Help name -Parameter x.
Long output: pipe to Select-Object -First 50 or Out-String -Width 200. On this Linux PC use bash; these notes apply when you reach a Windows machine.)"},
      {"organize-folder",
       "Tidy a folder: sort files into subfolders by type/date/project, find duplicates, clean up safely",
       R"(1. List the folder (list_directory, find_files) and count files by type and date.
2. Propose a plan (which subfolders, what goes where, duplicates found by size and checksum) and get the user's confirmation with request_confirmation before moving anything.
3. Create folders and move files with run_command (mkdir -p, mv -n). Never delete: anything unwanted goes to a "_to-review" folder.
4. Verify with list_directory and report the counts per folder.)"},
      {"run-project",
       "Install, build, run or test a code project (Node, Python, .NET, Rust, Go…)",
       R"(1. Identify the stack from its files (inspect_workspace): package.json and its lock file, pyproject.toml or requirements.txt, *.csproj, Cargo.toml, go.mod; use the matching package manager (pnpm, yarn, npm, uv, pip, dotnet, cargo, go).
2. Pass the project folder as the working folder; allow 300 s for installs and builds.
3. Run servers in the background with job_start, then read their log with job_read until they are ready.
4. On failure read the end of the output and fix the first real error. Report what ran and the result (URL, test counts).)"},
      {"fix-error", "Diagnose and fix an error message, crash or failing command",
       R"(1. Reproduce it and capture the exact error text and the command that gives it.
2. Locate the cause with search_in_files and read_file (the file and line in the message, then its callers).
3. Make the smallest fix with edit_file; read the diagnostics in the result.
4. Re-run the same command to confirm the error is gone, and say what caused it.)"},
      {"git-workflow", "Check status, review changes, commit, branch, pull/push with git safely",
       R"(1. Start with git status and git diff (git diff --staged for staged work) in the project folder.
2. Commit messages: a summary line of at most 72 characters, a blank line, then why the change was made.
3. Never force-push, rewrite history or delete branches unless the user asks; confirm with request_confirmation before any push.
4. Credential prompts cannot be answered here: when git asks for a password, stop and tell the user.)"},
      {"spreadsheet-data",
       "Build a table/spreadsheet (CSV that opens in Excel) from data on the web, in files, or from the user",
       R"(1. Collect the rows: web_fetch, delegate_to_browser for pages behind a login, read_file for local files.
2. Clean them: the same columns in every row, bare numbers without units or thousands separators, ISO dates (YYYY-MM-DD).
3. Save as CSV with write_file (default folder: Documents), quoting fields that hold commas.
4. Verify the first lines with read_file and report the path and the number of rows.)"},
      {"browser-teamwork",
       "Split a job between this PC and Nolari Tessor, the browser agent (web + local in one task)",
       R"(1. Hand the web parts to delegate_to_browser, each with a self-contained instruction and the data it needs (it cannot see this conversation).
2. Run independent parts in parallel: start several browser tasks in the background, do the local work meanwhile, and collect them with check_browser_task.
3. Files the browser wrote are already saved on this PC; their paths are listed in its result.
4. When a browser task fails, ask app_status about the extension's connection and linking; the desktop waits about 10 s for a reconnecting browser before it gives up.
5. Report which side did what, with the results and paths.)"},
      {"desktop-app-control",
       "Operate any installed Windows/macOS/Linux application reliably (open it, find controls, click, type, verify)",
       R"(1. Prefer a non-GUI route when there is one (a command, a file, an API); use the GUI only when needed.
2. open_app, then list_windows and focus_window; wait while it loads.
3. Read the controls with find_elements before acting with click_element or set_value; a raw click by coordinates is the last resort.
4. Look at the screenshot returned after each action to check it did what you meant.
5. Change approach after two failures of the same step.
6. Never type passwords, confirm payments or confirm deletions without request_confirmation.)"},
      {"browser-and-extension",
       "Use the user's real browser (logged-in sites, forms, web apps) through the Nolari Tessor extension, together "
       "with desktop tools",
       R"(1. Check app_status: is the Nolari Tessor extension connected and linked?
2. Use delegate_to_browser for logged-in work, forms and web apps; use web_fetch and web_search for public pages.
3. Combine it with local work: save what the browser returns with write_file or create_document.
4. When a browser task fails, make the instruction simpler and retry once.
5. If the extension is not linked, tell the user to connect it (Settings) and do what you can with public pages.)"},
      {"use-mcp-tools", "Decide when an MCP server is worth connecting, and use it efficiently",
       R"(1. Most tasks need no MCP server: the built-in tools cover files, commands, the web and the screen.
2. When a task needs an outside service an MCP server offers, call mcp_search with a short capability query ("create github issue", "query postgres").
3. Call the loaded tools by their exact names with the arguments their schema asks for.
4. Ask the tools for short results (limits, filters, summaries) so they do not flood the context.)"},
      {"debug-and-fix-code",
       "Find the cause of a bug or failing build in a project and fix it with a verified change",
       R"(1. Run inspect_workspace, then reproduce the failure with the project's own command and keep the exact output.
2. Test one hypothesis at a time with search_in_files and read_file; note what you ruled out.
3. Make the smallest edit_file fix. Edits are checked automatically; undo_edit reverts a bad one.
4. Re-run the failing command, then the wider test command.
5. Report the cause, the change, the proof that it works and any remaining risk.)"},
  };
  // The table is built on the first call, once even if several threads arrive together, and the
  // reference stays good while the program runs, so callers can loop over it without copying.
  // Bodies go out at full length: the 12,000-character limit applies to user skills only. Tool
  // names inside the bodies are plain text to the compiler, so renaming a tool means searching
  // this table for the old name too.
  return table;
}

}  // namespace trovik::agent
