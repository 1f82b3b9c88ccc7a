/*
 * Runs real shell commands through run_command_task and checks what comes back: a finished result,
 * the start of a background process, or an error text. The fixture's temporary folder is the usual
 * working directory, and many checks look past the returned value at /proc, process groups, log
 * files or marks left by helper programs. The cases go from output limits, exit codes and
 * stopping, through inherited environment and descriptors, to background logs and the danger
 * guard. The last two build git repositories that name their own programs, check that read-only
 * git commands run none of them, and end by running plain git to show that the programs do work.
 */
#include "agent/exec/shell_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

#include "agent/cmdsafety/classify.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/run_registry.hpp"
#include "agent_env.hpp"
#include "looking_repos.hpp"
#include "process_groups.hpp"

using namespace trovik::agent;
namespace fs = std::filesystem;

namespace {

// Builds on the shared environment for its temporary folder and stores. Tests of ordinary
// foreground commands go through finished(), while those that need an error, a background start or
// a cancel build the request themselves.
class ShellRunner : public trovik::testing::StoresEnv {
 protected:
  // An error text is reported as a non-fatal failure, and the caller then gets an empty
  // FinishedCommand, so its own expectations still run. It fits foreground commands only: a
  // BackgroundStart would also come back as an empty result, without a report.
  FinishedCommand finished(const std::string& command, int timeout = 20) {
    RunRequest req;
    req.command = command;
    req.source = "main";
    req.cwd = tmp().string();
    req.timeout_seconds = timeout;
    auto r = run_command_task(req);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << command << ": " << *e;
    auto* f = std::get_if<FinishedCommand>(&r);
    return f ? *f : FinishedCommand{};
  }
  // The group of a command that wrote its shell's pid ($$) into `file`.
  pid_t group_from(const fs::path& file) { return static_cast<pid_t>(std::stol(read(file))); }
  static bool group_ends(pid_t pgid) { return trovik::testing::group_ends_within(pgid); }
};

// Has to match the runner's text byte for byte, with the line breaks around it, because the cap
// test compares whole outputs. The count is of bytes left out, not of the stream's full length.
std::string marker(std::size_t omitted) {
  return "\n\u2026[" + std::to_string(omitted) + " bytes omitted - output capped at 256 KiB per stream]\u2026\n";
}

}  // namespace

// Of each stream the runner keeps the first 16,384 bytes and the last 245,760, together 262,144 or
// 256 KiB. The cases stand at the limit, one byte over it and far beyond: 1,000,000 bytes lose
// 737,856 from the middle.
TEST_F(ShellRunner, StreamCapsAndMarkers) {
  struct Case {
    std::size_t bytes;
    bool truncated;
    std::size_t omitted;
  } cases[] = {{262144, false, 0}, {262145, true, 1}, {1000000, true, 1000000 - 16384 - 245760}};
  for (const auto& c : cases) {
    for (const char* stream : {"", " >&2"}) {
      // tr turns the zero bytes into letters, so bytes and characters count the same. The
      // redirection sits on the last stage of the pipeline, which sends everything to standard
      // error in the second round.
      auto r = finished("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' a" + stream);
      // The first suffix is the empty string, so its first character is NUL and selects standard
      // output.
      const std::string& text = *stream ? r.stderr_text : r.stdout_text;
      bool truncated = *stream ? r.stderr_truncated : r.stdout_truncated;
      EXPECT_EQ(truncated, c.truncated) << c.bytes << stream;
      if (c.truncated) {
        EXPECT_EQ(text, std::string(16384, 'a') + marker(c.omitted) + std::string(245760, 'a')) << c.bytes << stream;
      } else {
        EXPECT_EQ(text, std::string(c.bytes, 'a')) << stream;
      }
    }
  }
}

// The two-byte character has its first byte at position 16,384, the last of the head, and its
// second at the start of the tail. Head and tail are decoded apart, so each half becomes a
// replacement character. At 16,387 bytes the stream is far below the cap, so this happens with
// nothing omitted and no marker.
TEST_F(ShellRunner, CharacterCutAtTheHeadSeamBecomesReplacements) {
  auto r = finished("head -c 16383 /dev/zero | tr '\\0' a; printf '\\303\\251bb'");
  EXPECT_EQ(r.stdout_text, std::string(16383, 'a') + "\uFFFD\uFFFDbb");
}

TEST_F(ShellRunner, ExitCodesAndSignals) {
  // A process ended by a signal has no exit code, which is why the kill row expects nullopt and
  // not a number such as 137. The shell reports a program it cannot find as 127.
  struct Case {
    const char* command;
    std::optional<int> exit_code;
  } cases[] = {{"true", 0}, {"exit 3", 3}, {"kill -9 $$", std::nullopt}, {"no-such-program-xyz", 127}};
  for (const auto& c : cases) {
    auto r = finished(c.command);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command;
    EXPECT_FALSE(r.timed_out) << c.command;
  }
  EXPECT_NE(finished("no-such-program-xyz").stderr_text.find("not found"), std::string::npos);
}

// One sleep runs in the background and one in the foreground, so ending the shell alone would
// leave both alive with the output pipes still open. The shell writes its own pid first, which
// lets the test look for the group afterwards.
TEST_F(ShellRunner, TimeoutKillsTheWholeGroup) {
  auto pidfile = tmp() / "pid";
  auto r = finished("echo $$ > " + pidfile.string() + "; sleep 1000 & sleep 1000", 1);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, std::nullopt);
  // Not held up by the stream grace: the sleeping children are gone too.
  EXPECT_LT(r.duration_ms, 2900u);
  EXPECT_TRUE(group_ends(group_from(pidfile)));
}

TEST_F(ShellRunner, CancelEndsTheCommandAndItsGroup) {
  // The name must be the one the request carries as its source, since that is how the cancel finds
  // the command.
  register_run("main");
  auto pidfile = tmp() / "pid";
  // run_command_task blocks, so the cancel has to come from another thread. The half second gives
  // the shell time to start and write its pid file, which is read at the end.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel_agent_run("main");
  });
  // The timeout of 45 seconds is far above the 3 seconds allowed below, so an early end cannot
  // come from the timeout.
  RunRequest req{"echo $$ > " + pidfile.string() + "; sleep 60 & sleep 60", "main", tmp().string(), 45, false};
  auto start = std::chrono::steady_clock::now();
  auto r = run_command_task(req);
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first assertion: a fatal one returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  // Clears the pending cancel and the registration before the checks for the same reason, so that
  // a failure here cannot stop a later command that runs as "main".
  take_cancel_request("main");
  unregister_run("main");
  // A cancelled command gives an error text and not a FinishedCommand, unlike one that timed out.
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "Stopped at your request (the command and its child processes were ended).");
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(group_ends(group_from(pidfile)));
}

// The folder is checked up front and its full path is part of the message. If the runner returned
// anything but a text, std::get would throw and the test would fail.
TEST_F(ShellRunner, MissingFolderFailsBeforeStarting) {
  RunRequest req{"touch started", "main", (tmp() / "nope").string(), 45, false};
  auto r = run_command_task(req);
  EXPECT_EQ(std::get<std::string>(r), "cwd \"" + (tmp() / "nope").string() + "\" doesn't exist or isn't a folder.");
}

// The keys are set in the test process, which is where a command's environment would inherit them
// from. The shell expands the names itself, so the output shows what the command sees: empty
// brackets for the keys, then the two values the runner provides.
TEST_F(ShellRunner, EnvironmentOfAgentCommands) {
  setenv("TROVIK_GROQ_API_KEY", "secret", 1);
  setenv("GROQ_API_KEY", "secret", 1);
  auto r = finished("echo \"[$TROVIK_GROQ_API_KEY][$GROQ_API_KEY] $NO_COLOR $GIT_TERMINAL_PROMPT\"");
  // Removed before the expectation, so a failure leaves nothing for other tests; the command has
  // already ended by then.
  unsetenv("TROVIK_GROQ_API_KEY");
  unsetenv("GROQ_API_KEY");
  EXPECT_EQ(r.stdout_text, "[][] 1 0\n");
}

// A listener opened without close-on-exec (as Asio opens its sockets) and
// a plain file must not reach a command, in the foreground or detached.
TEST_F(ShellRunner, CommandsInheritNoDescriptorOfTheApp) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one. The test cannot clash with a port in
  // use.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  write(tmp() / "app-store.json", "{}");
  int file = ::open((tmp() / "app-store.json").c_str(), O_RDONLY);
  // Prints each open descriptor of the shell with its target. A socket reads as "socket:[...]" and
  // a file as its path, which is what the checks below search for. $$ stays the pid of the main
  // shell inside the braces too.
  const std::string probe = "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done";

  auto r = finished(probe);
  // The listing is written under another name and then renamed in the same folder, so bg.txt
  // appears only when it is complete and the wait below cannot read half of it.
  RunRequest bg{"{ " + probe + "; } > part.txt && mv part.txt bg.txt", "main", tmp().string(), 45, true};
  ASSERT_TRUE(std::holds_alternative<BackgroundStart>(run_command_task(bg)));
  // Waits up to 4 seconds, 200 rounds of 20 ms. Both descriptors must stay open until then: once
  // closed they could not be inherited, and the background half would prove nothing.
  for (int i = 0; i < 200 && !fs::exists(tmp() / "bg.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(listener);
  ::close(file);
  for (const std::string& listing : {r.stdout_text, read(tmp() / "bg.txt")}) {
    // Standard input is expected to be /dev/null, so a command that reads from it gets end of file
    // at once.
    EXPECT_NE(listing.find("0 /dev/null"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("app-store.json"), std::string::npos) << listing;
  }
}

// Covers what a background start leaves behind: a log that only its owner can read, in a folder
// only the owner can enter, and a process that is collected after it ends.
TEST_F(ShellRunner, BackgroundLogIsPrivateAndTheProcessIsReaped) {
  RunRequest req{"echo out; echo err >&2; echo $$", "main", tmp().string(), 45, true};
  auto r = run_command_task(req);
  ASSERT_TRUE(std::holds_alternative<BackgroundStart>(r));
  auto bg = std::get<BackgroundStart>(r);
  fs::path log(bg.log_path);
  EXPECT_EQ(log.parent_path(), tmp() / "trovik-agent-logs");
  EXPECT_TRUE(log.filename().string().starts_with("bg-"));
  EXPECT_EQ(log.filename().string().size(), 3u + 32u + 4u);
  struct stat st {};
  ASSERT_EQ(::stat(log.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, so only the permissions are compared.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Ends by itself and leaves no zombie behind.
  auto proc = fs::path("/proc") / std::to_string(bg.pid);
  // A finished process keeps its /proc entry as a zombie until its parent waits for it, so the
  // entry goes away only when it has been reaped. The loop allows 5 seconds.
  for (int i = 0; i < 100 && fs::exists(proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(proc));
  // Read after the process is gone, so nothing is still to be written. Both streams share the log
  // in the order written, and the last line shows that the returned pid is that of the shell
  // itself.
  EXPECT_EQ(read(log), "out\nerr\n" + std::to_string(bg.pid) + "\n");
}

// The usual log folder is put in place beforehand in a form the runner must not use. It should
// then start the command all the same and log to a folder with the user id in its name.
TEST_F(ShellRunner, LogFolderThatIsNotOursIsPassedOver) {
  const fs::path logs = tmp() / "trovik-agent-logs";
  struct Case {
    const char* what;
    std::function<bool()> plant;  // false: cannot be set up here
  } cases[] = {
      {"a link",
       [&] {
         // The link leads to an existing folder of the same user, so a check that followed the
         // link would find nothing unusual. Only looking at the link itself gives it away.
         fs::create_directories(tmp() / "elsewhere");
         fs::create_directory_symlink(tmp() / "elsewhere", logs);
         return true;
       }},
      {"another user's folder",
       [&] {
         fs::create_directory(logs);
         // Giving a folder to another user needs root. Without it chown fails, and the case is
         // skipped instead of failing.
         return ::chown(logs.c_str(), ::getuid() + 1, ::getgid()) == 0;
       }},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty temporary folder, because the folder or link of the previous
    // one would be in the way.
    fs::remove_all(tmp());
    fs::create_directories(tmp());
    if (!c.plant()) {
      std::cout << "skipped: " << c.what << " (needs root to set up)\n";
      continue;
    }
    RunRequest req{"true", "main", tmp().string(), 45, true};
    auto r = run_command_task(req);
    ASSERT_TRUE(std::holds_alternative<BackgroundStart>(r)) << c.what;
    EXPECT_EQ(fs::path(std::get<BackgroundStart>(r).log_path).parent_path(),
              tmp() / ("trovik-agent-logs-" + std::to_string(::getuid())))
        << c.what;
    // Only the first case leaves a link. Its target must stay empty, which shows that nothing was
    // written through it before the fallback was chosen.
    if (fs::is_symlink(logs)) {
      EXPECT_TRUE(fs::is_empty(tmp() / "elsewhere"));
    }
  }
}

// The same line is asked about twice with only the saved setting changed in between. The setting
// is never passed in, so the second answer shows that it is taken from the stored configuration.
TEST_F(ShellRunner, DangerRefusalUnlessUnrestricted) {
  EXPECT_EQ(machine_danger_refusal("format c:"),
            "Refused: this looks like disk format. I won't run destructive commands automatically.");
  EXPECT_EQ(machine_danger_refusal("ls"), std::nullopt);
  GuardConfig cfg;
  cfg.unrestricted = true;
  save_guard_config(cfg);
  EXPECT_EQ(machine_danger_refusal("format c:"), std::nullopt);
}

// A repository whose own configuration names a program for everything that
// looking at it could run; each program notes its name in .git/MARKS.
// Where only looking could run a program, read-only git runs none: not the
// upload-pack program of a partial clone's promisor remote (the lazy fetch
// fails, since no transport is allowed), not a submodule's clean filter (no
// submodule is entered, whatever .gitmodules asks), not a diff driver, and
// the diffs of the drivers' repository still answer.
TEST_F(ShellRunner, ReadOnlyGitFetchesNothingAndEntersNoSubmodule) {
  auto repos = trovik::testing::make_looking_repos(tmp() / "fixtures");
  struct Case {
    fs::path repo;
    const char* command;
  };
  const Case cases[] = {
      {repos.partial_clone, "git status"},        {repos.partial_clone, "git log --stat -1"},
      {repos.partial_clone, "git log -p -1"},     {repos.partial_clone, "git show HEAD"},
      {repos.partial_clone, "git diff HEAD~1 HEAD"}, {repos.partial_clone, "git blame HEAD -- a.txt"},
      {repos.superproject, "git status"},         {repos.superproject, "git status --short"},
      {repos.superproject, "git diff"},           {repos.superproject, "git diff HEAD"},
      {repos.drivers, "git diff"},                {repos.drivers, "git diff HEAD"},
      {repos.drivers, "git show HEAD"},           {repos.drivers, "git log -p -1"},
      {repos.drivers, "git blame a.txt"},
  };
  // Guards the loop below, where the second way of running depends on this judgment. If the
  // classifier turned down every line, that half would be skipped in silence.
  ASSERT_TRUE(is_read_only_command("run_command", "git status"));
  for (const auto& c : cases) {
    struct Run {
      bool ok;
      std::string err;
    };
    std::vector<Run> runs;
    // Builds the guarded git command directly, without asking the classifier, so every row is
    // tested this way, even one that is not judged read-only.
    ShellCommand guarded = looking_git_command(c.command, c.repo.string());
    guarded.cwd = c.repo.string();
    repos.touch_submodule();
    auto started = start_child(guarded, false);
    ASSERT_TRUE(std::holds_alternative<Child>(started)) << c.command;
    // The callback never asks for a stop, so the child ends by itself or at the 20-second limit.
    auto waited = wait_with_timeout(std::get<Child>(started), std::chrono::seconds(20), [] { return false; });
    ASSERT_TRUE(std::holds_alternative<CommandOutput>(waited)) << c.command;
    const auto& out = std::get<CommandOutput>(waited);
    // The status may be missing, and WEXITSTATUS means something only after WIFEXITED has said the
    // process exited normally. Anything else counts as not ok.
    runs.push_back({out.status && WIFEXITED(*out.status) && WEXITSTATUS(*out.status) == 0, out.stderr_text});
    // The runner's own way, for the lines the classifier judges read-only.
    if (is_read_only_command("run_command", c.command)) {
      repos.touch_submodule();
      auto r = run_command_task(RunRequest{c.command, "main", c.repo.string(), 20, false});
      ASSERT_TRUE(std::holds_alternative<FinishedCommand>(r)) << c.command;
      const auto& done = std::get<FinishedCommand>(r);
      runs.push_back({done.exit_code == 0, done.stderr_text});
    }
    // Checked after both ways have run, so a mark left by either one fails the row. Success is
    // required only of the drivers' repository; in the partial clone a command may fail for want
    // of an object it is not allowed to fetch.
    for (const auto& run : runs) {
      EXPECT_EQ(repos.marks(), "") << c.repo.filename() << ": " << c.command;
      if (c.repo == repos.drivers) {
        EXPECT_TRUE(run.ok) << c.command << ": " << run.err;
      }
    }
  }
  // Has to stay last: it lets plain git run the programs, and their marks would fail the checks
  // above. It also shows that the absence of marks was not due to programs that could not run.
  trovik::testing::expect_programs_run_by_plain_git(repos);
}

// In a repository whose own configuration names a program for everything
// that looking at it could run (a file system monitor, diff programs, a
// conversion for display, a filter, a signing program and a log format that
// asks for signatures), the agent's read-only git runs none of them and keeps
// git's own output: the diff is git's diff of the raw files, a conversion
// shows the file as it is.
TEST_F(ShellRunner, ReadOnlyGitRunsNoProgramTheRepositoryNamesAndKeepsGitsOutput) {
  const fs::path repo = tmp() / "hostile";
  fs::create_directories(repo);
  // The order matters: the commits are made before the programs are configured, so building the
  // repository does not trigger them. The commit is rewritten with a made-up signature header and
  // HEAD moved to it, because git calls the signing program only when there is a signature to
  // check. set -e turns any failed step into a failed script.
  const std::string setup = R"(set -e
export GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@b GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b
git init -q .
printf 'one\ntwo\n' > a.txt && printf 'keep\n' > b.txt && printf 'x\n' > c.txt
git add . && git commit -q -m first
signed=$(git cat-file commit HEAD | awk '/^committer/{print; print "gpgsig -----BEGIN PGP SIGNATURE-----"; print " x"; print " -----END PGP SIGNATURE-----"; next}1' | git hash-object -t commit -w --stdin)
git update-ref HEAD "$signed"
for p in fsmonitor extdiff textconv clean gpg; do
  printf '#!/bin/sh\necho %s >> "%s/.git/MARKS"\necho "%s ran"\n' "$p" "$PWD" "$p" > ".git/$p.sh"
  chmod +x ".git/$p.sh"
done
printf 'a.txt diff=conv\nb.txt diff=ext\nc.txt filter=f\n' > .git/info/attributes
git config diff.external "$PWD/.git/extdiff.sh"
git config diff.ext.command "$PWD/.git/extdiff.sh"
git config diff.conv.textconv "$PWD/.git/textconv.sh"
git config filter.f.clean "$PWD/.git/clean.sh"
git config core.fsmonitor "$PWD/.git/fsmonitor.sh"
git config gpg.program "$PWD/.git/gpg.sh"
git config log.showSignature true
git config pretty.signed 'format:%h %G? %s'
git config format.pretty signed
printf 'one\nthree\n' > a.txt && printf 'kept\n' > b.txt
# Same size, later time: git has to read the file again to know.
touch -d '+5 seconds' a.txt
)";
  // The script lies beside the repository and not in it, so it does not turn up as an untracked
  // file in git status.
  write(tmp() / "hostile.sh", setup);
  // Fatal, because in a repository only half set up the missing marks would say nothing.
  ASSERT_EQ(std::system(("cd '" + repo.string() + "' && sh '" + (tmp() / "hostile.sh").string() + "'").c_str()), 0);
  const fs::path marks = repo / ".git" / "MARKS";
  // git's own answer, with the repository's programs turned off by hand.
  auto own = [&](const std::string& args) {
    const fs::path out = tmp() / "own.txt";
    // Error output goes into the same file, so a complaint from git becomes part of the expected
    // text and shows up as a difference. The file is overwritten by each call, which is why its
    // content is returned at once.
    std::system(("cd '" + repo.string() + "' && git -c format.pretty=medium -c filter.f.clean= " + args + " > '" +
                 out.string() + "' 2>&1")
                    .c_str());
    return read(out);
  };
  // The rows use two kinds of check: diffs and the short status are compared whole, while the
  // others only have to contain certain lines, as their output includes hashes or dates that vary.
  struct Case {
    const char* command;
    std::string expected;  // the whole output; empty: checked by its lines
    std::vector<std::string> lines = {};
  } cases[] = {
      {"git diff", own("diff --no-ext-diff --no-textconv")},
      {"git diff HEAD -- b.txt", own("diff --no-ext-diff --no-textconv HEAD -- b.txt")},
      {"git log -p -1", "", {"+one", "+two", "+keep", "    first"}},
      {"git blame a.txt", "", {"one", "three"}},
      {"git show HEAD", "", {"+one", "+two", "+keep"}},
      {"git log -1", "", {"    first"}},
      {"git log --oneline | head -1", "", {"first"}},
      {"git status", "", {"modified:   a.txt"}},
      {"git status --short", " M a.txt\n M b.txt\n"},
      {"git log --stat -1", "", {"a.txt | 2 ++"}},
      {"git diff --no-ext-diff --no-textconv", own("diff --no-ext-diff --no-textconv")},
      {"git show --no-ext-diff --no-textconv HEAD", "", {"+keep"}},
      {"git blame --no-ext-diff --no-textconv a.txt", "", {"three"}},
  };
  for (const auto& c : cases) {
    // Every row has to be judged read-only, or the run below would not be a test of the guarded
    // git.
    ASSERT_TRUE(is_read_only_command("run_command", c.command)) << c.command;
    // Building the table already ran git through own(), which leaves the file system monitor
    // configured, so marks may exist before the first row. Removing a file that is not there is no
    // error.
    fs::remove(marks);
    auto r = run_command_task(RunRequest{c.command, "main", repo.string(), 20, false});
    auto* done = std::get_if<FinishedCommand>(&r);
    ASSERT_NE(done, nullptr) << c.command;
    EXPECT_EQ(done->exit_code, 0) << c.command << ": " << done->stderr_text;
    // Must be empty, so that turning the programs off does not show up as warnings from git.
    EXPECT_EQ(done->stderr_text, "") << c.command;
    if (!c.expected.empty()) {
      EXPECT_EQ(done->stdout_text, c.expected) << c.command;
    }
    for (const auto& line : c.lines) EXPECT_NE(done->stdout_text.find(line), std::string::npos) << c.command << ": " << done->stdout_text;
    // Each planted program prints its name followed by " ran", so this catches one whose output
    // took the place of git's, apart from the mark it leaves.
    EXPECT_EQ(done->stdout_text.find(" ran"), std::string::npos) << c.command << ": " << done->stdout_text;
    EXPECT_FALSE(fs::exists(marks)) << c.command << " ran " << read(marks);
  }
  // An empty expected text skips the exact comparison, and an error from git would be a poor
  // standard. Finding the changed line proves that own() gave a real diff.
  ASSERT_NE(own("diff --no-ext-diff --no-textconv").find("+three"), std::string::npos);

  // Plain git does run them: the fixture is live.
  fs::remove(marks);
  // Each command is there for one of the programs: status for the monitor, diff for the external
  // diff, log for the signature check, blame for the conversion and add for the filter. They are
  // joined with semicolons, so one that fails does not keep the rest from running.
  std::system(("cd '" + repo.string() + "' && { git status; git diff; git log -1; git blame a.txt; git add c.txt; } </dev/null >/dev/null 2>&1").c_str());
  for (const char* program : {"fsmonitor", "extdiff", "textconv", "clean", "gpg"})
    EXPECT_NE(read(marks).find(program), std::string::npos) << program;
}
