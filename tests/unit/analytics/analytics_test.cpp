// What an event keeps of its parameters, when a session starts, and the
// client id file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analytics/analytics.hpp"
#include "store/store.hpp"

namespace trovik::analytics {
namespace {

using nlohmann::json;

TEST(Analytics, KeepsOnlyFlagsNumbersAndShortSingleWordTexts) {
  std::string three_byte_chars;
  // The euro sign takes 3 bytes in UTF-8, so this text is 30 characters but 90 bytes. It is
  // dropped, which shows that the limit of 64 counts bytes.
  for (int i = 0; i < 30; ++i) three_byte_chars += "\u20ac";
  json params = {{"a", true},
                 {"b", 3},
                 {"c", "ok"},
                 {"d", "two words"},
                 {"e", nullptr},
                 {"f", {1}},
                 {"g", ""},
                 {"h", std::string(64, 'x')},
                 {"i", std::string(65, 'x')},
                 {"j", three_byte_chars},
                 {"k", "no\u00a0break"},
                 {"l", "ideographic\u3000space"},
                 {"m", {{"o", 1}}},
                 {"n", 2.5}};
  // Unicode spaces split words like plain ones, so k and l are dropped too. The empty text stays.
  EXPECT_EQ(filter_params(params),
            (json{{"a", true}, {"b", 3}, {"c", "ok"}, {"g", ""}, {"h", std::string(64, 'x')}, {"n", 2.5}}));
  for (const json& not_object : {json(nullptr), json::array({1}), json(5), json("x")})
    EXPECT_EQ(filter_params(not_object), json::object()) << not_object;
}

TEST(Analytics, SessionsEndAfterMoreThanHalfAnHourOfQuiet) {
  struct Case {
    // The gap runs from the previous event, not from the session start: 4601 - 2800 is 1801 and
    // starts a session, while 2800 - 1000 is 1800 and does not.
    std::int64_t start, previous, now;
    bool starts;
  } cases[] = {
      {0, 0, 1000, true},        // the first event of the process
      {1000, 1000, 2800, false},  // a gap of exactly 1800 s continues
      {1000, 2800, 4601, true},  // 1801 s
      {1000, 5000, 4000, false},  // a clock that went back counts as no gap
  };
  for (const auto& c : cases) EXPECT_EQ(starts_session(c.start, c.previous, c.now), c.starts) << c.now;
}

class ClientId : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    root_ = std::filesystem::temp_directory_path() / ("analytics-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path file() const { return root_ / "trovik" / "analytics_id"; }
  std::filesystem::path root_;
};

TEST_F(ClientId, ShortOrMissingIdsAreReplacedAndKeptIdsAreTrimmed) {
  auto made = load_analytics_id();
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(store::read_file(file()).value(), made);  // written without a newline

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next load.
  std::ofstream(file()) << "abc";
  auto fresh = load_analytics_id();
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_NE(fresh, "abc");

  // The id has 36 characters once the spaces and the newline are removed, the same length as a
  // generated one, so it is kept.
  std::ofstream(file()) << "  0123456789abcdef0123456789abcdef0123\n";
  EXPECT_EQ(load_analytics_id(), "0123456789abcdef0123456789abcdef0123");
}

}  // namespace
}  // namespace trovik::analytics
