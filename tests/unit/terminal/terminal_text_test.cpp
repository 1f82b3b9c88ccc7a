// The terminal's pure pieces: which output can leave now, the process
// table, the shell catalogue and the channel's bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "terminal/busy.hpp"
#include "terminal/output_channel.hpp"
#include "terminal/session_threads.hpp"
#include "terminal/shells.hpp"

namespace fs = std::filesystem;
using namespace trovik::terminal;

// The argument is both input and remainder: the return value is what can be sent, and what stays
// behind is the start of a character that later bytes may finish. "\xE0\x80" can never become one,
// so both bytes turn into U+FFFD at once. An invalid byte elsewhere in the batch also stops the
// waiting: in "a\xFF" "b\xC3" the final C3 is replaced and not kept.
TEST(TakeSendable, KeepsOnlyAnIncompleteCharacterAtTheEnd) {
  struct Case {
    std::string pending, sent, left;
  } cases[] = {
      {"plain", "plain", ""},
      {"caf\xC3", "caf", "\xC3"},                                // é cut after its first byte
      {"\xE2\x82", "", "\xE2\x82"},                              // € cut after two bytes
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", ""},                    // invalid byte in the middle
      {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", ""},    // and an incomplete end in that batch
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},              // no character starts like that
  };
  for (const auto& c : cases) {
    std::string pending = c.pending;
    EXPECT_EQ(take_sendable(pending), c.sent) << c.pending;
    EXPECT_EQ(pending, c.left) << c.pending;
  }
  // The two bytes of one character come in separate reads: the first call keeps C3, and the second
  // finds C3 A9 complete.
  std::string pending = "\xC3";
  take_sendable(pending);
  pending += "\xA9!";
  EXPECT_EQ(take_sendable(pending), "\xC3\xA9!");
}

TEST(ParsePsOutput, ReadsPidsAndJoinsTheCommand) {
  // Six lines give four rows: "bad" is no number and "7" lacks its second one. A leading plus, a
  // carriage return at the end and a missing command are all accepted.
  auto rows = parse_ps_output("    1     0 systemd\n  +42   1 bash\r\nbad 1 x\n  7\n 9 3 Web Content\n 10 3\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].pid, 1u);
  EXPECT_EQ(rows[0].command, "systemd");
  EXPECT_EQ(rows[1].pid, 42u);
  EXPECT_EQ(rows[1].command, "bash");
  EXPECT_EQ(rows[2].command, "Web Content");
  EXPECT_EQ(rows[3].command, "");
  // 4294967296 is one more than 32 bits can hold, so it must be dropped and not wrap round to 0.
  EXPECT_TRUE(parse_ps_output("4294967296 1 x\n-1 1 x\n").empty());
}

// list_shells() depends on SHELL and PATH, which belong to the whole process, so the fixture saves
// both and puts them back. The shells it creates are empty files without execute permission; their
// names and being regular files are enough to be listed.
class Shells : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("shells-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    for (auto* name : {"a/fish", "b/fish", "b/bash"}) std::ofstream(dir_ / name) << "";
    fs::create_directories(dir_ / "a/zsh");  // a folder is no shell
    if (const char* s = std::getenv("SHELL")) saved_shell_ = s;
    saved_path_ = std::getenv("PATH");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (saved_shell_) ::setenv("SHELL", saved_shell_->c_str(), 1);
    else ::unsetenv("SHELL");
    ::setenv("PATH", saved_path_.c_str(), 1);
  }
  fs::path dir_;
  // Empty when SHELL was not set, so that TearDown unsets it again. It holds a copy because setenv
  // may invalidate the pointer getenv gave.
  std::optional<std::string> saved_shell_;
  std::string saved_path_;
};

// The default comes first, and a candidate of the same name is not listed again: with bash as the
// default, b/bash is left out. The others follow in a fixed order, bash before fish, although fish
// is in the earlier folder. Where both folders have a fish, the first on PATH wins.
TEST_F(Shells, DefaultFirstThenCandidatesFoundOnPath) {
  ::setenv("PATH", ((dir_ / "a").string() + ":" + (dir_ / "b").string()).c_str(), 1);
  struct Case {
    const char* shell;  // nullptr: unset
    std::vector<std::string> ids, programs;
    std::string label;
  } cases[] = {
      {nullptr, {"default", "fish"}, {"/bin/bash", (dir_ / "a/fish").string()}, "bash (default)"},
      {"  ", {"default", "fish"}, {"/bin/bash", (dir_ / "a/fish").string()}, "bash (default)"},
      {"/usr/bin/zsh", {"default", "bash", "fish"},
       {"/usr/bin/zsh", (dir_ / "b/bash").string(), (dir_ / "a/fish").string()}, "zsh (default)"},
      {"/", {"default", "bash", "fish"}, {"/", (dir_ / "b/bash").string(), (dir_ / "a/fish").string()}, "sh (default)"},
  };
  for (const auto& c : cases) {
    if (c.shell) ::setenv("SHELL", c.shell, 1);
    else ::unsetenv("SHELL");
    auto shells = list_shells();
    std::vector<std::string> ids, programs;
    for (const auto& s : shells) ids.push_back(s.id), programs.push_back(s.program);
    EXPECT_EQ(ids, c.ids) << (c.shell ? c.shell : "unset");
    EXPECT_EQ(programs, c.programs);
    EXPECT_EQ(shells[0].label, c.label);
  }
  ::unsetenv("PATH");
  ::unsetenv("SHELL");
  // Without a PATH there is nowhere to look, and the default alone remains.
  EXPECT_EQ(list_shells().size(), 1u);
}

TEST(OutputChannel, AFullChannelMakesTheSenderWait) {
  // The bound counts bytes: "abcd" fills it exactly, so one more byte has to wait.
  OutputChannel channel(4);
  ASSERT_TRUE(channel.send("abcd"));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    channel.send("e");
    sent = true;
  });
  // Time for the sender to reach its wait. A slow start cannot fail the check, since sent is still
  // false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(sent);
  std::string chunk;
  EXPECT_EQ(channel.receive(chunk), OutputChannel::Got::Chunk);
  EXPECT_EQ(chunk, "abcd");
  // Returns only if the receive above woke the sender.
  sender.join();
  EXPECT_TRUE(sent);
  // Closing the sending side drops nothing: the queued "e" is still delivered before Closed.
  channel.close_sender();
  EXPECT_EQ(channel.receive(chunk), OutputChannel::Got::Chunk);
  EXPECT_EQ(channel.receive(chunk), OutputChannel::Got::Closed);
  // With nobody left to receive, send() reports false instead of waiting for room.
  channel.close_receiver();
  EXPECT_FALSE(channel.send("x"));
}
