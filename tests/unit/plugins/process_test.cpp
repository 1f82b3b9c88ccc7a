/*
 * Checks how a program restarts itself: which file is run, what the successor is given, and how it
 * waits for the old process to end. The old pid travels in TROVIK_RESTARTED_FROM, which the
 * spawned shell echoes back in one test and wait_for_restarted_parent reads and clears in another.
 * The spawned shell runs on its own, so its result comes back through a file that is polled.
 */
#include "platform/plugins/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace trovik::platform;
namespace fs = std::filesystem;

namespace {

TEST(Process, RestartRunsTheAppImageWhenThereIsOne) {
  EXPECT_EQ(process::restart_program("/home/u/Apps/Nolari.AppImage"), "/home/u/Apps/Nolari.AppImage");
  EXPECT_EQ(process::restart_program(""), "/proc/self/exe");
  EXPECT_EQ(process::restart_program(nullptr), "/proc/self/exe");
}

TEST(Process, OwnArgumentsAreThisProcessArgv) {
  auto args = process::own_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(fs::path(args[0]).filename(), fs::path(program_invocation_name).filename());
}

// Tries 200 times at 25 ms, about 5 s. An empty file counts as not ready, because the shell's
// redirection creates it before echo fills it.
std::string wait_for_file(const fs::path& p) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(p);
    std::string s;
    if (std::getline(in, s) && !s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return "";
}

TEST(Process, SuccessorGetsTheArgumentsAndOurPid) {
  char tmpl[] = "/tmp/trovik-process-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  fs::path out = dir / "out";
  // After sh -c, the words behind the script become $0, $1 and so on: here --automation, then the
  // two words as one argument, then an empty $2. The closing bar in the expected text shows that
  // nothing extra was passed.
  std::string script = "echo \"$TROVIK_RESTARTED_FROM|$0|$1|$2\" > " + out.string();
  // argv[0] is replaced by the program; the rest pass unchanged, spaces included.
  auto error = process::spawn_successor("/bin/sh", {"old-argv0", "-c", script, "--automation", "two words"});
  ASSERT_EQ(error, "");
  EXPECT_EQ(wait_for_file(out), std::to_string(getpid()) + "|--automation|two words|");
  fs::remove_all(dir);
}

TEST(Process, SpawnFailureIsReported) {
  EXPECT_NE(process::spawn_successor("/nonexistent/Nolari.AppImage", {"x"}), "");
}

TEST(Process, RestartedProcessWaitsForItsPredecessor) {
  struct Case {
    const char* name;
    int child_lives_ms;  // -1: no such process; -2: our own pid; -3: variable unset
    int min_ms, max_ms;
  } cases[] = {
      {"predecessor still exiting", 400, 350, 5000},
      {"predecessor gone", -1, 0, 200},
      {"own pid", -2, 0, 200},
      {"not restarted", -3, 0, 200},
  };
  for (const auto& c : cases) {
    pid_t child = 0;
    if (c.child_lives_ms >= 0) {
      child = fork();
      if (child == 0) {
        usleep(static_cast<useconds_t>(c.child_lives_ms) * 1000);
        _exit(0);
      }
      // Not reaped until after the wait: a zombie has already let go of everything.
      setenv("TROVIK_RESTARTED_FROM", std::to_string(child).c_str(), 1);
    } else if (c.child_lives_ms == -1) {
      // Far above the largest pid Linux hands out, so no process can have it.
      setenv("TROVIK_RESTARTED_FROM", "999999999", 1);
    } else if (c.child_lives_ms == -2) {
      setenv("TROVIK_RESTARTED_FROM", std::to_string(getpid()).c_str(), 1);
    } else {
      unsetenv("TROVIK_RESTARTED_FROM");
    }
    // The child was forked before this clock starts, so its 400 ms may measure a little less;
    // hence the lower bound of 350.
    auto start = std::chrono::steady_clock::now();
    wait_for_restarted_parent();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, c.min_ms) << c.name;
    EXPECT_LE(ms, c.max_ms) << c.name;
    EXPECT_EQ(getenv("TROVIK_RESTARTED_FROM"), nullptr) << c.name << ": a later restart must not wait again";
    if (child) waitpid(child, nullptr, 0);
  }
}

}  // namespace
