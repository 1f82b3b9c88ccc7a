/*
 * Runs a RecordStore of named counts against a real JSON file in a temporary folder, in two of the
 * tests with caching both on and off. The fixture makes a new folder for each test and builds the
 * RecordFormat, whose callbacks tell the store where the file is and how to turn text into counts
 * and back. Changes go in through update(), and the results are compared as load() and read() give
 * them and as the bytes stand on disk. The tests also alter the file behind the store between
 * calls, so the order of their steps matters.
 */
#include "store/record_store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace trovik;

namespace {

using Counts = std::map<std::string, int>;

class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/trovik-record-XXXXXX";
    root = ::mkdtemp(tmpl);
    file = root / "counts.json";
  }
  void TearDown() override { fs::remove_all(root); }

  store::RecordFormat<Counts> format(bool cached) const {
    return {
        .path = [f = file] { return std::optional(f); },
        .parse = [](const std::string& text) -> std::optional<Counts> {
          // With exceptions off, a syntax error gives a discarded value, which is no object
          // either, so "[1," and "[1]" both end as nullopt.
          auto j = nlohmann::json::parse(text, nullptr, false);
          if (!j.is_object()) return std::nullopt;
          return j.get<Counts>();
        },
        .text = [](const Counts& c) { return nlohmann::json(c).dump(); },
        .save_failed = "Failed to save the counts: ",
        .cached = cached,
    };
  }
  // The outer result carries a read error and the inner one a missing file, which shows here as
  // "(none)".
  std::string on_disk() const { return store::read_file(file).value().value_or("(none)"); }

  fs::path root, file;
};

// Writers of different members at the same moment: every change is kept,
// in the file and in what the store serves.
TEST_F(RecordStoreTest, WritersAtTheSameMomentKeepEveryChange) {
  for (bool cached : {true, false}) {
    // Without this the second pass would start from the first one's 50s and end at 100.
    fs::remove(file);
    store::RecordStore<Counts> counts(format(cached));
    std::vector<std::thread> writers;
    for (const char* key : {"a", "b", "c", "d"})
      writers.emplace_back([&, key] {
        // ASSERT_TRUE returns from the lambda only, so a failed update ends this writer and not
        // the test.
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(counts.update([&](Counts& c) { c[key] += 1; }));
      });
    for (auto& w : writers) w.join();
    Counts all{{"a", 50}, {"b", 50}, {"c", 50}, {"d", 50}};
    EXPECT_EQ(counts.load(), all) << "cached " << cached;
    // JSON objects keep their keys sorted, so the text does not depend on which writer came first.
    EXPECT_EQ(on_disk(), nlohmann::json(all).dump()) << "cached " << cached;
  }
}

TEST_F(RecordStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  for (bool cached : {true, false}) {
    fs::remove_all(file);
    fs::create_directory(file);  // read() answers EISDIR, for root too
    store::RecordStore<Counts> counts(format(cached));
    EXPECT_EQ(counts.load(), Counts{}) << "the defaults while it cannot be read";
    auto shown = counts.read();
    ASSERT_FALSE(shown) << "a command showing the record shows why instead";
    EXPECT_EQ(shown.error().message, "could not read counts.json: Is a directory (os error 21)");
    auto saved = counts.update([](Counts& c) { c["a"] = 1; });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Failed to save the counts: could not read counts.json: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file)) << "left as it was";

    // Readable again: the change lands on what the file holds, not on the defaults.
    fs::remove(file);
    ASSERT_TRUE(store::write_file_atomic(file, R"({"kept":7})"));
    // The same store failed to read a moment ago, so a cached one that had kept the empty record
    // from then would lose "kept".
    saved = counts.update([](Counts& c) { c["a"] = 1; });
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, (Counts{{"a", 1}, {"kept", 7}})) << "cached " << cached;
    EXPECT_EQ(counts.load(), *saved);
  }
}

TEST_F(RecordStoreTest, MissingAndMalformedFilesGiveTheDefaults) {
  store::RecordStore<Counts> counts(format(false));
  EXPECT_EQ(counts.load(), Counts{});
  // The callback may return a bool instead of nothing; false means no change, and update() still
  // succeeds.
  EXPECT_TRUE(counts.update([](Counts&) { return false; }));
  EXPECT_FALSE(fs::exists(file)) << "a change that writes nothing creates no file";

  ASSERT_TRUE(store::write_file_atomic(file, "[1,"));
  EXPECT_EQ(counts.load(), Counts{});
  ASSERT_TRUE(counts.update([](Counts& c) { c["a"] = 1; }));
  EXPECT_EQ(on_disk(), R"({"a":1})");
  // += alters a path in place and adds no separator, so a temporary copy becomes
  // counts.json.invalid.
  EXPECT_EQ(store::read_file(fs::path(file) += ".invalid").value(), "[1,") << "the malformed file is kept beside it";
  EXPECT_EQ(counts.read().value(), (Counts{{"a", 1}}));

  // With a folder where the copy would go, nothing is removed and nothing saved.
  ASSERT_TRUE(store::write_file_atomic(file, "{"));
  fs::remove(fs::path(file) += ".invalid");
  // With x inside, the folder is not empty, so even a plain remove() could not clear it.
  fs::create_directories(fs::path(file) += ".invalid/x");
  auto saved = counts.update([](Counts& c) { c["b"] = 2; });
  ASSERT_FALSE(saved);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test and leaves the system's reason open.
  EXPECT_EQ(saved.error().message.rfind("Failed to save the counts: could not keep counts.json aside", 0), 0u)
      << saved.error().message;
  EXPECT_EQ(on_disk(), "{");
}

}  // namespace
