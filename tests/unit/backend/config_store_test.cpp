// config.json: its exact form, the device id, what makes a file invalid, and
// that saves keep what other programs put there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <regex>
#include <thread>

#include "backend/backend_client.hpp"
#include "backend/config_store.hpp"
#include "backend/session.hpp"
#include "common/other_user.hpp"
#include "temp_config.hpp"

namespace trovik::backend {
namespace {

using trovik::testing::TempConfig;
namespace fs = std::filesystem;

// Runs the config store against a real config.json in a temporary folder. Most tests first put a
// file in place, then open a client, which loads that file once, then compare the client's fields
// with the text, mode or inode on disk. Saves go through store_session, clear_session or
// save_config, and the file is read again to see what they left. The order matters: whatever a
// test wants loaded must stand on disk before start() is called.
const char* kBase = "http://127.0.0.1:9";

// Plays one start of the app. A second call in the same test acts as a restart, since it loads
// whatever the first one left on disk.
BackendClient start() { return open_backend_client(kBase, {}); }

// The third group must begin with 4 (the version) and the fourth with 8, 9, a or b (the variant).
// Upper-case digits fail.
bool is_uuid_v4(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

// The whole text a start writes when it has no usable file, compared byte for byte: key order,
// two-space indent and no newline at the end. mcp_servers is null here, while a later save writes
// an empty list.
std::string fresh_file(const std::string& id) {
  return "{\n  \"backend_url\": null,\n  \"session_token\": null,\n  \"user\": null,\n  \"device_id\": \"" + id +
         "\",\n  \"mcp_servers\": null,\n  \"bridge_trusted_origins\": null\n}";
}

using ConfigStore = TempConfig;

TEST_F(ConfigStore, FirstStartWritesANewDeviceIdAndNulls) {
  auto c = start();
  std::string id = c.device_id.get();
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(text(), fresh_file(id));
  EXPECT_EQ(mode(file()), 0600u);

  // A save that replaces the file by renaming would leave the same text under another inode, so
  // comparing the text alone would not notice it.
  ino_t before = inode(file());
  auto again = start();
  EXPECT_EQ(again.device_id.get(), id);
  EXPECT_EQ(inode(file()), before) << "a usable file is not rewritten";
}

// An id counts as usable once it holds one character that is not white space, Unicode blanks
// included. A usable id is taken unchanged: " abc " keeps its outer spaces.
TEST_F(ConfigStore, DeviceIdNeedsANonSpaceCharacter) {
  struct Case {
    const char* stored;
    bool kept;
  };
  const Case cases[] = {{"\"   \"", false},           {"\"\"", false},        {"\"\\u00a0\\u2003\\t\"", false},
                        {"null", false},              {"\" abc \"", true},    {"\"x\"", true},
                        {"\"\\u00e9t\\u00e9\"", true}};
  for (const auto& c : cases) {
    put(std::string(R"({"device_id": )") + c.stored + R"(, "session_token": "tok"})");
    // Taken before start(), which replaces the file when the id is blank. It is dereferenced only
    // for the kept cases, where an id is present.
    auto stored = parse_config(text()).device_id;
    auto client = start();
    if (c.kept) {
      EXPECT_EQ(client.device_id.get(), *stored) << c.stored;
      EXPECT_NE(text().find("\"tok\""), std::string::npos) << "file left alone: " << c.stored;
    } else {
      EXPECT_TRUE(is_uuid_v4(client.device_id.get())) << c.stored;
      auto written = parse_config(text());
      EXPECT_EQ(written.device_id, client.device_id.get()) << c.stored;
      EXPECT_EQ(written.session_token, "tok") << "other fields carried over: " << c.stored;
    }
    EXPECT_EQ(client.session_token.get(), "tok") << c.stored;
  }
}

// One bad member discards the whole file: in most cases session_token is a valid "t", and the
// client still starts without a token.
TEST_F(ConfigStore, InvalidFilesLoadEmptyAndAreKeptAside) {
  // Covers text that is no JSON, text after the closing brace, a root that is no object, a known
  // key given twice, members of a wrong type and a user without an id.
  const char* cases[] = {
      "not json",
      "{} x",
      "[]",
      R"({"session_token": "a", "session_token": "b"})",
      R"({"session_token": 5})",
      R"({"session_token": "t", "user": {"email": "e@x"}})",
      R"({"session_token": "t", "user": {"id": "a", "id": "b"}})",
      R"({"session_token": "t", "user": "someone"})",
      R"({"session_token": "t", "bridge_trusted_origins": ["a", 1]})",
      R"({"session_token": "t", "bridge_trusted_origins": "a"})",
      R"({"session_token": "t", "device_id": ["d"]})",
  };
  for (const char* bad : cases) {
    // Removed so that a copy found below was made by this round's start.
    fs::remove(dir() / "config.json.invalid");
    // The wide mode is deliberate: the copy kept aside must come out as 0600, so it cannot simply
    // inherit the mode of the bad file.
    put(bad, 0644);
    auto client = start();
    EXPECT_EQ(client.session_token.get(), std::nullopt) << bad;
    EXPECT_EQ(client.user.get(), std::nullopt) << bad;
    EXPECT_EQ(text(), fresh_file(client.device_id.get())) << bad;
    EXPECT_EQ(read(dir() / "config.json.invalid"), bad);
    EXPECT_EQ(mode(dir() / "config.json.invalid"), 0600u) << bad;
    // Noted for the pages, which say where the file went.
    EXPECT_EQ(config_kept_aside(), dir() / "config.json.invalid") << bad;
  }
}

TEST_F(ConfigStore, ToleratedShapes) {
  // Unknown keys are ignored (given twice too); null is an absent value.
  put(R"({"extra": 1, "extra": 2, "device_id": "d1", "session_token": null, "mcp_servers": null,
          "user": {"id": "u", "email": null, "other": true}}   )");
  // The blanks after the closing brace do no harm, unlike the x in "{} x" above.
  auto client = start();
  EXPECT_EQ(client.device_id.get(), "d1");
  EXPECT_EQ(client.session_token.get(), std::nullopt);
  EXPECT_EQ(client.user.get(), (AuthUser{"u", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // A null on disk becomes an empty array in memory.
  EXPECT_EQ(client.mcp_servers.get(), nlohmann::json::array());
  EXPECT_FALSE(fs::exists(dir() / "config.json.invalid"));
}

// What another program may leave at config.json. One that reads (a link to
// a regular file outside, a file cut short) is used or kept aside, and the
// save lands in the app's folder; one that cannot be read (a link to a
// folder, a folder, a FIFO, a device, a 1 GB file) starts the run signed
// out, answers the sign-in with why, and is never written over, moved or
// waited on.
TEST_F(ConfigStore, WhatStandsAtConfigJsonIsReadAsAFileAndNeverLost) {
  // A sibling of the config folder, so that links to it lead out of the app's own folder.
  const fs::path outside = root_ / "outside";
  // The first 20 characters end right after d-out, before its closing quote, so the cut file is an
  // unfinished string and not valid JSON.
  const std::string stored = R"({"device_id": "d-out", "session_token": "old-token"})";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string unreadable;  // the sign-in's error; empty: the sign-in is kept
  } cases[] = {
      {"a link to a file outside",
       [&] {
         // The unnamed stream is closed at the end of this statement, so the text is on disk
         // before the link is made and read.
         std::ofstream(outside / "trovik.json") << stored;
         fs::create_symlink(outside / "trovik.json", file());
       },
       ""},
      {"a file cut short", [&] { put(stored.substr(0, 20)); }, ""},
      {"a link to a folder outside",
       [&] {
         fs::create_directories(outside / "Projects" / "work");
         fs::create_symlink(outside / "Projects", file());
       },
       "Is a directory (os error 21)"},
      {"a folder", [&] { fs::create_directories(file() / "inner"); }, "Is a directory (os error 21)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "a FIFO, not a file"},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", file()); }, "a device, not a file"},
      {"a 1 GB file",
       [&] {
         put("");
         // Gives the file a size of 1 << 30 = 1073741824 bytes, the number in the expected error,
         // without writing that much data. The put before it is needed because truncate works on
         // an existing file.
         ASSERT_EQ(::truncate(file().c_str(), 1ll << 30), 0);
       },
       "too large (1073741824 bytes; a file of this store holds at most 4194304)"},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link itself and not what it points to, so both trees are cleared by
    // name before the next case builds its own.
    fs::remove_all(root_ / "config");
    fs::remove_all(outside);
    fs::create_directories(dir());
    fs::create_directories(outside);
    // A failed ASSERT inside make leaves only that lambda; the round would go on with whatever was
    // made so far.
    c.make();
    auto client = start();
    auto stored_session = store_session(client, "new-token", AuthUser{"u1", {}, {}, {}, {}});
    if (c.unreadable.empty()) {
      ASSERT_TRUE(stored_session) << c.what << ": " << stored_session.error().message;
      // The save puts a regular file in place of the link instead of writing through it.
      EXPECT_FALSE(fs::is_symlink(file())) << c.what;
      EXPECT_EQ(parse_config(text()).session_token, "new-token") << c.what;
      continue;
    }
    EXPECT_EQ(client.session_token.get(), std::nullopt) << c.what;
    // The start records why it could not read the file, and the refused sign-in repeats that
    // reason. For a folder both begin "could not read config.json: Is a directory (os error 21)".
    EXPECT_EQ(*client.unread_config, "could not read config.json: " + c.unreadable) << c.what;
    ASSERT_FALSE(stored_session) << c.what;
    EXPECT_EQ(stored_session.error().message, "could not read config.json: " + c.unreadable +
                                                  " when the app started; restart it once the file can be read")
        << c.what;
    EXPECT_EQ(client.session_token.get(), std::nullopt) << c.what << ": no sign-in that the next start forgets";
    EXPECT_FALSE(fs::exists(dir() / "config.json.invalid")) << c.what;
    // += adds to the last name without a separator, giving "Projects.invalid": the name an aside
    // copy would get if the link were followed first.
    EXPECT_FALSE(fs::exists(fs::path(outside / "Projects") += ".invalid")) << c.what;
  }
  // What each left: the file outside is as it was, the cut file is aside,
  // the linked folder and the large file are untouched.
  fs::remove_all(root_ / "config");
  fs::create_directories(dir());
  // The folder outside exists here because the last round of the loop made it anew.
  std::ofstream(outside / "trovik.json") << stored;
  fs::create_symlink(outside / "trovik.json", file());
  auto linked = start();
  // The id comes from the outside file, which shows that the link was followed for reading.
  EXPECT_EQ(linked.device_id.get(), "d-out");
  ASSERT_TRUE(store_session(linked, "new-token", AuthUser{"u1", {}, {}, {}, {}}));
  EXPECT_EQ(read(outside / "trovik.json"), stored);
  // The save above has replaced the link with a regular file, so this text stays in the app's
  // folder.
  put(stored.substr(0, 20));
  start();
  EXPECT_EQ(read(dir() / "config.json.invalid"), stored.substr(0, 20));
}

// A file the user's programs cannot read (mode 0) is, for the app too:
// checked in a child that lacks the capabilities that would pass it as root.
TEST_F(ConfigStore, AFileMadeUnreadableIsNeverWrittenOver) {
  const std::string stored = R"({"device_id": "d-1", "session_token": "tok"})";
  put(stored, 0);
  // The child reports through its exit status, because a failed EXPECT there would not reach the
  // parent: 1 means the sign-in was kept or gave another error, 3 that a token was in memory, 0
  // that all was as expected.
  pid_t child = testing::fork_without_file_capabilities([&] {
    auto client = start();
    auto saved = store_session(client, "new", AuthUser{"u", {}, {}, {}, {}});
    // rfind with position 0 asks whether the message starts with this text. The error is looked at
    // only when the sign-in failed.
    if (saved || saved.error().message.rfind("could not read config.json: Permission denied (os error 13)", 0) != 0)
      return 1;
    return client.session_token.get() ? 3 : 0;
  });
  EXPECT_EQ(testing::wait_exit_status(child), 0);
  ::chmod(file().c_str(), 0600);
  EXPECT_EQ(text(), stored);
  EXPECT_FALSE(fs::exists(dir() / "config.json.invalid"));
}

TEST_F(ConfigStore, AnOlderInvalidCopyIsReplaced) {
  // The stream below does not create folders, and it would fail without a word if this one were
  // absent.
  fs::create_directories(dir());
  std::ofstream(dir() / "config.json.invalid") << "old";
  put("broken");
  start();
  EXPECT_EQ(read(dir() / "config.json.invalid"), "broken");
}

// Reading is not tied to the mode, and a start with a usable id leaves the file alone. The mode
// changes with the first save, even one that alters no value.
TEST_F(ConfigStore, ASaveNarrowsAWorldReadableFile) {
  put(R"({"device_id": "d", "session_token": "tok"})", 0644);
  auto client = start();
  EXPECT_EQ(client.session_token.get(), "tok") << "still read";
  EXPECT_EQ(mode(file()), 0644u) << "not rewritten at start";
  save_config(client);
  EXPECT_EQ(mode(file()), 0600u);
}

TEST_F(ConfigStore, SaveWritesTheExactFormAndKeepsTrustedOrigins) {
  put(R"({"backend_url": "http://elsewhere.example", "device_id": "dev-1",
          "mcp_servers": {"zeta": {"url": "u", "args": []}, "alpha": {"command": "c", "b": 1, "a": 2}},
          "bridge_trusted_origins": ["chrome-extension://one"]})");
  auto client = start();
  // The address given at start wins over the stored one, and the save below then writes it to
  // backend_url.
  EXPECT_EQ(current_base_url(client), kBase) << "the stored base URL is not used";
  // Another program changes the origins after start-up; the save keeps them.
  auto disk = parse_config(text());
  disk.bridge_trusted_origins = {"chrome-extension://two", "moz-extension://three"};
  write_config(disk);
  store_session(client, "tok-2",
                AuthUser{"user-7", std::string("a@b.c"), std::string("Ann"), std::nullopt, std::string("pro")});
  // Top-level keys keep a fixed order, while nlohmann::json sorts the keys inside mcp_servers:
  // alpha before zeta, and a, b, command within alpha.
  EXPECT_EQ(text(), R"({
  "backend_url": "http://127.0.0.1:9",
  "session_token": "tok-2",
  "user": {
    "id": "user-7",
    "email": "a@b.c",
    "name": "Ann",
    "picture": null,
    "plan": "pro"
  },
  "device_id": "dev-1",
  "mcp_servers": {
    "alpha": {
      "a": 2,
      "b": 1,
      "command": "c"
    },
    "zeta": {
      "args": [],
      "url": "u"
    }
  },
  "bridge_trusted_origins": [
    "chrome-extension://two",
    "moz-extension://three"
  ]
})");
}

TEST_F(ConfigStore, WithoutStoredMcpSettingsASaveWritesAnEmptyList) {
  auto client = start();
  // The start wrote null for mcp_servers; this serves as a save that needs no sign-in.
  clear_session(client);
  EXPECT_EQ(parse_config(text()).mcp_servers, nlohmann::json::array());
  EXPECT_NE(text().find("\"mcp_servers\": [],"), std::string::npos);
}

TEST_F(ConfigStore, OverlappingSavesLeaveTheNewestState) {
  auto client = start();
  std::vector<std::thread> threads;
  // Eight threads with 25 sign-ins each make 200 overlapping saves. t is captured by value, since
  // the loop changes it while threads run.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Token and user share the tag, such as 3-17, so a pair mixed from two sign-ins could be
        // told apart.
        std::string tag = std::to_string(t) + "-" + std::to_string(i);
        store_session(client, "tok-" + tag, AuthUser{"user-" + tag, {}, {}, {}, {}});
      }
    });
  for (auto& th : threads) th.join();
  auto disk = parse_config(text());
  // Which sign-in comes last is open. What counts is that disk and memory agree on it, which fails
  // if an older state is written after a newer one.
  EXPECT_EQ(disk.session_token, client.session_token.get());
  EXPECT_EQ(disk.user, client.user.get());
  for (const auto& entry : fs::directory_iterator(dir()))
    EXPECT_EQ(entry.path().filename(), "config.json") << "no temporary file is left behind";
}

TEST_F(ConfigStore, WithoutAConfigFolderNothingIsWritten) {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(config_path(), std::nullopt);
  auto a = start();
  auto b = start();
  // With nowhere to store an id, two starts cannot share one.
  EXPECT_NE(a.device_id.get(), b.device_id.get());
  store_session(a, "tok", AuthUser{"u", {}, {}, {}, {}});
  // The sign-in still holds in memory for this run.
  EXPECT_EQ(a.session_token.get(), "tok");
}

// The XDG rules count only absolute paths; a relative one would move with the working directory.
// HOME then supplies the base, with .config below it.
TEST_F(ConfigStore, ARelativeXdgFolderFallsBackToHome) {
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(config_path(), root_ / "home" / ".config" / "trovik" / "config.json");
}

}  // namespace
}  // namespace trovik::backend
