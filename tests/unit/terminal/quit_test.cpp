// Quitting with terminals open: every session thread ends and is joined,
// whether or not the shell honours its hang-up, whatever holds its output
// open and however much input the terminal has not taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/ipc.hpp"
#include "terminal/output_channel.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/pty_spawn.hpp"
#include "terminal/pty_state.hpp"
#include "terminal/session_threads.hpp"

using namespace trovik;
using namespace trovik::terminal;

namespace {

// The shell in a process group of its own, once its script has reached "ready".
pid_t start_shell(const std::string& script) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(ready[1], STDOUT_FILENO);
    ::execl("/bin/sh", "sh", "-c", (script + "; echo ready; sleep 30; sleep 30").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(ready[0]);
  return pid;
}

TEST(QuitWithTerminalsOpen, EveryThreadEndsAndIsJoined) {
  struct Case {
    const char* name;
    const char* shell;
  };
  const Case cases[] = {
      {"a shell that ends on its hang-up", "true"},
      {"a shell that ignores its hang-up", "trap '' HUP"},
  };
  for (const auto& c : cases) {
    auto state = std::make_shared<PtyState>();
    auto session = std::make_shared<PtySession>();
    pid_t pid = start_shell(c.shell);
    ASSERT_GT(pid, 0) << c.name;
    session->killer = std::make_shared<ChildControl>(pid);
    state->sessions["t"] = session;

    // Output that never ends: the write side stays open past the quit, as a
    // background job of the shell would keep it.
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    auto channel = std::make_shared<OutputChannel>(1024);
    auto& group = state->threads;
    group.start([fd = pipe_fds[0], channel, &group] { pty_reader_thread(fd, channel, group); });
    group.start([killer = session->killer] { killer->wait_and_reap(); });

    // Input the terminal never takes: the writer is stuck in its write.
    int input_fds[2];
    ASSERT_EQ(::pipe2(input_fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (::write(input_fds[1], filler.data(), filler.size()) > 0) {
    }
    int err = 0;
    auto writer = TerminalWriter::start(input_fds[1], group, err);
    ASSERT_TRUE(writer) << err;
    session->writer = writer;
    writer->write(filler, std::make_shared<platform::Responder>([](std::string) {}));

    auto started = std::chrono::steady_clock::now();
    stop_all_sessions(*state);
    auto took = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(session->killer->reaped()) << c.name;
    EXPECT_EQ(::kill(pid, 0), -1) << c.name << ": the shell is still there";
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    EXPECT_TRUE(state->sessions.empty()) << c.name;
    EXPECT_EQ(writer.use_count(), 2) << c.name << ": the writer's thread still runs";
    ::close(input_fds[0]);
    ::close(pipe_fds[1]);
    ::kill(-pid, SIGKILL);  // the shell's sleep
  }
}

}  // namespace
