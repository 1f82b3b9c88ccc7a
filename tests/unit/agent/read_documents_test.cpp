// read_file hands Word, PowerPoint and spreadsheet files to the text
// extractor and wraps its failures; other files go the plain way.
#include "agent/exec/file_exec.hpp"
#include "documents/extract_text.hpp"
#include "temp_env.hpp"
#include "zip_builder.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;
using trovik::testing::zip_of;

class ReadDocuments : public trovik::testing::TempEnv {};

TEST_F(ReadDocuments, OfficeFilesAreReadThroughTheExtractor) {
  std::string docx = zip_of({{"word/document.xml",
                              "<w:document><w:body><w:p><w:r><w:t>Q1</w:t></w:r><w:r><w:tab/>"
                              "<w:t xml:space=\"preserve\">Fish &amp; Chips</w:t></w:r></w:p></w:body></w:document>"}});
  std::string pptx = zip_of({{"ppt/slides/slide2.xml", "<p:sld><p:sp><a:p><a:r><a:t>Two</a:t></a:r></a:p></p:sp></p:sld>"}});
  std::string xlsx = zip_of(
      {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"Costs\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Tea</t></is></c><c r=\"B1\"><v>2.5</v>"
        "</c></row></sheetData></worksheet>"}});
  struct Case {
    std::string name, bytes, text;
  } cases[] = {
      {"report.DOCX", docx, "Q1\tFish & Chips\n"},
      {"deck.pptx", pptx, "## Slide 1\n- Two\n\n"},
      {"costs.xlsx", xlsx, "## Sheet: Costs (1 rows x 2 columns)\nTea\t2.5\n\n"},
  };
  for (const auto& c : cases) {
    fs::path p = home() / c.name;
    write(p, c.bytes);
    EXPECT_EQ(trovik::documents::extract_text(p.string()), c.text) << c.name;
    auto out = exec_read_file({{"path", p.string()}});
    EXPECT_EQ(out.value["content"], c.text) << c.name << " " << out.value;
  }
}

TEST_F(ReadDocuments, ExtractorFailuresAreWrapped) {
  write(home() / "fake.docx", "plain text, not a package");
  write(home() / "nodoc.docx", zip_of({{"other.xml", "<x/>"}}));
  struct Case {
    std::string name, error;
  } cases[] = {
      {"fake.docx",
       "This isn't a readable Office document - it may be damaged, password-protected or in the older binary format."},
      {"nodoc.docx", "This doesn't look like a Word document (word/document.xml is missing)."},
  };
  for (const auto& c : cases) {
    std::string p = (home() / c.name).string();
    EXPECT_EQ(exec_read_file({{"path", p}}).value, json({{"error", "could not read " + p + ": " + c.error}})) << c.name;
  }
  std::string missing = (home() / "missing.pptx").string();
  EXPECT_EQ(exec_read_file({{"path", missing}}).value["error"],
            "could not read " + missing + ": Could not open " + missing + ": No such file or directory (os error 2)");
}
