// config.json: its exact form, the device id, what makes a file invalid, and
// that saves keep what other programs put there.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "backend/backend_client.hpp"
#include "backend/config_store.hpp"
#include "backend/session.hpp"
#include "temp_config.hpp"

namespace trovik::backend {
namespace {

using trovik::testing::TempConfig;
namespace fs = std::filesystem;

const char* kBase = "http://127.0.0.1:9";

BackendClient start() { return open_backend_client(kBase, {}); }

bool is_uuid_v4(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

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

  ino_t before = inode(file());
  auto again = start();
  EXPECT_EQ(again.device_id.get(), id);
  EXPECT_EQ(inode(file()), before) << "a usable file is not rewritten";
}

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

TEST_F(ConfigStore, InvalidFilesLoadEmptyAndAreKeptAside) {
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
    fs::remove(dir() / "config.json.invalid");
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
  auto client = start();
  EXPECT_EQ(client.device_id.get(), "d1");
  EXPECT_EQ(client.session_token.get(), std::nullopt);
  EXPECT_EQ(client.user.get(), (AuthUser{"u", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(client.mcp_servers.get(), nlohmann::json::array());
  EXPECT_FALSE(fs::exists(dir() / "config.json.invalid"));
}

TEST_F(ConfigStore, AFolderInPlaceOfTheFileIsMovedAside) {
  fs::create_directories(file() / "inner");
  auto client = start();
  EXPECT_EQ(text(), fresh_file(client.device_id.get()));
  EXPECT_TRUE(fs::is_directory(dir() / "config.json.invalid" / "inner"));
}

TEST_F(ConfigStore, AnOlderInvalidCopyIsReplaced) {
  fs::create_directories(dir());
  std::ofstream(dir() / "config.json.invalid") << "old";
  put("broken");
  start();
  EXPECT_EQ(read(dir() / "config.json.invalid"), "broken");
}

TEST_F(ConfigStore, SavesGoThroughASymbolicLinkToItsTarget) {
  fs::create_directories(dir());
  fs::create_directories(root_ / "dotfiles");
  std::ofstream(root_ / "dotfiles" / "trovik.json") << R"({"device_id": "d-link"})";
  fs::create_symlink("../../dotfiles/trovik.json", file());
  auto client = start();
  EXPECT_EQ(client.device_id.get(), "d-link");
  store_session(client, "tok", AuthUser{"u1", {}, {}, {}, {}});
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(parse_config(read(root_ / "dotfiles" / "trovik.json")).session_token, "tok");
  EXPECT_EQ(mode(root_ / "dotfiles" / "trovik.json"), 0600u);
}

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
  EXPECT_EQ(current_base_url(client), kBase) << "the stored base URL is not used";
  // Another program changes the origins after start-up; the save keeps them.
  auto disk = parse_config(text());
  disk.bridge_trusted_origins = {"chrome-extension://two", "moz-extension://three"};
  write_config(disk);
  store_session(client, "tok-2",
                AuthUser{"user-7", std::string("a@b.c"), std::string("Ann"), std::nullopt, std::string("pro")});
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
  clear_session(client);
  EXPECT_EQ(parse_config(text()).mcp_servers, nlohmann::json::array());
  EXPECT_NE(text().find("\"mcp_servers\": [],"), std::string::npos);
}

TEST_F(ConfigStore, OverlappingSavesLeaveTheNewestState) {
  auto client = start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string tag = std::to_string(t) + "-" + std::to_string(i);
        store_session(client, "tok-" + tag, AuthUser{"user-" + tag, {}, {}, {}, {}});
      }
    });
  for (auto& th : threads) th.join();
  auto disk = parse_config(text());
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
  EXPECT_NE(a.device_id.get(), b.device_id.get());
  store_session(a, "tok", AuthUser{"u", {}, {}, {}, {}});
  EXPECT_EQ(a.session_token.get(), "tok");
}

TEST_F(ConfigStore, ARelativeXdgFolderFallsBackToHome) {
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(config_path(), root_ / "home" / ".config" / "trovik" / "config.json");
}

}  // namespace
}  // namespace trovik::backend
