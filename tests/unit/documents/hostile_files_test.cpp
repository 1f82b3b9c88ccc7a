// Archives and files that converters never write, through the text
// extractor and the sheet reader: each gets its fixed sentence or its
// lenient result, within the memory the limits allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "documents/extract_text.hpp"
#include "documents/office_package.hpp"
#include "documents/workbook.hpp"
#include "zip_builder.hpp"

namespace trovik::documents {
namespace {

namespace fs = std::filesystem;
using trovik::testing::deflated;
using trovik::testing::zeros;
using trovik::testing::zip_of;
using trovik::testing::zip_of_members;

constexpr const char* kMissingDocument = "This doesn't look like a Word document (word/document.xml is missing).";

std::string word(const std::string& body) {
  return "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>";
}
std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  std::string extract(const std::string& name, const std::string& bytes) {
    auto r = extract_text(file(name, bytes));
    return r ? *r : "error: " + r.error();
  }
  fs::path dir_;
};

TEST_F(HostileFiles, WordDocumentsThatNoConverterWrites) {
  struct Case {
    const char* what;
    std::string name, bytes, expected;
  } cases[] = {
      {"text named .docx", "a.docx", "just text", std::string("error: ") + kNotOffice},
      {"no document part", "b.docx", zip_of({{"other.xml", "<a/>"}}), std::string("error: ") + kMissingDocument},
      {"a cut document part keeps what came before the cut", "c.docx",
       zip_of({{"word/document.xml", word(para("Hello") + para("World")).substr(0, 120)}}), "Hello"},
      {"an unknown entity is left out", "d.docx", zip_of({{"word/document.xml", word(para("a&nbsp;b&amp;c"))}}),
       "ab&c"},
  };
  for (const auto& c : cases) {
    std::string got = extract(c.name, c.bytes);
    if (c.expected.starts_with("error: ")) EXPECT_EQ(got, c.expected) << c.what;
    else EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
  }
}

TEST_F(HostileFiles, EntriesPastTheirLimitCountAsMissing) {
  // 40 MiB + 1 of content, and a part that says 100 bytes but expands to 50 MiB.
  auto over = zeros("word/document.xml", kEntryLimit + 1);
  auto lying = zeros("word/document.xml", 50ul << 20);
  lying.size = 100;
  for (const auto& member : {over, lying})
    EXPECT_EQ(extract("big.docx", zip_of_members({member})), std::string("error: ") + kMissingDocument);
  auto exact = zip_of_members({zeros("x.bin", 1000)});
  auto package = open_office_zip(file("exact.docx", exact));
  ASSERT_TRUE(package);
  EXPECT_EQ(read_entry_bytes(*package, "x.bin", 1000)->size(), 1000u);
  EXPECT_EQ(read_entry_bytes(*package, "x.bin", 999), std::nullopt);
}

TEST_F(HostileFiles, TenThousandNestedTablesRenderWithoutRecursion) {
  std::string body;
  for (int i = 0; i < 10000; ++i) body += "<w:tbl><w:tr><w:tc>";
  body += para("core");
  for (int i = 0; i < 10000; ++i) body += "</w:tc></w:tr></w:tbl>";
  std::string got = extract("nested.docx", zip_of({{"word/document.xml", word(body)}}));
  EXPECT_NE(got.find("core"), std::string::npos) << got.substr(0, 200);
}

TEST_F(HostileFiles, PlainTextIsCutAtTwoHundredThousandBytes) {
  std::string got = extract("long.txt", std::string(300000, 'a'));
  EXPECT_EQ(got, std::string(200000, 'a') + "\n\u2026 (truncated)");
  EXPECT_EQ(extract("exact.txt", std::string(200000, 'b')), std::string(200000, 'b'));
  std::string split = std::string(199999, 'c') + "\xC3\xA9";
  EXPECT_EQ(extract("split.txt", split), std::string(199999, 'c') + "\n\u2026 (truncated)");
  EXPECT_EQ(extract("nul.txt", std::string(8191, 'a') + '\0'), std::string("error: ") + kBinaryFile);
  EXPECT_EQ(extract("late-nul.txt", std::string(8192, 'a') + '\0').substr(0, 3), "aaa");
}

TEST_F(HostileFiles, SpreadsheetsByExtension) {
  EXPECT_EQ(extract("data.ods", "not a workbook").substr(0, 40), "error: Could not open this spreadsheet: ");
  auto wrong = read_sheet_task(file("notes.sheet", "plain"), std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Could not open this spreadsheet: Cannot detect file format");
}

}  // namespace
}  // namespace trovik::documents
