// The Markdown to WordprocessingML conversion, rule by rule, and the write
// that never truncates the old file first.
#include "agent/exec/docx_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "temp_env.hpp"

namespace trovik::agent {
namespace {

// Run properties for bold. The bold inline case and the table's header cells both expect them.
const std::string kB = "<w:rPr><w:b/></w:rPr>";
// Builds the run expected for one stretch of text. The text goes in as given, so a caller must
// pass it already escaped, as in "a ` b &lt; c". An empty props leaves out the w:rPr element
// altogether.
std::string run(const std::string& text, const std::string& props = "") {
  return "<w:r>" + props + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
std::string para(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// Each row is converted on its own and compared with the whole body, so one stray paragraph or
// space fails it.
TEST(DocxBody, LineRules) {
  const std::string code = "<w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:shd w:val=\"clear\" "
                           "w:color=\"auto\" w:fill=\"F2F2F2\"/></w:rPr>";
  struct Case {
    const char* markdown;
    std::string body;
  };
  // A marker needs its exact shape. "#tag" has no space and stays text, four hashes still give
  // Heading3, and three dashes draw a line where four are plain text. The left indent grows by 180
  // for each leading space: none gives 420, two give 420 + 360 = 780, four give 1140. A number of
  // four digits is no list marker, yet a lone dot is. Inside a fence the leading spaces and the
  // blank line survive, while blank lines outside produce nothing.
  for (const auto& c : std::initializer_list<Case>{
           {"# Title", para("<w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>" + run("Title"))},
           {"#### Deep", para("<w:pPr><w:pStyle w:val=\"Heading3\"/></w:pPr>" + run("Deep"))},
           {"#tag", para(run("#tag"))},
           {"----", para(run("----"))},
           {"- - -", para("<w:pPr><w:ind w:left=\"420\" w:hanging=\"300\"/></w:pPr>" + run("\u2022\t") + run("- -"))},
           {"  - item", para("<w:pPr><w:ind w:left=\"780\" w:hanging=\"300\"/></w:pPr>" + run("\u2022\t") + run("item"))},
           {"    1. step", para("<w:pPr><w:ind w:left=\"1140\" w:hanging=\"300\"/></w:pPr>" + run("1.\t") + run("step"))},
           {"1234. x", para(run("1234. x"))},
           {". x", para("<w:pPr><w:ind w:left=\"420\" w:hanging=\"300\"/></w:pPr>" + run(".\t") + run("x"))},
           {"> said", para("<w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr>" + run("said"))},
           {"---", "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:color=\"BFBFBF\"/></w:pBdr></w:pPr></w:p>"},
           {"**bold** and *it* and `x`",
            para(run("bold", kB) + run(" and ") + run("it", "<w:rPr><w:i/></w:rPr>") + run(" and ") + run("x", code))},
           {"snake_case _word_", para(run("snake_case ") + run("word_", "<w:rPr><w:i/></w:rPr>"))},
           {"a ` b < c & \"d\"", para(run("a ` b &lt; c &amp; &quot;d&quot;"))},
           {"```js\n  x < 1\n\n```\nafter",
            "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>" + run("  x &lt; 1") + "</w:p>" +
                "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>" + run("") + "</w:p>" + para(run("after"))},
           {"\n\n", ""},
       })
    EXPECT_EQ(docx_body(c.markdown), c.body) << c.markdown;
}

// Characters XML 1.0 does not allow would leave a file Word cannot open.
TEST(DocxBody, TextKeepsOnlyCharactersXmlAllows) {
  struct Case {
    std::string text, escaped;
  };
  // The NUL row passes its length, since a plain literal would end at the NUL. Only the forbidden
  // character itself goes: dropping ESC leaves "[0m" behind. U+FFFE and U+FFFF are dropped, but
  // their neighbours U+FFFC and U+FFFD stay, as do DEL and the C1 range.
  for (const auto& c : std::initializer_list<Case>{
           {std::string("a\0b", 3), "ab"},
           {"bell\x07 esc\x1b[0m vt\x0b ff\x0c", "bell esc[0m vt ff"},
           {"tab\tcr\rlf\n", "tab\tcr\rlf\n"},
           {"del\x7f c1\u0085 nbsp\u00a0", "del\x7f c1\u0085 nbsp\u00a0"},
           {"nonchars \xEF\xBF\xBE\xEF\xBF\xBF kept \uFFFD\uFFFC", "nonchars  kept \uFFFD\uFFFC"},
           {"<\x01&\x02>", "&lt;&amp;&gt;"},
       })
    EXPECT_EQ(docx_escape(c.text), c.escaped) << c.text;
  // The same filtering has to reach both paths through the converter, plain paragraphs here and
  // fenced code below.
  EXPECT_EQ(docx_body("ctrl\x01 line"), para(run("ctrl line")));
  EXPECT_EQ(docx_body("```\nx\x02y\n```"), "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>" + run("xy") + "</w:p>");
}

TEST(DocxBody, Tables) {
  // The dash row only marks the row above as header and leaves no row of its own. The last row has
  // three cells under two headings, and the third is kept.
  auto body = docx_body("| A | B |\n|---|:-:|\n| 1 | 2 | 3 |\ntext");
  const std::string header = "<w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"EAF0FB\"/></w:tcPr>";
  auto start = body.find("</w:tblPr>");
  // Without this stop, npos + 10 would wrap round to 9 and the comparison below would start at a
  // meaningless place.
  ASSERT_NE(start, std::string::npos);
  // The closing tag is 10 characters long, so the comparison begins at the first row and does not
  // depend on the table properties. An empty paragraph follows the table before the next text.
  EXPECT_EQ(body.substr(start + 10),
            "<w:tr><w:tc>" + header + "<w:p>" + run("A", kB) + "</w:p></w:tc><w:tc>" + header + "<w:p>" + run("B", kB) +
                "</w:p></w:tc></w:tr><w:tr><w:tc><w:p>" + run("1") + "</w:p></w:tc><w:tc><w:p>" + run("2") +
                "</w:p></w:tc><w:tc><w:p>" + run("3") + "</w:p></w:tc></w:tr></w:tbl><w:p/>" + para(run("text")));
  EXPECT_EQ(docx_body("|---|---|"), "");
}

class CreateDocument : public testing::TempEnv {};

TEST_F(CreateDocument, ExtensionsMessagesAndTheWrittenFile) {
  // An extension other than .docx is replaced, while .DOCX in capitals counts as right and is kept
  // as typed.
  auto out = exec_create_document({{"path", (home() / "notes.txt").string()}, {"markdown", "# Hi"}});
  EXPECT_EQ(out.value["path"], (home() / "notes.docx").string());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.text.rfind("Created " + (home() / "notes.docx").string() + " (", 0), 0u);
  EXPECT_EQ(exec_create_document({{"path", (home() / "X.DOCX").string()}, {"markdown", "x"}}).value["path"],
            (home() / "X.DOCX").string());
  EXPECT_EQ(exec_create_document({{"path", " "}, {"markdown", "x"}}).value["error"],
            "create_document needs a path and the markdown content");
  EXPECT_EQ(exec_create_document({{"path", "a"}, {"markdown", " \n"}}).value["error"],
            "create_document needs a path and the markdown content");
  EXPECT_EQ(exec_create_document({{"path", 5}}).value["error"], "create_document needs a path and the markdown content");
}

TEST_F(CreateDocument, OverwriteKeepsTheModeAndWritesThroughALink) {
  auto real = home() / "real.docx", link = home() / "link.docx";
  write(real, "old");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);
  auto out = exec_create_document({{"path", link.string()}, {"markdown", "body"}});
  EXPECT_EQ(out.value["result"].get<std::string>().rfind("Overwrote Word document ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // A .docx file is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(read(real).substr(0, 2), "PK");
  struct stat st {};
  ::stat(real.c_str(), &st);
  // The mask removes the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(out.value["bytes"], std::filesystem::file_size(real));
}

TEST_F(CreateDocument, AFailedWriteLeavesTheOldFile) {
  auto doc = home() / "doc.docx";
  write(doc, "old contents");
  // A file size limit plays the full disk: the package cannot be written whole.
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // code can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit drops, so the process may raise it again afterwards without privileges. It
  // holds for the whole process, hence the restore straight after the call.
  small.rlim_cur = 512;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto out = exec_create_document({{"path", doc.string()}, {"markdown", "new"}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(out.value["error"].get<std::string>().rfind("could not write " + doc.string() + ": ", 0), 0u);
  EXPECT_EQ(read(doc), "old contents");
  // The old document is the only entry left, so the failed attempt has not left a temporary file
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), {}), 1);
}

}  // namespace
}  // namespace trovik::agent
