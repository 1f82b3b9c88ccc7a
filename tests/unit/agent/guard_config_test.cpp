/*
 * Drives the guard settings store through its load, parse, save and cache-reset calls and checks
 * both the returned values and what ends up on disk. Loaded settings stay in a cache shared across
 * the process, so a test that changes guard.json by hand calls reset_guard_cache before expecting
 * the new content to be seen. Saves report failure by throwing CommandError, while
 * read_stored_guard_config returns its error as a value. Permission cases run in a forked child,
 * and the parent judges them by its exit status.
 */
#include "agent/guard/guard_config.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "agent_env.hpp"
#include "common/other_user.hpp"
#include "dispatch/command.hpp"

using namespace trovik::agent;

class GuardStore : public trovik::testing::StoresEnv {
 protected:
  std::filesystem::path file() const { return config() / "trovik" / "guard.json"; }
};

TEST_F(GuardStore, MissingFileGivesDefaultsAndCreatesNothing) {
  // The compact dump pins the key order as well as the default values.
  EXPECT_EQ(guard_config_json(load_guard_config()).dump(),
            R"({"mode":"standard","deny":[],"allow":[],"pre_tool":[],"post_tool":[],"unrestricted":false})");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(GuardStore, FileContentTable) {
  // A refused text falls back to a default GuardConfig, seen here as "standard" with 0 deny
  // entries. That is why the refused objects ask for "approve": a "standard" result then shows the
  // whole text was dropped, not just the bad key. An unknown key such as "other" is accepted, but
  // a repeated key, a null, a fractional or negative timeout, or a hook without a command is not.
  struct Case {
    const char* text;
    const char* mode;
    std::size_t deny;
  } cases[] = {
      {R"({"mode":"approve"})", "approve", 0},
      {R"({"mode":"read_only","deny":["rm"],"other":1})", "read_only", 1},
      {R"({"mode":"approve","deny":["rm"],"pre_tool":[{"tool":"*"}]})", "standard", 0},
      {R"({"mode":"approve","deny":[1]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","timeout_seconds":-1}]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","timeout_seconds":1.5}]})", "standard", 0},
      {R"({"mode":"approve","deny":["a"],"pre_tool":[{"command":"x"}],"post_tool":[]})", "approve", 1},
      {R"({"mode":"approve","unrestricted":null})", "standard", 0},
      {R"({"mode":"approve","pre_tool":[{"command":"x","tool":null}]})", "standard", 0},
      {R"({"mode":"approve","pre_tool":{"command":"x"}})", "standard", 0},
      {R"({"mode":"approve","post_tool":[{"command":"x","timeout_seconds":1}],"post_tool":[]})", "standard", 0},
      {R"({"mode":"approve","mode":"read_only"})", "standard", 0},
      {R"({"mode":"approve"} trailing)", "standard", 0},
      {R"(not json)", "standard", 0},
  };
  for (const auto& c : cases) {
    auto cfg = parse_guard_config(c.text).value_or(GuardConfig{});
    EXPECT_EQ(cfg.mode, c.mode) << c.text;
    EXPECT_EQ(cfg.deny.size(), c.deny) << c.text;
  }
}

TEST_F(GuardStore, SaveNormalisesWritesInOrderAndReplacesCache) {
  // The first load fills the cache, which is what makes the second hand edit invisible below.
  write(file(), R"({"mode":"read_only"})");
  EXPECT_EQ(load_guard_config().mode, "read_only");
  write(file(), R"({"mode":"approve"})");
  EXPECT_EQ(load_guard_config().mode, "read_only");  // hand edits wait for a restart

  GuardConfig cfg;
  // Mode names are case-sensitive: "Approve" is not a known mode and is saved as "standard".
  cfg.mode = "Approve";
  // Blank entries are dropped, but kept ones are not trimmed, so four entries become two and "
  // spaced " keeps its spaces.
  cfg.deny = {"  ", "rm -rf", "", " spaced "};
  cfg.pre_tool = {{"*", "   ", 0}, {"*", "./check.sh", 0}};
  cfg.post_tool = {{"write_file", "echo hi", 600}};
  auto saved = save_guard_config(cfg);
  EXPECT_EQ(saved.mode, "standard");
  EXPECT_EQ(saved.deny, (std::vector<std::string>{"rm -rf", " spaced "}));
  ASSERT_EQ(saved.pre_tool.size(), 1u);
  EXPECT_EQ(read(file()),
            "{\n  \"mode\": \"standard\",\n  \"deny\": [\n    \"rm -rf\",\n    \" spaced \"\n  ],\n  \"allow\": [],\n"
            "  \"pre_tool\": [\n    {\n      \"tool\": \"*\",\n      \"command\": \"./check.sh\",\n"
            "      \"timeout_seconds\": 0\n    }\n  ],\n  \"post_tool\": [\n    {\n      \"tool\": \"write_file\",\n"
            "      \"command\": \"echo hi\",\n      \"timeout_seconds\": 600\n    }\n  ],\n  \"unrestricted\": false\n}");
  EXPECT_EQ(load_guard_config().post_tool.at(0).timeout_seconds, 600u);
  // Dropping the cache makes the next load parse the saved file, proving that it reads back with
  // both deny entries.
  reset_guard_cache();
  EXPECT_EQ(load_guard_config().deny.size(), 2u);
}

// A folder the user cannot write to: checked without the capabilities that
// would let root write there anyway.
TEST_F(GuardStore, UnwritableFolderKeepsCache) {
  std::filesystem::create_directories(config() / "trovik");
  std::filesystem::permissions(config() / "trovik", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A failed EXPECT in the child would not reach the parent's results, so each outcome has its own
  // code: 1 if the save succeeded, 2 for a wrong message, 3 if the refused "approve" became the
  // loaded mode.
  pid_t child = trovik::testing::fork_without_file_capabilities([] {
    GuardConfig cfg;
    cfg.mode = "approve";
    try {
      save_guard_config(cfg);
      return 1;
    } catch (const trovik::CommandError& e) {
      if (std::string(e.what()).rfind("Failed to save the guard settings: ", 0) != 0) return 2;
    }
    return load_guard_config().mode == "standard" ? 0 : 3;
  });
  EXPECT_EQ(trovik::testing::wait_exit_status(child), 0);
}

// A file cut short is kept aside at the next save; one that cannot be read
// (a folder in its place, mode 0) is answered as such by guard_get and
// guard_set and left as it is; a link is kept aside as the link, and the
// file it points to keeps its mode.
TEST_F(GuardStore, BrokenUnreadableAndLinkedFilesLoseNothing) {
  const std::string whole = R"({"mode":"approve","deny":["rm"]})";
  // Turns the outcome into text: an empty string means the save succeeded.
  auto save = [] {
    try {
      save_guard_config(GuardConfig{});
      return std::string();
    } catch (const trovik::CommandError& e) {
      return std::string(e.what());
    }
  };
  // The first 12 characters are {"mode":"app, which ends inside a string and cannot parse.
  write(file(), whole.substr(0, 12));
  reset_guard_cache();
  EXPECT_TRUE(read_stored_guard_config()) << "a broken file is the guard's refusal, not a read error";
  EXPECT_EQ(save(), "");
  EXPECT_EQ(read(config() / "trovik" / "guard.json.invalid"), whole.substr(0, 12));

  // The save above put a regular file here, which must go before a folder can take its name.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "inner");
  reset_guard_cache();
  const std::string folder = "could not read guard.json: Is a directory (os error 21)";
  EXPECT_EQ(read_stored_guard_config().error().message, folder);
  EXPECT_EQ(save(), "Failed to save the guard settings: " + folder);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inner"));
  std::filesystem::remove_all(file());

  write(file(), whole);
  ::chmod(file().c_str(), 0);
  reset_guard_cache();
  pid_t child = trovik::testing::fork_without_file_capabilities([&] {
    const std::string denied = "could not read guard.json: Permission denied (os error 13)";
    auto shown = read_stored_guard_config();
    if (shown || shown.error().message != denied) return 1;
    return save() == "Failed to save the guard settings: " + denied ? 0 : 2;
  });
  EXPECT_EQ(trovik::testing::wait_exit_status(child), 0);
  ::chmod(file().c_str(), 0600);
  // The mode is restored first so the test itself can read the file and show that the refused save
  // left its content alone.
  EXPECT_EQ(read(file()), whole);

  std::filesystem::remove(file());
  const auto outside = config() / "dotfiles.json";
  write(outside, "{broken");
  ::chmod(outside.c_str(), 0644);
  std::filesystem::create_symlink(outside, file());
  reset_guard_cache();
  EXPECT_EQ(save(), "");
  // The first save in this test already left a regular guard.json.invalid, so finding a link here
  // shows that the newer one replaced it.
  EXPECT_TRUE(std::filesystem::is_symlink(config() / "trovik" / "guard.json.invalid"));
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the linked file's mode is its owner's";
  EXPECT_EQ(read(outside), "{broken");
}

// A file size limit of 0 refuses the write for root too: the error is the
// system's reason, not the store's path.
TEST_F(GuardStore, AFailedWriteGivesTheSystemsReason) {
  std::filesystem::create_directories(config() / "trovik");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG (27)
  // instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = before;
  // Only the soft limit drops. The hard limit stays, so the old value can be restored without
  // privileges.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  // The message is kept and checked after the limit is restored, because the limit covers every
  // file the test process writes.
  std::string error;
  try {
    save_guard_config(GuardConfig{});
  } catch (const trovik::CommandError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "Failed to save the guard settings: File too large (os error 27)");
  EXPECT_FALSE(std::filesystem::exists(file()));
}
