#include "agent/jobs/job_output.hpp"

#include <gtest/gtest.h>

#include "temp_env.hpp"

using namespace trovik::agent;

TEST(JobOutput, StripAnsiTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b[1;32;?25hx", "x"},
      {"\x1b[2 qx", "x"},
      {"\x1b]0;title\x07x", "x"},
      {"\x1b]8;;http://a\x1b\\link", "link"},
      {"10%\r50%\r100%\n", "10%\n50%\n100%\n"},
      {"a\r\nb\r\r\n", "a\nb\n\n"},
      // Not a complete sequence: kept as it came.
      {"\x1b[12", "\x1b[12"},
      {"\x1b]unterminated", "\x1b]unterminated"},
      {"\x1b", "\x1b"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.in), c.out) << c.in;
  // A long operating-system command is handled without deep recursion.
  EXPECT_EQ(strip_ansi("\x1b]" + std::string(2 << 20, 'x') + "\x07" + "end"), "end");
}

TEST(JobOutput, FrontDroppingKeepsOffsetsAbsolute) {
  JobOutput out;
  out.append(std::string(kJobOutputCap - 10, 'a'));
  out.append("0123456789ABCDEFGHIJ");
  EXPECT_EQ(out.bytes.size(), kJobOutputCap);
  EXPECT_EQ(out.dropped, 10u);
  struct Case {
    std::uint64_t cursor;
    std::string tail;
  } cases[] = {
      {kJobOutputCap + 5, "FGHIJ"},
      {kJobOutputCap + 10, ""},
      {kJobOutputCap + 99, ""},
  };
  for (const auto& c : cases) {
    auto [text, end] = bytes_to_text(out, c.cursor);
    EXPECT_EQ(text, c.tail) << c.cursor;
    EXPECT_EQ(end, kJobOutputCap + 10);
  }
  // A cursor in the dropped part starts at the oldest retained byte.
  EXPECT_EQ(bytes_to_text(out, 3).first.size(), kJobOutputCap);
  EXPECT_EQ(bytes_to_text(out, 3).first, bytes_to_text(out, 0).first);
}

TEST(JobOutput, InvalidBytesAreReplaced) {
  JobOutput out;
  out.append("ok\xff\xc3");
  EXPECT_EQ(bytes_to_text(out, 0).first, "ok\uFFFD\uFFFD");
}

class JobView : public trovik::testing::TempEnv {};

TEST_F(JobView, ShowsTheLastCharactersAndSpillsTheRest) {
  JobRead r;
  r.text = std::string(2000, 'b') + std::string(7999, 'c') + "\u00e9";
  r.end = 42;
  r.running = true;
  r.matched = true;
  auto v = job_view_json("j12345", r);
  EXPECT_EQ(v["output"], std::string(7999, 'c') + "\u00e9");
  EXPECT_EQ(v["matched"], true);
  EXPECT_EQ(v["exit_code"], nullptr);
  std::string note = v["note"];
  ASSERT_TRUE(note.starts_with("2000 earlier chars of new output were not shown; all of it is in ")) << note;
  std::string path = note.substr(note.find(" is in ") + 7);
  path.pop_back();
  EXPECT_EQ(read(path), r.text);

  JobRead blank;
  blank.text = " \n";
  blank.exit_code = 0;
  auto quiet = job_view_json("j1", blank);
  EXPECT_EQ(quiet, (nlohmann::json{{"job_id", "j1"}, {"running", false}, {"exit_code", 0}, {"output", "(no new output)"}}));
}
