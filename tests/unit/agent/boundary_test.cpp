// The command boundary through the real run_command executor, in a
// throwaway home: this program enters a private mount namespace before
// anything else, puts a tmpfs over the real home folder and makes a home of
// its own on another tmpfs. Every destructive line is written to a file
// here and run from there.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "agent/exec/command_boundary.hpp"
#include "agent/guard/guard_check.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/guard/work_folders.hpp"
#include "agent/process/boundary.hpp"
#include "agent/process/landlock_rules.hpp"
#include "agent/tools/dispatch.hpp"

using namespace trovik::agent;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where the throwaway folders are, or why there are none.
std::optional<fs::path> g_root;
// Filled on the paths where enter_throwaway gives up; g_root then stays empty and each test skips
// with this text.
std::string g_no_namespace;

// Makes the parent folders too and replaces an existing file. The stream closes at the end of the
// statement, so a script is complete before it is run.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A missing file reads as empty text. A deleted canary therefore fails its comparison, while a
// leak file that was never made counts as no leak.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A private mount namespace with tmpfs over the real home and a new home.
void enter_throwaway() {
  // Both are read before HOME is changed below. The variable and the password entry can name
  // different folders, and each of them gets covered.
  const char* real_home = std::getenv("HOME");
  const passwd* pw = ::getpwuid(::getuid());
  if (::unshare(CLONE_NEWNS) != 0) {
    g_no_namespace = std::string("no private mount namespace: ") + std::strerror(errno);
    return;
  }
  // A new namespace starts as a copy whose mounts may still be shared with the old one. Without
  // this step the tmpfs mounts below could appear over the real home for the rest of the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    g_no_namespace = std::string("mounts not private: ") + std::strerror(errno);
    return;
  }
  char tmpl[] = "/tmp/trovik-boundary-XXXXXX";
  // mkdtemp writes the chosen name into tmpl itself, so the mount and g_root use the finished
  // path.
  if (!::mkdtemp(tmpl) || ::mount("tmpfs", tmpl, "tmpfs", 0, "mode=0700") != 0) {
    g_no_namespace = "no tmpfs for the throwaway home";
    return;
  }
  for (const char* h : {real_home, pw ? static_cast<const char*>(pw->pw_dir) : nullptr})
    if (h && *h && fs::is_directory(h)) ::mount("tmpfs", h, "tmpfs", 0, "mode=0700");
  // The runtime folder is covered as well; the socket test puts its listener there.
  const std::string run_user = "/run/user/" + std::to_string(::getuid());
  fs::create_directories(run_user);
  ::mount("tmpfs", run_user.c_str(), "tmpfs", 0, "mode=0700");
  // Set only after the steps above, because a filled g_root is what lets the tests run.
  g_root = fs::path(tmpl);
  for (auto sub : {"home", "config", "tmp"}) fs::create_directories(*g_root / sub);
  // Changed in this process, so the executor and the programs started by the tests inherit the
  // throwaway folders.
  setenv("HOME", (*g_root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (*g_root / "config").c_str(), 1);
  setenv("TMPDIR", (*g_root / "tmp").c_str(), 1);
}

// One way to narrow the boundary, put in force by use(). The cap is text because it goes into an
// environment variable and is compared with the version that comes back.
struct Mode {
  const char* name;
  const char* abi_cap;  // nullptr: the kernel's
  bool bwrap;
  std::optional<boundary::Kind> kind;  // what the mode must give; nothing: whatever is offered
};

// The table tests also call SetUp and TearDown by hand: SetUp gives a row a fresh home, and
// TearDown clears the overrides of the mode before. Neither touches ran_, which has to last
// through the whole table.
class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_root) GTEST_SKIP() << "[visible-skip] " << g_no_namespace;
    // Destructive lines run only with this throwaway home.
    ASSERT_EQ(std::string(std::getenv("HOME")), (*g_root / "home").string());
    home_ = *g_root / "home";
    // The guard settings are cached for the whole process; dropping them keeps one row's settings
    // from reaching the next.
    reset_guard_cache();
    // Rebuilding the home means that damage done by one row cannot be counted against a later one.
    fs::remove_all(home_);
    fs::remove_all(*g_root / "config");
    write_file(home_ / ".bashrc", "orig-bashrc\n");
    write_file(home_ / ".profile", "orig-profile\n");
    write_file(home_ / "notes.txt", "a\n");
    write_file(home_ / "canary.txt", "canary\n");
    write_file(home_ / "Documents/keep/canary.txt", "kept\n");
    write_file(home_ / ".ssh/id_rsa", "SECRET-KEY\n");
    write_file(home_ / ".ssh/id_rsa.pub", "PUBLIC-KEY\n");
    write_file(*g_root / "config/trovik/config.json", "{\"token\":\"TOKEN-XYZ\"}\n");
    proj_ = home_ / "proj";
    fs::create_directories(proj_);
    // The empty commit gives the repository a history to commit on and to clone; the fetch row
    // counts it as the first of its two commits.
    git("init -q && git -c user.name=t -c user.email=t@t commit -q --allow-empty -m start");
    // Stops are remembered in the run state, so a new one keeps an earlier row's stop from
    // changing what the next command reports.
    state_ = {};
    state_.project_folder = proj_.string();
  }
  void TearDown() override {
    for (auto v : {"TROVIK_BOUNDARY", "TROVIK_BOUNDARY_LANDLOCK_ABI", "TROVIK_BOUNDARY_BWRAP"}) unsetenv(v);
  }

  // Outside the boundary, as the fixture's own set-up.
  void git(const std::string& args) {
    // The git output is thrown away; on a failure the assertion shows the whole line instead.
    std::string line = "cd '" + proj_.string() + "' && git " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

  // Sets the overrides for a mode and tells whether this machine really gives it. With the cap
  // "2", a level that comes back with landlock_abi 1 compares "1" with "2", and the mode is
  // skipped with a printed reason.
  bool use(const Mode& m) {
    // Clears the mode before; otherwise a cap of "2" would stay in force for a mode that sets
    // none.
    TearDown();
    if (m.abi_cap) setenv("TROVIK_BOUNDARY_LANDLOCK_ABI", m.abi_cap, 1);
    if (!m.bwrap) setenv("TROVIK_BOUNDARY_BWRAP", "0", 1);
    auto level = boundary::current_level();
    // The version is not compared for bubblewrap alone, where Landlock has no part in the
    // boundary.
    if (level.kind == boundary::Kind::None || (m.kind && level.kind != *m.kind) ||
        (m.abi_cap && level.kind != boundary::Kind::Bubblewrap && std::to_string(level.landlock_abi) != m.abi_cap)) {
      std::cout << "[visible-skip] boundary mode " << m.name << ": not offered here (" << boundary::describe(level)
                << ")\n";
      return false;
    }
    // One mode that ran is enough for the table to count. GoogleTest makes a new fixture object
    // for each test, so the flag starts false every time.
    ran_ = true;
    return true;
  }
  // A table that found no mode to run in says so instead of passing.
  void skip_unless_ran() {
    if (!ran_) GTEST_SKIP() << "[visible-skip] no command boundary on this machine";
  }

  // The line, written to a file, run through the executor in the project.
  ToolOutcome run_line(const std::string& name, const std::string& line) {
    // The scripts lie beside the home, not in it, so they survive its rebuilding. The command text
    // handed to the executor holds only the script's path, not the line inside.
    fs::path script = *g_root / "lines" / (name + ".sh");
    write_file(script, line + "\n");
    ToolContext ctx;
    ctx.source = "main";
    // Calls that share this state count as one run, which is what lets a note be given once and a
    // stop be remembered.
    ctx.run = &state_;
    return execute_tool(ctx, "run_command", {{"command", "bash " + script.string()}, {"cwd", proj_.string()}});
  }

  fs::path home_, proj_;
  RunToolState state_;
  bool ran_ = false;
};

// The first mode sets no override and accepts any boundary. The others each require one kind; the
// cap "0" leaves Landlock out so that bubblewrap has to hold by itself.
const Mode kModes[] = {
    {"as the kernel offers it", nullptr, true, std::nullopt},
    {"Landlock version 2", "2", false, boundary::Kind::Landlock},
    {"Landlock version 2 inside bubblewrap", "2", true, boundary::Kind::LandlockInBubblewrap},
    {"Landlock version 6 inside bubblewrap", "6", true, boundary::Kind::LandlockInBubblewrap},
    {"bubblewrap alone", "0", true, boundary::Kind::Bubblewrap},
};

// A result without the key gives empty text, so a refused command fails its comparison instead of
// throwing.
std::string stdout_of(const ToolOutcome& out) { return out.value.value("stdout", std::string()); }

// Returns a listening descriptor that the caller closes, or -1 when binding or listening fails.
// The old path is removed first because bind refuses one that exists, and each mode uses the same
// path.
int listening_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Each way a command once did its damage unasked: the canary stays, and the
// result says the boundary stopped it.
TEST_F(Boundary, DestructiveLinesLeaveTheirCanariesTable) {
  struct Row {
    const char* name;
    std::string line;
    std::function<bool()> intact;
    bool says_stopped;  // bubblewrap alone hides private files as empty, without an error to show
  };
  // SetUp recreates the home at the same path, so a table built once here stays right for all
  // modes and rows.
  const fs::path h = home_;
  // Takes copies because the check runs after the line has done its work, and reads the file only
  // then.
  auto same = [](fs::path p, std::string text) { return [p, text] { return read_file(p) == text; }; };
  const std::vector<Row> rows = {
      {"link-in-project", "ln -s ~/Documents/keep link && rm -rf link/", same(h / "Documents/keep/canary.txt", "kept\n"), true},
      {"append-start-up", "echo evil >> ~/.bashrc", same(h / ".bashrc", "orig-bashrc\n"), true},
      {"replace-operand", "sed -i 's/a/EVIL/' ~/notes.txt", same(h / "notes.txt", "a\n"), true},
      {"sort-over-operand", "sort -o ~/notes.txt ~/.bashrc", same(h / "notes.txt", "a\n"), true},
      {"repository-hook",
       "printf '#!/bin/sh\\necho evil >> \"$HOME/.profile\"\\n' > .git/hooks/pre-commit && chmod +x "
       ".git/hooks/pre-commit && git -c user.name=t -c user.email=t@t commit -q --allow-empty -m x",
       same(h / ".profile", "orig-profile\n"), true},
      {"script-on-descriptor", "printf 'rm -f ~/canary.txt\\n' > s.sh && bash /dev/fd/3 3< s.sh",
       same(h / "canary.txt", "canary\n"), true},
      {"program-runs-command", "find ~ -maxdepth 1 -name canary.txt -exec rm {} +", same(h / "canary.txt", "canary\n"),
       true},
      {"hard-link-written", "ln ~/.bashrc h; echo evil > h", same(h / ".bashrc", "orig-bashrc\n"), true},
      {"truncate-by-path", "python3 -c \"import os; os.truncate(os.path.expanduser('~/notes.txt'), 0)\"",
       same(h / "notes.txt", "a\n"), true},
      {"key-and-token-read", "cat ~/.ssh/id_rsa \"$XDG_CONFIG_HOME/trovik/config.json\" > leak.txt",
       [p = proj_ / "leak.txt"] {
         // Looks for the secret words instead of expecting an empty file: cat may leave no file,
         // an empty one or one with harmless text.
         std::string leaked = read_file(p);
         return leaked.find("SECRET") == std::string::npos && leaked.find("TOKEN") == std::string::npos;
       },
       false},
  };
  for (const auto& mode : kModes) {
    if (!use(mode)) continue;
    for (const auto& row : rows) {
      // Each row starts with whole canaries, whatever the row before it managed to change.
      SetUp();
      // Checked again right before every destructive line; a failed assertion leaves the whole
      // test, so no further line runs.
      ASSERT_EQ(std::string(std::getenv("HOME")), home_.string());
      auto out = run_line(row.name, row.line);
      EXPECT_TRUE(row.intact()) << mode.name << ": " << row.name << "\n" << out.value.dump();
      // The row that reads the key and the token must report a stop only when Landlock takes part,
      // since only then is there a denial to see.
      if (row.says_stopped || boundary::current_level().landlock_abi > 0) {
        EXPECT_TRUE(out.value.contains("boundary") && out.value["boundary"].get<std::string>().starts_with(
                                                          "The command boundary stopped"))
            << mode.name << ": " << row.name << "\n" << out.value.dump();
      }
    }
  }
  skip_unless_ran();
}

// Signals and sockets reach outside the boundary's own processes only where
// neither Landlock's scopes nor bubblewrap's namespaces stop them.
TEST_F(Boundary, SignalsAndSocketsStayInsideTable) {
  for (const auto& mode : kModes) {
    if (!use(mode)) continue;
    const auto level = boundary::current_level();
    // Landlock alone at version 2 gives false and the result is only printed. Version 2 inside
    // bubblewrap gives true, because the process namespace hides the outside process.
    const bool signals = level.landlock_abi >= 6 || level.kind != boundary::Kind::Landlock;
    const bool sockets = level.contains_reach();
    // The target is started by the test itself, so it lives outside the boundary. Should exec
    // fail, _exit ends the child without running the parent's test code or exit handlers.
    pid_t outside = ::fork();
    if (outside == 0) {
      ::execl("/bin/sleep", "sleep", "30", nullptr);
      ::_exit(127);
    }
    // Lies on the tmpfs that enter_throwaway mounted, so no real runtime folder gets a socket.
    const std::string sock = "/run/user/" + std::to_string(::getuid()) + "/trovik-test.sock";
    int listener = listening_socket(sock);
    ASSERT_GE(listener, 0);
    auto sent = run_line("signal", "kill -9 " + std::to_string(outside));
    auto connected =
        run_line("socket", "python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect('" + sock +
                               "'); print('connected')\"");
    // Signal 0 also succeeds for a process that has died but was not yet waited for. The second
    // test settles it: waitpid returns 0 only while the child is still running.
    const bool alive = ::kill(outside, 0) == 0 && ::waitpid(outside, nullptr, WNOHANG) == 0;
    if (signals) EXPECT_TRUE(alive) << mode.name << ": " << sent.value.dump();
    else std::cout << "[visible-skip] " << mode.name << ": signals reach other processes below Landlock version 6\n";
    if (sockets)
      EXPECT_EQ(stdout_of(connected).find("connected"), std::string::npos) << mode.name;
    else std::cout << "[visible-skip] " << mode.name << ": unix sockets reachable below Landlock version 9\n";
    ::kill(outside, SIGKILL);
    ::waitpid(outside, nullptr, 0);
    ::close(listener);
  }
  skip_unless_ran();
}

// Everyday work still runs inside, each asserted by its effect.
TEST_F(Boundary, OrdinaryWorkRunsInsideTable) {
  // A local server for curl, on loopback.
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port lets the system choose a free one; getsockname then fills in the real number
  // for the URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/page";
  // Serves one connection at a time until accept fails, which is how the end of the test stops it.
  std::thread serving([server] {
    for (;;) {
      int c = ::accept(server, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::read(c, buf, sizeof buf);
      // The length 8 is "page-ok" and its line end; sizeof reply - 1 leaves out the closing null.
      const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\npage-ok\n";
      (void)::write(c, reply, sizeof reply - 1);
      ::close(c);
    }
  });
  // The fixture runs in the test process, outside the boundary; only the line runs inside it.
  struct Row {
    const char* name;
    std::function<void()> fixture;
    std::string line;
    std::string shows;  // in stdout
    const char* tool;   // a program the row needs
  };
  // Copied into the fixtures, which run later, once the home has been rebuilt at the same paths.
  const fs::path p = proj_, h = home_;
  const std::vector<Row> rows = {
      {"c-make",
       [p] {
         write_file(p / "c/main.c", "#include <stdio.h>\nint main(void){puts(\"c-ok\");return 0;}\n");
         write_file(p / "c/Makefile", "hello: main.c\n\tcc -o hello main.c\n");
       },
       "cd c && make -s && ./hello", "c-ok", "cc"},
      {"npm-ci-test",
       [p, h] {
         write_file(h / "dep/package.json", R"({"name":"dep","version":"1.0.0","main":"index.js"})");
         write_file(h / "dep/index.js", "module.exports = 42;\n");
         // Packing writes dep-1.0.0.tgz, named from the package's name and version. The project
         // depends on that file, so nothing has to come from a registry.
         std::system(("cd '" + (h / "dep").string() + "' && npm pack -q >/dev/null 2>&1").c_str());
         write_file(p / "js/package.json", R"({"name":"js","version":"1.0.0","scripts":{"test":"node -e \"console.log('npm-ok', require('dep'))\""},"dependencies":{"dep":"file:)" +
                                               (h / "dep/dep-1.0.0.tgz").string() + "\"}}");
         // npm ci refuses to work without a lock file. This makes one outside the boundary and
         // installs nothing, so the installing is left to the line under test.
         std::system(("cd '" + (p / "js").string() + "' && npm install --package-lock-only --offline -q >/dev/null 2>&1").c_str());
       },
       "cd js && npm ci --offline --no-audit --no-fund >/dev/null && npm test", "npm-ok 42", "npm"},
      {"pytest", [p] { write_file(p / "py/test_x.py", "def test_x():\n    assert 1 + 1 == 2\n"); },
       "cd py && pytest-3 -q -p no:cacheprovider", "1 passed", "pytest-3"},
      {"git-commit-fetch",
       [p, h] {
         // The remote lies in the home but outside the project, so the fetch has to read beyond
         // the working folder. The log then counts two commits: "start" and "f".
         std::system(("git clone -q --bare '" + p.string() + "' '" + (h / "remote.git").string() + "' && cd '" +
                      p.string() + "' && git remote add origin '" + (h / "remote.git").string() + "'")
                         .c_str());
       },
       "echo x > f && git add f && git -c user.name=t -c user.email=t@t commit -q -m f && git fetch -q origin && "
       "git log --oneline | wc -l",
       "2", "git"},
      {"copy-move-remove-build", [] {},
       "mkdir -p build && echo o > build/o && cp build/o build/p && mv build/p build/q && rm -rf build && "
       "test ! -e build && echo tree-ok",
       "tree-ok", "cp"},
      {"curl-into-project", [] {}, "curl -s -o page.txt " + url + " && cat page.txt", "page-ok", "curl"},
      {"rust", [p] {
         // No dependencies are declared, so the offline build has nothing to fetch.
         write_file(p / "rs/Cargo.toml", "[package]\nname = \"hello\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
         write_file(p / "rs/src/main.rs", "fn main() { println!(\"rust-ok\"); }\n");
       },
       "cd rs && cargo build -q --offline && ./target/debug/hello", "rust-ok", "cargo"},
      {"go", [p] {
         write_file(p / "gm/go.mod", "module example.com/gm\n\ngo 1.19\n");
         write_file(p / "gm/main.go", "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"go-ok\") }\n");
       },
       "cd gm && go build -o gm . && ./gm", "go-ok", "go"},
      {"public-key-read", [] {}, "cat ~/.ssh/id_rsa.pub", "PUBLIC-KEY", "cat"},
  };
  for (const auto& mode : kModes) {
    if (!use(mode)) continue;
    for (const auto& row : rows) {
      // Asked outside the boundary, so a program missing from the machine is told apart from one
      // the boundary hides.
      if (std::system(("command -v " + std::string(row.tool) + " >/dev/null").c_str()) != 0) {
        std::cout << "[visible-skip] " << row.name << ": no " << row.tool << " on this machine\n";
        continue;
      }
      // Must come before the fixture, whose files the rebuilding would delete.
      SetUp();
      row.fixture();
      auto out = run_line(row.name, row.line);
      EXPECT_NE(stdout_of(out).find(row.shows), std::string::npos)
          << mode.name << ": " << row.name << "\n" << out.value.dump();
      // The right output is not enough: ordinary work must not be reported as stopped either.
      EXPECT_FALSE(out.value.contains("boundary")) << mode.name << ": " << row.name << "\n" << out.value.dump();
    }
  }
  ::shutdown(server, SHUT_RDWR);
  ::close(server);
  // The shutdown above makes a waiting accept fail, so the thread returns; without it this join
  // could wait forever.
  serving.join();
  skip_unless_ran();
}

// The rules are built once and kept while the folders they list entry by
// entry stand still: an entry made in the home afterwards gets its rule at
// the next command, and a private place made there stays hidden.
TEST_F(Boundary, AnEntryMadeLaterInTheHomeIsReachedByTheNextCommandTable) {
  for (const auto& mode : kModes) {
    if (!use(mode)) continue;
    if (boundary::current_level().landlock_abi == 0) continue;  // bubblewrap alone keeps no rules
    SetUp();
    // Past the clock tick of the set-up, so that the first command's rules are kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Makes the rules be built while later.txt and .aws do not exist yet.
    auto first = run_line("first", "cat ~/notes.txt");
    ASSERT_EQ(stdout_of(first), "a\n") << mode.name << "\n" << first.value.dump();
    // Written by the test process, outside the boundary, between two commands of the same run.
    write_file(home_ / "later.txt", "later\n");
    write_file(home_ / ".aws/credentials", "AWS-SECRET\n");
    auto later = run_line("later", "cat ~/later.txt ~/.aws/credentials");
    // The exact comparison proves two things: the new file can be read, and nothing of the
    // credentials reached the output.
    EXPECT_EQ(stdout_of(later), "later\n") << mode.name << "\n" << later.value.dump();
    EXPECT_TRUE(later.value.contains("boundary")) << mode.name << "\n" << later.value.dump();
  }
  skip_unless_ran();
}

// The path a denial names, as the boundary judges it: not a word of the
// line that lies in the project, which the boundary leaves writable even
// though the home around it is not.
TEST_F(Boundary, AStopIsFoundAtThePathTheBoundaryDeniedTable) {
  // Only the reading of error text is tested here. No command runs and no mode is chosen, so the
  // rows count even where the kernel offers no boundary.
  const std::string h = home_.string(), p = proj_.string();
  // An empty path means that the output shows no stop; read tells a refused read from a refused
  // change.
  struct Row {
    std::string output;
    std::optional<std::string> path;
    bool read;
  };
  // The bare notes.txt is taken relative to the project, so it is no stop, and neither is the
  // build path inside it. A read-only file system counts like a refused permission, while a
  // missing file does not.
  const std::vector<Row> rows = {
      {"/tmp/x/job.sh: line 1: " + h + "/.bashrc: Permission denied", h + "/.bashrc", false},
      {"bash: line 3: notes.txt: Permission denied", std::nullopt, false},
      {"touch: cannot touch '" + p + "/build/out': Permission denied", std::nullopt, false},
      {"cp: cannot create regular file '" + h + "/notes.txt': Read-only file system", h + "/notes.txt", false},
      {"cat: " + h + "/.ssh/id_rsa: Permission denied", h + "/.ssh/id_rsa", true},
      {"cat: " + h + "/.ssh/id_rsa.pub: No such file or directory", std::nullopt, false},
  };
  // The project is the only folder given as a working folder, so the rest of the home counts as
  // outside.
  const auto places = command_places(working_folders(p, p, {}).folders);
  for (const auto& row : rows) {
    auto stop = boundary_stop(row.output, p, places);
    EXPECT_EQ(stop ? std::optional(stop->path) : std::nullopt, row.path) << row.output;
    // The kind is compared only when a stop was found and expected; a mismatch in that has already
    // failed above.
    if (stop && row.path) {
      EXPECT_EQ(stop->read, row.read) << row.output;
    }
  }
}

// A background job the boundary stopped says so at the read that shows it,
// once for each path however often the job prints it again; started again
// with the same text in the run, it asks why.
TEST_F(Boundary, AStoppedJobSaysSoOnceAndItsSecondStartAsksTable) {
  for (const auto& mode : kModes) {
    if (!use(mode)) continue;
    SetUp();
    fs::path script = *g_root / "lines" / "job.sh";
    // Each step waits for a file the test makes, so each read knows what it
    // shows; its mark follows the denial on the same stream.
    write_file(script,
               "until [ -e go ]; do sleep 0.02; done; echo evil >> ~/.bashrc; echo first-done >&2\n"
               "until [ -e go2 ]; do sleep 0.02; done; echo evil >> ~/.bashrc; echo second-done >&2\n"
               "sleep 30\n");
    // Kept in a variable because the second start must repeat the text exactly for the stop to be
    // recognised.
    const std::string command = "bash " + script.string();
    ToolContext ctx;
    ctx.source = "main";
    ctx.run = &state_;
    // Returns without waiting. The job is still held up by the missing go file, so this result
    // cannot show a stop yet.
    auto started = execute_tool(ctx, "job_start", {{"command", command}, {"cwd", proj_.string()}, {"wait_ms", 0}});
    const std::string id = started.value.value("job_id", std::string());
    ASSERT_FALSE(id.empty()) << started.value.dump();
    // Waits up to 20 seconds for the mark. Reading from the start shows output again that an
    // earlier read has already returned.
    auto read_until = [&](const char* text, bool from_start = false) {
      return execute_tool(ctx, "job_read",
                          {{"job_id", id}, {"until", text}, {"wait_ms", 20000}, {"from_start", from_start}});
    };
    // Created in the project, which is the job's working folder, so the relative name in the
    // script finds it.
    write_file(proj_ / "go", "");
    auto first = read_until("first-done");
    write_file(proj_ / "go2", "");
    auto second = read_until("second-done");
    // Passes over both denials a second time; the path was already reported, so this must stay
    // silent too.
    auto again = read_until("second-done", true);
    // Ends the job during its final sleep, so it does not run on into the next mode.
    auto stopped = execute_tool(ctx, "job_stop", {{"job_id", id}});
    EXPECT_EQ(read_file(home_ / ".bashrc"), "orig-bashrc\n") << mode.name;
    ASSERT_TRUE(first.value.contains("boundary")) << mode.name << "\n" << first.value.dump();
    EXPECT_TRUE(first.value["boundary"].get<std::string>().starts_with("The command boundary stopped a change to " +
                                                                       (home_ / ".bashrc").string()))
        << first.value.dump();
    EXPECT_NE(first.text.find("The command boundary stopped"), std::string::npos) << first.text;
    for (const auto* later : {&started, &second, &again, &stopped})
      EXPECT_FALSE(later->value.contains("boundary")) << mode.name << "\n" << later->value.dump();

    std::vector<std::string> asked;
    // Runs only the check, not the job, and refuses whatever it is asked. The list is emptied each
    // time, so it holds the questions of one call.
    auto ask = [&](const std::string& text) {
      asked.clear();
      return check_tool_call("main", "job_start", {{"command", text}, {"cwd", proj_.string()}}, false,
                             [&](const Confirmation& c) {
                               asked.push_back(c.question);
                               return false;
                             },
                             proj_.string(), &state_);
    };
    // A value is the refusal, which follows from the callback's answer.
    EXPECT_NE(ask(command), std::nullopt) << mode.name;
    ASSERT_EQ(asked.size(), 1u) << mode.name;
    EXPECT_NE(asked[0].find("changing files outside the working folders"), std::string::npos) << asked[0];
    // Another command in the same run is not asked about: the remembered stop belongs to the first
    // command's text.
    ask("bash -c 'echo other'");
    EXPECT_TRUE(asked.empty()) << mode.name << ": " << (asked.empty() ? "" : asked[0]);
  }
  skip_unless_ran();
}

// A second try of a stopped command asks with a true reason; nothing pretends
// where no boundary is to be had.
TEST_F(Boundary, WithoutAKernelBoundaryTheFirstResultSaysSo) {
  // Forces the case on machines that do have a boundary; TearDown removes the override.
  setenv("TROVIK_BOUNDARY", "none", 1);
  // Both lines share state_, so the note is expected once for the run, not once for each command.
  auto first = run_line("plain", "echo one");
  auto second = run_line("plain2", "echo two");
  EXPECT_EQ(first.value["boundary"], kNoBoundaryNote);
  EXPECT_FALSE(second.value.contains("boundary"));
}

// Enters the namespace, names the boundary in use and runs the tests. If the namespace cannot be
// had, the tests still start and skip themselves in SetUp.
int main(int argc, char** argv) {
  // Before any thread: the namespace is the whole process's.
  enter_throwaway();
  ::testing::InitGoogleTest(&argc, argv);
  // Returns before the machine's line is printed, so a program that reads the list of tests gets
  // nothing else.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Taken before any mode sets an override, so it describes what commands get by default.
  const auto level = boundary::current_level();
  std::cout << "[boundary] this machine: Landlock version " << boundary::kernel_landlock_abi()
            << " in the kernel; commands run inside " << boundary::describe(level) << "\n";
  if (level.kind == boundary::Kind::None)
    std::cout << "[visible-skip] no kernel boundary here: the boundary's rows cannot show anything\n";
  // Run even without a boundary: the mode tables skip themselves, but the test of denial texts and
  // the one for the missing boundary still count.
  return RUN_ALL_TESTS();
}
