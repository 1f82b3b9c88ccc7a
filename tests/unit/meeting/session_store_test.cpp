// The saved-session folder as the session_* commands see it, in a temporary
// configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sessions/session_store.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace trovik::sessions {
namespace {

// Gives each test an empty configuration root and points XDG_CONFIG_HOME at it before any store
// call, so the store's own path lookup leads into the temporary folder. The root is removed again
// after each test.
class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart; the removal that follows
    // clears anything left by an earlier process with the same id.
    root_ = fs::temp_directory_path() / ("sessions-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path folder() const { return root_ / "trovik" / "sessions"; }
  // Writes past the store on purpose, so that tests can plant names and contents that the store
  // itself would refuse or never produce.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(folder());
    std::ofstream(folder() / name, std::ios::binary) << text;
  }
  std::vector<std::string> listed_ids() {
    auto list = list_sessions();
    EXPECT_TRUE(list) << list.error().message;
    std::vector<std::string> ids;
    for (const auto& s : *list) ids.push_back(s.id);
    return ids;
  }
  fs::path root_;
};

TEST_F(SessionStoreTest, IdsOutsideTheRuleAreRefusedBeforeAnyPath) {
  // Dots and slashes are refused, so an id cannot name a parent or another folder. The length
  // limit lies between the 65 letters here and the 64 accepted below.
  for (const std::string& id : std::vector<std::string>{"", "a/b", "..", "a.b", "has space", std::string(65, 'a')}) {
    EXPECT_EQ(session_file_path(id).error().message, "Invalid session id.") << id;
    EXPECT_EQ(read_session(id).error().message, "Invalid session id.");
    EXPECT_EQ(delete_session_file(id).error().message, "Invalid session id.");
    EXPECT_EQ(write_session_file(id, json::object()).error().message, "Invalid session id.");
  }
  EXPECT_TRUE(session_file_path(std::string(64, 'Z')));
  EXPECT_TRUE(session_file_path("a_B-9"));
}

TEST_F(SessionStoreTest, EmptyFolderListsNothingAndMissingFilesAreHandled) {
  EXPECT_EQ(listed_ids(), std::vector<std::string>{});
  EXPECT_EQ(read_session("nothing").error().message, "That session could not be found.");
  // Deleting a session that does not exist counts as success, while reading it is an error.
  EXPECT_TRUE(delete_session_file("nothing"));
}

TEST_F(SessionStoreTest, ListsNewestFirstWithLenientSummaries) {
  write("five.json", R"({"id":"five","updated_ms":5})");
  write("nine.json", R"({"id":"nine","updated_ms":9,"ended":false})");
  write("seven.json", R"({"id":"seven","updated_ms":7})");
  write("text.json", R"({"id":"text","updated_ms":"soon"})");
  write("fraction.json", R"({"id":"fraction","updated_ms":8.5})");
  write("negative.json", R"({"id":"negative","updated_ms":-3})");
  write("array.json", R"([1,2,3])");
  write("broken.json", R"({"id":)");
  write("upper.JSON", R"({"id":"upper","updated_ms":99})");
  write("temp.json.tmp-1", R"({"id":"temp","updated_ms":99})");
  write(".json", R"({"id":"dot","updated_ms":99})");
  fs::create_directories(folder() / "folder.json");

  auto ids = listed_ids();
  // Five of the twelve entries are left out: the unparsable file, the upper-case extension, the
  // temporary name, the bare ".json" and the directory. Valid JSON of the wrong shape, such as the
  // array, is still listed.
  ASSERT_EQ(ids.size(), 7u);
  // Only whole numbers serve as sort keys. The text and the 8.5 count as 0, otherwise "fraction"
  // would stand between nine and seven; -3 sorts below those zeros and comes last.
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"nine", "seven", "five"}));
  EXPECT_EQ(ids.back(), "negative");
  std::sort(ids.begin() + 3, ids.end() - 1);  // equal keys keep the folder's order, which is the file system's
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 3, ids.end() - 1), (std::vector<std::string>{"", "fraction", "text"}));

  auto list = *list_sessions();
  for (const auto& s : list) {
    if (s.id == "text") {
      // The summary passes the stored value through unchanged, even though sorting treats it as 0.
      EXPECT_EQ(s.updated_ms, "soon");
    }
    if (s.id == "nine") {
      EXPECT_EQ(s.ended, false);
    }
    if (s.id == "five") {
      // A file that does not mention "ended" counts as ended; "nine" has to say false explicitly.
      EXPECT_EQ(s.ended, true);
    }
    if (s.id == "") {  // the array: every default
      EXPECT_EQ(json(dispatch::record_json(s)), json({{"id", ""}, {"title", ""}, {"mode", ""}, {"started_ms", nullptr}, {"updated_ms", 0},
                         {"lines", 0}, {"answers", 0}, {"preview", ""}, {"ended", true}}));
    }
  }
}

TEST_F(SessionStoreTest, SummaryCountsAndPreview) {
  std::string long_text;
  // Each round adds two characters in three bytes, so a cut made by bytes would differ from one
  // made by characters.
  for (int i = 0; i < 150; ++i) long_text += "\u00e9a";
  json value = {{"id", "x"},
                {"title", "Call"},
                {"mode", "interview"},
                {"started_ms", 12},
                {"cards", json::array({1, 2})},
                {"transcript", json::array({{{"speaker", "me"}, {"text", "mine"}},
                                            {{"speaker", "Them"}, {"text", "not exact"}},
                                            {{"speaker", "them"}, {"text", long_text}}})}};
  // The preview is taken from the first entry whose speaker is exactly "them", so "me" and "Them"
  // are passed over, yet all three entries count as lines. The answers are counted from the cards.
  SessionSummary s = session_summary(value);
  EXPECT_EQ(s.lines, 3u);
  EXPECT_EQ(s.answers, 2u);
  EXPECT_EQ(s.title, "Call");
  EXPECT_EQ(s.started_ms, 12);
  EXPECT_EQ(s.preview, long_text.substr(0, 70 * 3));  // 140 characters
  value["transcript"] = json::array({{{"speaker", "me"}, {"text", "only me"}}});
  EXPECT_EQ(session_summary(value).preview, "");
  // A value of the wrong type reads as empty instead of failing the whole summary.
  value["title"] = 5;
  EXPECT_EQ(session_summary(value).title, "");
}

TEST_F(SessionStoreTest, SavedValueReadsBackAndOversizeIsRefused) {
  json value = {{"id", "abc"}, {"z", 1}, {"a", json::array({"x"})}};
  ASSERT_TRUE(write_session_file("abc", value));
  EXPECT_EQ(*read_session("abc"), value);
  std::ifstream in(folder() / "abc.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // No key or value here contains a space, so one in the file could only come from formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);  // compact

  // The blob alone fills the limit, and the key, quotes and braces push the file past it. The
  // refusal must leave no file behind.
  json big = {{"blob", std::string(kMaxSessionBytes, 'x')}};
  EXPECT_EQ(write_session_file("big", big).error().message, "This session is too large to save.");
  EXPECT_FALSE(fs::exists(folder() / "big.json"));

  ASSERT_TRUE(delete_session_file("abc"));
  EXPECT_FALSE(fs::exists(folder() / "abc.json"));
}

TEST_F(SessionStoreTest, PruningKeepsTheNewestThreeHundred) {
  fs::create_directories(folder());
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 302; ++i) {
    auto path = folder() / ("s" + std::to_string(i) + ".json");
    std::ofstream(path) << "{}";
    // Sets times one second apart, all well in the past, so the age order does not depend on how
    // fast the files were created and the session saved next is the newest.
    fs::last_write_time(path, base + std::chrono::seconds(i));
  }
  // Saving triggers the pruning: 302 files plus this one make 303, so the three oldest, s0 to s2,
  // go.
  ASSERT_TRUE(write_session_file("newest", json::object()));
  EXPECT_EQ(list_session_files(folder()).size(), 300u);
  EXPECT_FALSE(fs::exists(folder() / "s0.json"));
  EXPECT_FALSE(fs::exists(folder() / "s1.json"));
  EXPECT_FALSE(fs::exists(folder() / "s2.json"));
  EXPECT_TRUE(fs::exists(folder() / "s3.json"));
  EXPECT_TRUE(fs::exists(folder() / "newest.json"));
}

}  // namespace
}  // namespace trovik::sessions
