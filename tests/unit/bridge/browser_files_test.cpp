// File blocks inside texts from the browser: finding them, the notes that
// replace them, and what is saved.
#include <gtest/gtest.h>

#include "nolari_files/browser_files.hpp"
#include "temp_env.hpp"

namespace trovik::nolari_files {
namespace {

// The newline after the closing fence is part of the block, which the range and raw-text checks
// below rely on.
std::string block(const std::string& json, const std::string& fence = "```") {
  return fence + "nolari-file\n" + json + "\n" + fence + "\n";
}

TEST(FindBrowserFiles, FollowsTheFenceRules) {
  // A closed fence counts as a block even when its JSON is bad, so that a note can still replace
  // it; readable tells whether the first block gave a file. It is not checked where no block is
  // expected, as with the fence that is never closed.
  struct Case {
    std::string text;
    std::size_t blocks;
    bool readable;
  } cases[] = {
      {"no files here\n```js\nx\n```\n", 0, false},
      {"````nolari-file\n{\"name\":\"a\",\n```\n\"bytes\":1}\n````\n", 1, false},  // ``` is body text
      {"  ``` nolari-file \n{\"name\":\"a\"}\n```", 1, true},
      {"```nolari-file\n{\"name\":\"a\"}\n", 0, false},
      {block(R"({"name":"","path":"  "})"), 1, false},
      {block(R"({"name":"a","bytes":-1})"), 1, false},
      {block(R"({"name":"a","name":"b"})"), 1, false},
      {block(R"({"name":"a","meta":{"k":1,"k":2}})"), 1, false},  // a repeat at any depth
      {block(" \t{\"name\":\"a\"}\xC2\xA0 "), 1, true},             // one body line, trimmed where it lies
      {block(R"({"name":"a"} x)"), 1, false},
      {block(R"({"name":"a","meta":[1,tru]})"), 1, false},  // malformed where nothing is read
      {block(R"({"name":1})"), 1, false},
      {block(R"({"name":"a","bytes":1.5})"), 1, false},
      {block(R"({"name":"a","b64":5})"), 1, false},
      {block(R"({"name":"a","b64":"YQ\q"})"), 1, false},  // a bad escape in the Base64
  };
  for (const auto& c : cases) {
    auto found = read_browser_text(c.text).blocks;
    ASSERT_EQ(found.size(), c.blocks) << c.text;
    if (c.blocks) {
      EXPECT_EQ(found[0].file.has_value(), c.readable) << c.text;
    }
  }
  std::string text = "before\n" + block(R"({"name":"a.txt","bytes":1536})") + "after";
  auto found = read_browser_text(text);
  ASSERT_EQ(found.blocks.size(), 1u);
  // The range runs from the opening fence through the newline behind the closing one, so cutting
  // it out leaves no stray line.
  EXPECT_EQ(text.substr(found.blocks[0].begin, found.blocks[0].end - found.blocks[0].begin),
            block(R"({"name":"a.txt","bytes":1536})"));
  // 1536 / 1024 gives 1.5 KB. The note ends with a newline of its own, which keeps "after" on a
  // separate line.
  EXPECT_EQ(summarize_browser_files(found), "before\n[file: a.txt, 1.5 KB]\nafter");
  EXPECT_EQ(summarize_browser_files(read_browser_text("plain")), "plain");
}

class SaveBlocks : public testing::TempEnv {};

TEST_F(SaveBlocks, SavesEachFileUnderAFreeNameAndNotesEveryBlock) {
  // In the raw strings \n is a JSON escape, so the first Base64 value contains a line break that
  // decoding must skip to get "hello". The m.txt block has a real line break between its keys
  // instead. The value "a-b_" uses the URL-safe alphabet, which is refused.
  std::string text = "Here:\n" + block(R"({"name":"r.txt","bytes":5,"b64":"aGVs\nbG8="})") +
                     block(R"({"name":"r.txt","bytes":2,"b64":"aGk="})") +
                     block("{\"name\":\"m.txt\",\n  \"b64\":\"aGk=\"}") +  // a body over two lines
                     block(R"({"name":"big.zip","bytes":5242880,"b64":null})") +
                     block(R"({"name":"bad.txt","bytes":3,"b64":"a-b_"})") + block("not json") + "end";
  auto folder = tmp() / "out";
  auto saved = save_file_blocks(read_browser_text(text), folder);
  EXPECT_EQ(read(folder / "r.txt"), "hello");
  // The second r.txt must not overwrite the first, so the number goes before the extension.
  EXPECT_EQ(read(folder / "r-1.txt"), "hi");
  EXPECT_EQ(read(folder / "m.txt"), "hi");
  EXPECT_FALSE(std::filesystem::exists(folder / "big.zip"));
  std::vector<std::string> lines;
  // The last line has no newline: nl becomes the text's size, and at = nl + 1 then ends the loop.
  for (std::size_t at = 0, nl; at < saved.text.size(); at = nl + 1) {
    nl = saved.text.find('\n', at);
    if (nl == std::string::npos) nl = saved.text.size();
    lines.push_back(saved.text.substr(at, nl - at));
  }
  // Six blocks become one line each, between "Here:" and "end".
  ASSERT_EQ(lines.size(), 8u) << saved.text;
  EXPECT_EQ(lines[0], "Here:");
  EXPECT_EQ(lines[1], "[file: r.txt, 5 B - saved to " + (folder / "r.txt").string() + "]");
  EXPECT_EQ(lines[2], "[file: r.txt, 2 B - saved to " + (folder / "r-1.txt").string() + "]");
  // The size in a note comes from the block's bytes field, not from the decoded data. This block
  // has none, so the note says 0 B although two bytes were saved.
  EXPECT_EQ(lines[3], "[file: m.txt, 0 B - saved to " + (folder / "m.txt").string() + "]");
  // 5242880 is 5 * 1024 * 1024. A null b64 means the content was not sent, so no file is created.
  EXPECT_EQ(lines[4], "[file: big.zip, 5.0 MB - too large to transfer; it stays in the browser's workspace]");
  EXPECT_TRUE(lines[5].starts_with("[file: bad.txt, 3 B - could not be saved: invalid base64: ")) << lines[5];
  EXPECT_EQ(lines[6], "[file: unreadable attachment from the browser - ignored]");
  EXPECT_EQ(lines[7], "end");
  // Both r.txt blocks, m.txt, big.zip and bad.txt count, since readable refers to the JSON and not
  // to whether the save worked; only "not json" is left out.
  EXPECT_EQ(saved.raw_blocks.size(), 5u) << "every readable block is kept raw";
  EXPECT_EQ(saved.raw_blocks[0], block(R"({"name":"r.txt","bytes":5,"b64":"aGVs\nbG8="})"));
}

}  // namespace
}  // namespace trovik::nolari_files
