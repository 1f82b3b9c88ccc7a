// The window list and focus through real helper processes: the real wmctrl
// and xdotool where a test needs the parsing only, small shell programs on
// PATH where it needs a known desktop.
#include <gtest/gtest.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/exec/app_kind.hpp"
#include "agent/exec/windows.hpp"
#include "agent/process/desktop_program.hpp"
#include "agent/tools/dispatch.hpp"
#include "process_groups.hpp"
#include "temp_env.hpp"

using namespace trovik::agent;

namespace {

// The test's own process is the one pid sure to be alive, which makes its program name a known
// answer for lookups by pid.
const std::string kSelf = std::to_string(::getpid());
// The kernel keeps 15 bytes of a program name.
const std::string kSelfComm = "agent_unit_test";

// A temporary folder of scripts that stands for PATH.
class FakeToolsEnv : public trovik::testing::TempEnv {
 protected:
  // PATH is replaced, not extended, so an installed wmctrl or xdotool can't be found and a tool
  // exists only if the test writes it. For the same reason the scripts call sleep by its full
  // path. The base SetUp comes first because bin_ lies under its folder.
  void SetUp() override {
    TempEnv::SetUp();
    const char* path = std::getenv("PATH");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    saved_path_ = path ? path : "";
    bin_ = root_ / "bin";
    std::filesystem::create_directories(bin_);
    setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    TempEnv::TearDown();
  }
  // The body's last command sets the exit status, and a status other than 0 makes the caller
  // discard the output.
  void script(const std::string& name, const std::string& body) {
    write(bin_ / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin_ / name).c_str(), 0755);
  }
  std::string log() const { return read(root_ / "log"); }
  std::string log_path() const { return (root_ / "log").string(); }

  std::string saved_path_;
  std::filesystem::path bin_;
};

// The first field is the process state. No fields means the process is gone, and a zombie counts
// as ended because it runs no more code.
bool running(pid_t pid) {
  std::string fields = trovik::testing::stat_fields("/proc/" + std::to_string(pid));
  return !fields.empty() && fields[0] != 'Z';
}

}  // namespace

// The columns are window id, desktop, pid, host and title. A window on desktop -1 or without a
// title is dropped, but an unusable pid (0, not a number, or no longer running) only leaves the
// process name empty. Runs of blanks in the title, no-break spaces included, shrink to one. The
// focus test wants the whole title in the same case: "Mail" doesn't match "Mail - Inbox".
TEST(WmctrlLine, Table) {
  struct Case {
    std::string line, active;
    std::optional<WindowEntry> entry;
  } cases[] = {
      {"0x01a00003  0 " + kSelf + " host  Notes   -  draft  ", "", WindowEntry{"Notes - draft", kSelfComm, false}},
      {"0x01a00003\t1 " + kSelf + "  host Büro\u00a0Plan", "", WindowEntry{"Büro Plan", kSelfComm, false}},
      {"0x01a00003 -1 " + kSelf + " host Top panel", "", std::nullopt},
      {"0x01a00003 0 " + kSelf + " host", "", std::nullopt},
      {"0x01a00003 0 " + kSelf + " host    ", "", std::nullopt},
      {"0x01a00003 0 " + kSelf, "", std::nullopt},
      {"", "", std::nullopt},
      {"0x01 0 0 host No pid", "", WindowEntry{"No pid", "", false}},
      {"0x01 0 ../self host Odd pid", "", WindowEntry{"Odd pid", "", false}},
      {"0x01 0 999999999 host Gone", "", WindowEntry{"Gone", "", false}},
      {"0x01 0 0 host Mail - Inbox", "Mail - Inbox", WindowEntry{"Mail - Inbox", "", true}},
      {"0x01 0 0 host Mail - Inbox", "Mail", WindowEntry{"Mail - Inbox", "", false}},
      {"0x01 0 0 host Mail", "Mail - Inbox", WindowEntry{"Mail", "", false}},
      {"0x01 0 0 host mail", "Mail", WindowEntry{"mail", "", false}},
      // The listed title lost its double blank; the active one still has it.
      {"0x01 0 0 host Mail  -  Inbox", "Mail  -  Inbox", WindowEntry{"Mail - Inbox", "", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_wmctrl_line(c.line, c.active), c.entry) << c.line;
}

TEST(WindowList, FocusedFirstCappedAndCategorised) {
  std::vector<WindowEntry> windows;
  // Even numbers are Firefox and odd ones xterm, so the number in a title also tells which
  // category to expect.
  for (int i = 0; i < 55; ++i) windows.push_back({"w" + std::to_string(i), i % 2 ? "xterm" : "Firefox", false});
  windows[54].focused = true;
  windows[20].focused = true;
  // Sorting has to come before the cap, or w54 would be cut off at 40 although it has the focus.
  // The sort keeps the order within each group: w20, w54, then w0 onwards.
  sort_focused_first(windows);
  auto listed = render_window_list(windows, 40);
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_EQ(listed[0], (nlohmann::json{{"title", "w20"}, {"process", "Firefox"}, {"category", "browser"}, {"focused", true}}));
  EXPECT_EQ(listed[1]["title"], "w54");
  EXPECT_EQ(listed[2]["title"], "w0");
  EXPECT_EQ(listed[3], (nlohmann::json{{"title", "w1"}, {"process", "xterm"}, {"category", "terminal"}, {"focused", false}}));
  // Two focused windows come first and w20 is missing from its old place, so index 39 holds w38.
  EXPECT_EQ(listed[39]["title"], "w38");
}

// Case is ignored but the name must match as a whole: "xterm " with a blank and "gnome-terminal"
// are "other". "gnome-terminal-" is listed because it is what remains of "gnome-terminal-server"
// after the kernel's cut to 15 bytes.
TEST(AppKind, Table) {
  std::pair<const char*, const char*> cases[] = {
      {"chrome.exe", "browser"},   {"FIREFOX-ESR", "browser"}, {"WINWORD.EXE", "office"},
      {"soffice.bin", "office"},   {"code", "editor"},         {"notepad++.exe", "editor"},
      {"xterm", "terminal"},       {"gnome-terminal-server", "terminal"}, {"gnome-terminal-", "terminal"},
      {"gnome-terminal", "other"},
      {"notepad", "other"},        {"xterm ", "other"},        {"", "other"},
  };
  for (auto [process, kind] : cases) EXPECT_EQ(classify_app_kind(process), kind) << process;
}

// xdotool compiles the pattern as an extended, case-insensitive expression.
TEST(LiteralPattern, MatchesOnlyTheText) {
  struct Case {
    std::string text, window;
    bool matches;
  } cases[] = {
      {"a.b", "see a.b here", true},     {"a.b", "axb", false},          {"c++ (draft)", "Notes C++ (draft)", true},
      {"[x]", "x", false},               {"[x]", "box [x]", true},       {"-v", "xdotool -v", true},
      {"a\\b|c", "a\\b|c", true},        {"a\\b|c", "c", false},         {"^$", "^$", true},
  };
  for (const auto& c : cases) {
    std::string pattern = literal_pattern(c.text);
    // xdotool would read a pattern that starts with a dash as an option, so even "-v" must begin
    // with another character and still match.
    EXPECT_NE(pattern.front(), '-') << c.text;
    regex_t re;
    // An assertion, because running or freeing an expression that failed to compile is undefined.
    ASSERT_EQ(regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB), 0) << pattern;
    EXPECT_EQ(regexec(&re, c.window.c_str(), 0, nullptr, 0) == 0, c.matches) << c.text << " in " << c.window;
    regfree(&re);
  }
}

// The arguments reach the program unsplit: "a b" is printed as one item. Output before a failing
// exit is discarded, and a name containing a slash is refused even though that file exists and can
// be run.
TEST_F(FakeToolsEnv, ProgramOutputOnlyForACleanExit) {
  script("says", "printf '%s|' \"$@\"");
  script("fails", "echo partial; exit 3");
  // Written directly instead of through script(), so the file lacks the execute permission.
  write(bin_ / "plain", "#!/bin/sh\necho not executable\n");
  EXPECT_EQ(desktop_program_output("says", {"a b", "-c"}), "a b|-c|");
  EXPECT_EQ(desktop_program_output("fails", {}), std::nullopt);
  EXPECT_EQ(desktop_program_output("plain", {}), std::nullopt);
  EXPECT_EQ(desktop_program_output("missing", {}), std::nullopt);
  EXPECT_EQ(desktop_program_output(bin_.string() + "/says", {}), std::nullopt);
}

TEST_F(FakeToolsEnv, HangingProgramIsKilledWithWhatItStarted) {
  // The shell starts a background sleep, logs both pids and waits. Killing the shell alone would
  // leave the sleep running for 30 seconds.
  script("hangs", "/bin/sleep 30 & echo $$ $! > " + log_path() + "; wait");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(desktop_program_output("hangs", {}, std::chrono::milliseconds(400)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::istringstream pids(log());
  pid_t shell = 0, sleeper = 0;
  pids >> shell >> sleeper;
  // Guards the check below: with pid 0, kill would address the test's own process group and
  // succeed.
  ASSERT_GT(shell, 0);
  // Reaped: not even a zombie is left of the program itself.
  EXPECT_NE(::kill(shell, 0), 0);
  // The sleep is the shell's child, not the test's, so its end can't be waited for directly. It is
  // polled for up to 50 x 20 ms, about a second.
  for (int i = 0; i < 50 && running(sleeper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running(sleeper));
}

// The scripts answer only the exact arguments expected. The panel on desktop -1 and the garbage
// line are dropped, and the padded active title still matches "Mail  - Inbox" once blanks are
// reduced. The focused window stays second, so this step doesn't sort.
TEST_F(FakeToolsEnv, ListFromTheWindowManagersOrder) {
  script("xdotool", "[ \"$*\" = 'getactivewindow getwindowname' ] && echo '  Mail - Inbox  '");
  script("wmctrl", "[ \"$1\" = -lp ] || exit 1\n"
                   "echo '0x01 0 " + kSelf + " host Editor'\n"
                   "echo '0x02 -1 0 host Panel'\n"
                   "echo 'garbage'\n"
                   "echo '0x03 0 0 host Mail  - Inbox'");
  EXPECT_EQ(list_windows_task(), (std::vector<WindowEntry>{{"Editor", kSelfComm, false}, {"Mail - Inbox", "", true}}));
}

// Missing programs aren't an error for the tool: it succeeds with an empty list and a count of 0.
TEST_F(FakeToolsEnv, ListWithoutToolsIsEmptyAndTheToolSaysSo) {
  EXPECT_TRUE(list_windows_task().empty());
  ToolContext ctx;
  auto out = execute_tool(ctx, "list_windows", nlohmann::json::object());
  EXPECT_EQ(out.text, "0 open window(s)");
  EXPECT_EQ(out.value, (nlohmann::json{{"windows", nlohmann::json::array()}, {"count", 0}}));
}

// wmctrl is tried first and fails, so xdotool searches with the title escaped as a literal
// pattern. Of the two ids found, the first is trimmed from "  111  " to 111 and activated.
TEST_F(FakeToolsEnv, FocusFallsBackToTheFirstSearchHit) {
  script("wmctrl", "echo \"wmctrl $*\" >> " + log_path() + "; exit 1");
  script("xdotool", "echo \"xdotool $*\" >> " + log_path() +
                        "\ncase \"$1\" in search) printf '  111  \\n222\\n';; windowactivate) exit 0;; esac");
  EXPECT_TRUE(focus_window_task("notes (1)"));
  EXPECT_EQ(log(),
            "wmctrl -a notes (1)\n"
            "xdotool search --onlyvisible --name notes \\(1\\)\n"
            "xdotool windowactivate 111\n");
}

// The title is trimmed and lower-cased, accented letters included, before use. A program that is
// absent, fails, finds nothing or hangs leads to the same advice; a blank or non-string title is
// refused earlier.
TEST_F(FakeToolsEnv, FocusOutcomes) {
  const std::string advice =
      "could not focus that window: it needs an X11 session with `wmctrl` or `xdotool` installed (not available on "
      "Wayland) - launch it with open_app, or ask the user to install one (sudo apt install wmctrl xdotool)";
  struct Case {
    const char* wmctrl;   // script body, or null for no program
    const char* xdotool;
    nlohmann::json args;
    std::string text;
  } cases[] = {
      {"exit 0", nullptr, {{"title_contains", "  Mail Inbox "}}, "Focused \"mail inbox\"."},
      {"exit 0", nullptr, {{"title_contains", "ÉDITEUR"}}, "Focused \"éditeur\"."},
      {nullptr, nullptr, {{"title_contains", "Mail"}}, "error: " + advice},
      {"exit 1", "exit 0", {{"title_contains", "Mail"}}, "error: " + advice},  // search found nothing
      {"exit 1", "[ $1 = search ] && echo 7; [ $1 = windowactivate ] && exit 1; exit 0", {{"title_contains", "x"}},
       "error: " + advice},
      {"/bin/sleep 30", nullptr, {{"title_contains", "x"}}, "error: " + advice},
      {"exit 0", nullptr, {{"title_contains", " \t "}}, "error: title_contains is required"},
      {"exit 0", nullptr, {{"title_contains", 5}}, "error: title_contains is required"},
      {"exit 0", nullptr, nlohmann::json::object(), "error: title_contains is required"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so a program from the previous case can't answer where this one wants
    // none.
    std::filesystem::remove_all(bin_);
    std::filesystem::create_directories(bin_);
    // The log line is written before the case's own body runs, so an empty log proves that wmctrl
    // wasn't started.
    if (c.wmctrl) script("wmctrl", std::string("echo ran >> ") + log_path() + "\n" + c.wmctrl);
    if (c.xdotool) script("xdotool", c.xdotool);
    std::filesystem::remove(root_ / "log");
    ToolContext ctx;
    auto out = execute_tool(ctx, "focus_window", c.args);
    EXPECT_EQ(out.text, c.text) << c.args;
    if (c.text == "error: title_contains is required") {
      EXPECT_EQ(log(), "") << "no program runs for " << c.args;
    }
  }
}

// Without xdotool both the title and the process name stay empty, yet the message is still
// returned as a result. With it, the title and pid come from two separate calls, and the pid is
// turned into the program name.
TEST_F(FakeToolsEnv, ReadAppContentNamesTheFocusedWindow) {
  const std::string tail =
      " - it may not expose accessible content, could be empty, or you may need to click into it first.";
  ToolContext ctx;
  auto none = execute_tool(ctx, "read_app_content", nlohmann::json::object());
  EXPECT_EQ(none.value, (nlohmann::json{{"result", "No readable accessible content found in \"\" ()" + tail}}));
  script("xdotool", "case \"$*\" in 'getactivewindow getwindowname') echo 'Report.odt';;"
                    " 'getactivewindow getwindowpid') echo " + kSelf + ";; *) exit 1;; esac");
  auto named = execute_tool(ctx, "read_app_content", nlohmann::json::object());
  EXPECT_EQ(named.text, "No readable accessible content found in \"Report.odt\" (" + kSelfComm + ")" + tail);
}
