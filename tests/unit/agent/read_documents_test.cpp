#include <zlib.h>

#include "agent/exec/file_exec.hpp"
#include "documents/extract_text.hpp"
#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;

namespace {

void put16(std::string& o, unsigned v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& o, unsigned long v) {
  put16(o, v & 0xFFFF);
  put16(o, (v >> 16) & 0xFFFF);
}

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One stored member: its bytes as packed, the method and what the headers state.
struct Member {
  std::string name, packed;
  unsigned method;
  unsigned long crc, size;
};

Member deflated(const std::string& name, const std::string& data) {
  return {name, raw_deflate(data), 8, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())),
          data.size()};
}

// `size` zero bytes deflated in pieces, so the test never holds them all.
Member zeros(const std::string& name, unsigned long size) {
  const std::string chunk(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Member m{name, "", 8, crc32(0, nullptr, 0), size};
  char buf[65536];
  for (unsigned long left = size;;) {
    uInt n = static_cast<uInt>(std::min<unsigned long>(left, chunk.size()));
    left -= n;
    m.crc = crc32(m.crc, reinterpret_cast<const Bytef*>(chunk.data()), n);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = n;
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH, rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      m.packed.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return m;
}

std::string zip_of_members(const std::vector<Member>& members) {
  std::string out, dir;
  for (const auto& m : members) {
    unsigned long offset = out.size();
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, m.method), put16(out, 0), put16(out, 0);
    put32(out, m.crc), put32(out, m.packed.size()), put32(out, m.size);
    put16(out, m.name.size()), put16(out, 0);
    out += m.name + m.packed;
    put32(dir, 0x02014b50);
    put16(dir, 20), put16(dir, 20), put16(dir, 0), put16(dir, m.method), put16(dir, 0), put16(dir, 0);
    put32(dir, m.crc), put32(dir, m.packed.size()), put32(dir, m.size);
    put16(dir, m.name.size()), put16(dir, 0), put16(dir, 0), put16(dir, 0), put16(dir, 0);
    put32(dir, 0), put32(dir, offset);
    dir += m.name;
  }
  unsigned long dir_offset = out.size();
  out += dir;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, members.size()), put16(out, members.size());
  put32(out, dir.size()), put32(out, dir_offset), put16(out, 0);
  return out;
}

// A ZIP archive as office programs write them: every member deflated.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<Member> packed;
  for (const auto& [name, data] : members) packed.push_back(deflated(name, data));
  return zip_of_members(packed);
}

}  // namespace

class ReadDocuments : public trovik::testing::TempEnv {};

TEST_F(ReadDocuments, OfficeFilesAreReadThroughTheirText) {
  std::string docx = zip_of({{"word/document.xml",
                              "<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>Q1</w:t></w:r><w:r><w:tab/>"
                              "<w:t xml:space=\"preserve\">Fish &amp; Chips &#x2014; </w:t></w:r></w:p><w:p/>"
                              "<w:p><w:r><w:t>end</w:t><w:br/><w:t>here</w:t></w:r></w:p></w:body></w:document>"}});
  std::string pptx = zip_of({{"ppt/slides/slide10.xml", "<p:sld><a:p><a:r><a:t>Ten</a:t></a:r></a:p></p:sld>"},
                             {"ppt/slides/slide2.xml", "<p:sld><a:p><a:r><a:t>Two</a:t></a:r></a:p></p:sld>"},
                             {"ppt/slides/_rels/slide2.xml.rels", "<Relationships/>"}});
  std::string xlsx = zip_of(
      {{"xl/workbook.xml",
        "<workbook><sheets><sheet name=\"Costs\" sheetId=\"1\" r:id=\"rId2\"/><sheet name=\"Empty\" sheetId=\"2\" "
        "r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId2\" "
        "Target=\"/xl/worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/sharedStrings.xml", "<sst><si><t>Item</t></si><si><r><t>Pri</t></r><r><t>ce</t></r></si></sst>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Tea</t></is></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
        "<c r=\"C2\"><v>2.5</v></c><c r=\"D2\"/></row></sheetData></worksheet>"},
       {"xl/worksheets/sheet2.xml", "<worksheet><sheetData/></worksheet>"}});
  std::string ods = zip_of(
      {{"content.xml",
        "<office:document-content><table:table table:name=\"Plan\"><table:table-row><table:table-cell><text:p>a</text:p>"
        "</table:table-cell><table:table-cell table:number-columns-repeated=\"2\"><text:p>b</text:p>"
        "</table:table-cell><table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
        "</table:table></office:document-content>"}});
  std::string odd_references = zip_of({{"word/document.xml",
                                        "<w:document><w:p><w:r><w:t>a&#0;b&#x00;c&#x110000;d&#xD800;e&#65;</w:t></w:r>"
                                        "</w:p></w:document>"}});
  std::string bad_bytes = zip_of({{"word/document.xml", "<w:document><w:p><w:r><w:t>x\xFFy</w:t></w:r></w:p></w:document>"}});
  struct Case {
    std::string name, bytes;
    std::string content;
  } cases[] = {
      {"bytes.docx", bad_bytes, "x\xEF\xBF\xBDy\n"},
      {"blank.docx", zip_of({{"word/document.xml", ""}}), ""},
      {"refs.docx", odd_references, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD" "eA\n"},
      {"report.DOCX", docx, "Q1\tFish & Chips \xE2\x80\x94 \n\nend\nhere\n"},
      {"deck.pptx", pptx, "--- Slide 2 ---\nTwo\n--- Slide 10 ---\nTen\n"},
      {"costs.xlsm", xlsx, "## Sheet: Costs\nItem\t\tPrice\nTea\tTRUE\t2.5\n## Sheet: Empty\n"},
      {"plan.ods", ods, "## Sheet: Plan\na\tb\tb\n"},
  };
  for (const auto& c : cases) {
    fs::path p = home() / c.name;
    write(p, c.bytes);
    auto out = exec_read_file({{"path", p.string()}});
    EXPECT_EQ(out.value["content"], c.content) << c.name << " " << out.value;
  }
}

TEST_F(ReadDocuments, BrokenAndLegacyFilesGiveTheReadError) {
  write(home() / "fake.docx", "plain text, not a package");
  write(home() / "old.xls", std::string("\xD0\xCF\x11\xE0", 4));
  write(home() / "nodoc.docx", zip_of({{"other.xml", "<x/>"}}));
  struct Case {
    std::string name, error;
  } cases[] = {
      {"fake.docx", "not a valid document (no ZIP directory)"},
      {"old.xls", "Excel 97-2003 workbooks (.xls) cannot be read - save it as .xlsx and read that"},
      {"nodoc.docx", "the document has no word/document.xml"},
      {"missing.pptx", "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string p = (home() / c.name).string();
    EXPECT_EQ(exec_read_file({{"path", p}}).value, json({{"error", "could not read " + p + ": " + c.error}})) << c.name;
  }
}

TEST_F(ReadDocuments, LongDocumentTextIsCutAndMarked) {
  std::string body;
  for (int i = 0; i < 30000; ++i) body += "<w:p><w:r><w:t>\xC3\xA9t\xC3\xA9 line</w:t></w:r></w:p>";
  write(home() / "long.docx", zip_of({{"word/document.xml", body}}));
  auto text = trovik::documents::extract_text((home() / "long.docx").string());
  const std::string& t = std::get<std::string>(text);
  const std::string mark = "\n\u2026[document text cut at 200 KB]";
  ASSERT_TRUE(t.ends_with(mark));
  EXPECT_LE(t.size() - mark.size(), trovik::documents::kExtractCap);
  EXPECT_GT(t.size() - mark.size(), trovik::documents::kExtractCap - 4);
}

TEST_F(ReadDocuments, MembersThatExpandTooFarOrAreDamagedGiveTheReadError) {
  const std::string doc = "word/document.xml";
  Member bomb = zeros(doc, (256ul << 20) + 1);  // a few hundred KB packed
  ASSERT_LT(bomb.packed.size(), 1ul << 20);
  Member lying = bomb;
  lying.size = 100;  // only reading can tell
  Member bad_data{doc, "\xff\xff\xff\xff", 8, 0, 40};
  Member odd_method = deflated(doc, "<w:document/>");
  odd_method.method = 50;  // no method has this number (99 would mean WinZip AES)
  Member bad_crc = deflated(doc, "<w:document/>");
  bad_crc.crc ^= 1;
  struct Case {
    std::string name;
    Member member;
    std::string error;
  } cases[] = {
      {"bomb.docx", bomb, "the document expands to more than 256 MB"},
      {"lying.docx", lying, "the document expands to more than 256 MB"},
      {"data.docx", bad_data, "the document is damaged (bad compressed data)"},
      {"method.docx", odd_method, "the document uses an unsupported compression method"},
      {"crc.docx", bad_crc, "the document is damaged (bad member word/document.xml)"},
      {"xml.docx", deflated(doc, "<w:document><w:p><w:t>cut"), "the document is damaged (bad XML in word/document.xml)"},
  };
  for (const auto& c : cases) {
    std::string p = (home() / c.name).string();
    write(p, zip_of_members({c.member}));
    EXPECT_EQ(exec_read_file({{"path", p}}).value, json({{"error", "could not read " + p + ": " + c.error}})) << c.name;
  }
}
