// Archives and files that converters never write, through the text
// extractor and the sheet reader: each gets its fixed sentence or its
// lenient result, within the memory the limits allow.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <fstream>

#include "documents/extract_text.hpp"
#include "documents/office_package.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "util/os_error.hpp"
#include "zip_builder.hpp"

namespace trovik::documents {
namespace {

namespace fs = std::filesystem;
using trovik::testing::deflated;
using trovik::testing::zeros;
using trovik::testing::zip_of;
using trovik::testing::zip_of_members;

// Office files are composed as XML strings, zipped in memory, written to a temporary folder and
// passed by path to the text extractor, the slide reader, the sheet reader or the zip reader. The
// builders do no escaping, which lets a case place broken or odd markup exactly where it wants it.
// Most tests walk a table and compare either a fixed error sentence or the text and counts that
// survive the limits.
constexpr const char* kMissingDocument = "This doesn't look like a Word document (word/document.xml is missing).";

// The body goes in verbatim, so a reference such as &nbsp; reaches the reader undecoded.
std::string word(const std::string& body) {
  return "<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>";
}
std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// An xlsx of the given sheets: name, whether it is a worksheet (else a chart
// sheet), and the part's sheetData.
struct SheetSource {
  std::string name;
  bool worksheet;
  // Ignored for a chart sheet. For a worksheet it lands inside sheetData as it stands, including a
  // dimension element if the case supplies one.
  std::string cells;
};
std::string xlsx(const std::vector<SheetSource>& sheets) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The namespace is the relationship prefix without its final slash, while the types below need
  // the slash before their last word.
  std::string book = "<workbook xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\"><sheets>";
  std::string rels = "<Relationships>";
  std::vector<std::pair<std::string, std::string>> parts;
  // The number i + 1 ties the parts together: the second sheet is rId2 in the workbook, the
  // relationships map rId2 to worksheets/sheet2.xml, and the part is stored as
  // xl/worksheets/sheet2.xml. If one of them differs, the sheet can't be found.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    auto id = "rId" + std::to_string(i + 1);
    auto folder = sheets[i].worksheet ? std::string("worksheets") : std::string("chartsheets");
    auto target = folder + "/sheet" + std::to_string(i + 1) + ".xml";
    book += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + (sheets[i].worksheet ? "worksheet" : "chartsheet") +
            "\" Target=\"" + target + "\"/>";
    parts.emplace_back("xl/" + target, sheets[i].worksheet
                                           ? "<worksheet><sheetData>" + sheets[i].cells + "</sheetData></worksheet>"
                                           : "<chartsheet><drawing r:id=\"rId1\"/></chartsheet>");
  }
  parts.emplace_back("xl/workbook.xml", book + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return zip_of(parts);
}

// `rows` rows of `cols` numbers, each cell holding its column number.
std::string number_grid(int rows, int cols) {
  std::string xml;
  for (int r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    // The cells carry no reference, so a reader has to take their column from their order in the
    // row.
    for (int c = 1; c <= cols; ++c) xml += "<c><v>" + std::to_string(c) + "</v></c>";
    xml += "</row>";
  }
  return xml;
}

// Gives each test a folder named after the process id, so test processes running at once don't
// overwrite each other's files.
class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned. Binary mode keeps zip data and NUL bytes as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  // Folds text and failure into one string, so that a single table column can expect either.
  std::string extract(const std::string& name, const std::string& bytes) {
    auto r = extract_text(file(name, bytes));
    return r ? *r : "error: " + r.error().message;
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
    // Errors must match in full, but text only by its start, so what follows "Hello" in the cut
    // document is not checked.
    if (c.expected.starts_with("error: ")) EXPECT_EQ(got, c.expected) << c.what;
    else EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
  }
}

// A file the system will not open for us is reported with the system's
// reason, never as a damaged document.
TEST_F(HostileFiles, FilesThatCannotBeOpenedGiveTheSystemsReason) {
  std::string socket_path = (dir_ / "socket.docx").string();
  // Binding a Unix socket creates a file at that path which open refuses with ENXIO, even for
  // root. That gives a case which applies to every user.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string locked = file("locked.docx", zip_of({{"word/document.xml", word(para("secret"))}}));
  ::chmod(locked.c_str(), 0);
  struct Case {
    std::string path, reason;
    bool applies;
  } cases[] = {
      {socket_path, util::os_error_text(ENXIO), true},
      // The superuser reads any file.
      {locked, util::os_error_text(EACCES), ::geteuid() != 0},
  };
  for (const auto& c : cases) {
    // Root passes the permission check on a file of mode 0, so the locked case would open there
    // and has to be left out.
    if (!c.applies) continue;
    auto got = extract_text(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message, "Could not open " + c.path + ": " + c.reason);
  }
  ::close(sock);
}

TEST_F(HostileFiles, EntriesPastTheirLimitCountAsMissing) {
  // 40 MiB + 1 of content, and a part that says 100 bytes but expands to 50 MiB.
  auto over = zeros("word/document.xml", kEntryLimit + 1);
  // The claimed size is changed after the content is made, so the entry declares 100 bytes while
  // 50 MiB come out. A reader that trusted the declared size would let it through; the limit has
  // to hold for the bytes really expanded.
  auto lying = zeros("word/document.xml", 50ul << 20);
  lying.size = 100;
  for (const auto& member : {over, lying})
    EXPECT_EQ(extract("big.docx", zip_of_members({member})), std::string("error: ") + kMissingDocument);
  // The limit is inclusive: 1000 bytes are returned under a limit of 1000, and under 999 the
  // result is empty rather than a shortened entry.
  auto exact = zip_of_members({zeros("x.bin", 1000)});
  auto package = open_office_zip(file("exact.docx", exact));
  ASSERT_TRUE(package);
  EXPECT_EQ(read_entry_bytes(*package, "x.bin", 1000)->size(), 1000u);
  EXPECT_EQ(read_entry_bytes(*package, "x.bin", 999), std::nullopt);
}

TEST_F(HostileFiles, TenThousandNestedTablesRenderWithoutRecursion) {
  std::string body;
  // Three elements a level make 30,000 open at once around the text, enough to exhaust the stack
  // of a reader that calls itself for each level.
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
  // These are 200,001 bytes, and a cut at 200,000 would split the two-byte character. The cut
  // therefore moves back to 199,999, leaving valid UTF-8.
  std::string split = std::string(199999, 'c') + "\xC3\xA9";
  EXPECT_EQ(extract("split.txt", split), std::string(199999, 'c') + "\n\u2026 (truncated)");
  // A NUL marks a file as binary only within the first 8,192 bytes: at index 8191 it is the last
  // byte looked at, at index 8192 it comes too late.
  EXPECT_EQ(extract("nul.txt", std::string(8191, 'a') + '\0'), std::string("error: ") + kBinaryFile);
  EXPECT_EQ(extract("late-nul.txt", std::string(8192, 'a') + '\0').substr(0, 3), "aaa");
}

TEST_F(HostileFiles, SixHundredSlidesShowTheFirstFiveHundred) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 1; i <= 600; ++i)
    parts.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml",
                       "<p:sld><p:sp><a:p><a:t>s" + std::to_string(i) + "</a:t></a:p></p:sp></p:sld>");
  auto slides = read_pptx_task(file("many.pptx", zip_of(parts)));
  ASSERT_TRUE(slides) << slides.error().message;
  ASSERT_EQ(slides->size(), 500u);
  // Slides must be ordered by number. Sorted as text, slide500.xml would come 447th, after
  // slide50.xml, and another slide would end the list.
  EXPECT_EQ(slides->back().number, 500u);
  EXPECT_EQ(slides->back().lines.at(0).text, "s500");
}

// Rows and columns have limits of their own, and wide sheets lose rows sooner: 2,001 rows are well
// under 5,000, yet at 200 columns only 2,000 are shown, which is 400,000 cells. The totals still
// report the full size. In the last case Z900 has a style but no value, so neither it nor the
// declared A1:Z900 counts, and the sheet is 1 by 1.
TEST_F(HostileFiles, SheetCapsAndSheetsWithoutCells) {
  struct Case {
    const char* what;
    std::vector<SheetSource> sheets;
    std::size_t rows, first_row_texts, total_rows, total_cols;
    bool truncated;
  } cases[] = {
      {"300 columns show 200", {{"Wide", true, number_grid(10, 300)}}, 10, 200, 10, 300, true},
      {"10,000 rows show 5,000", {{"Long", true, number_grid(10000, 3)}}, 5000, 3, 10000, 3, true},
      {"200 columns show 2,000 rows", {{"Both", true, number_grid(2001, 200)}}, 2000, 200, 2001, 200, true},
      {"a style alone does not widen the range",
       {{"Data", true, "<dimension ref=\"A1:Z900\"/><row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"
                       "<row r=\"900\"><c r=\"Z900\" s=\"1\"/></row>"}},
       1, 1, 1, 1, false},
  };
  for (const auto& c : cases) {
    // Passing nullopt names no sheet, which selects the first one in the workbook.
    auto got = read_sheet_task(file("caps.xlsx", xlsx(c.sheets)), std::nullopt);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->rows.size(), c.rows) << c.what;
    EXPECT_EQ(got->rows.at(0).size(), c.first_row_texts) << c.what;
    EXPECT_EQ(got->total_rows, c.total_rows) << c.what;
    EXPECT_EQ(got->total_cols, c.total_cols) << c.what;
    EXPECT_EQ(got->truncated, c.truncated) << c.what;
  }

  // A chart sheet stays in the list and is still the default when it comes first, giving an empty
  // grid rather than an error or a jump to "Data".
  auto book = file("chart.xlsx", xlsx({{"Chart1", false, ""}, {"Data", true, number_grid(1, 2)}}));
  auto chart = read_sheet_task(book, std::nullopt);
  ASSERT_TRUE(chart) << chart.error().message;
  EXPECT_EQ(chart->sheets, (std::vector<std::string>{"Chart1", "Data"}));
  EXPECT_EQ(chart->sheet, "Chart1");
  EXPECT_TRUE(chart->rows.empty());
  EXPECT_EQ(chart->total_rows + chart->total_cols, 0u);
  EXPECT_EQ(extract("chart.xlsx", xlsx({{"Chart1", false, ""}, {"Data", true, number_grid(1, 2)}})),
            "## Sheet: Chart1 (0 rows x 0 columns)\n\n## Sheet: Data (1 rows x 2 columns)\n1\t2\n\n");
  // An upper-case extension is tried as each format in turn.
  auto upper = read_sheet_task(file("report.XLSX", xlsx({{"Data", true, number_grid(1, 2)}})), std::nullopt);
  ASSERT_TRUE(upper) << upper.error().message;
  EXPECT_EQ(upper->rows, (std::vector<std::vector<std::string>>{{"1", "2"}}));
}

TEST_F(HostileFiles, SpreadsheetsByExtension) {
  // The 40 characters are exactly the fixed sentence; the reason after it is left unchecked.
  EXPECT_EQ(extract("data.ods", "not a workbook").substr(0, 40), "error: Could not open this spreadsheet: ");
  // With an extension that names no format and content that fits none, the reader reports that
  // detection failed.
  auto wrong = read_sheet_task(file("notes.sheet", "plain"), std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Could not open this spreadsheet: Cannot detect file format");
}

}  // namespace
}  // namespace trovik::documents
