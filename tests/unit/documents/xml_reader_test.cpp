// The pull reader's events on small parts: every event kind, references as
// events of their own, end names checked, a DTD never acted on, and the
// first error ending the pass with every event before it kept.
#include <gtest/gtest.h>

#include <string>

#include "documents/xml_reader.hpp"

namespace trovik::documents::xml {
namespace {

// The events of a pass, one word each: "<a" start, "</a" end, "<a/" empty,
// "t:text", "c:cdata", "!:comment", "?:declaration or instruction",
// "d:doctype", "&name", then "eof" or "error".
std::string trace(std::string_view text) {
  Reader r(text);
  std::string out;
  while (true) {
    Event e = r.next();
    if (!out.empty()) out += ' ';
    switch (e) {
      case Event::Start: out += "<" + std::string(r.name()); break;
      case Event::End: out += "</" + std::string(r.name()); break;
      case Event::Empty: out += "<" + std::string(r.name()) + "/"; break;
      case Event::Text: out += "t:" + std::string(r.content()); break;
      case Event::CData: out += "c:" + std::string(r.content()); break;
      case Event::Comment: out += "!:" + std::string(r.content()); break;
      case Event::Declaration:
      case Event::Instruction: out += "?:" + std::string(r.content()); break;
      case Event::DocType: out += "d"; break;
      case Event::Reference: out += "&" + std::string(r.name()); break;
      case Event::Eof: return out + "eof";
      case Event::Error: return out + "error";
    }
  }
}

TEST(XmlReader, EventsOfSmallParts) {
  struct Case {
    const char* xml;
    const char* events;
  } cases[] = {
      {"<a>hi</a>", "<a t:hi </a eof"},
      {"<w:p x='1'><w:r/></w:p>", "<w:p <w:r/ </w:p eof"},
      {"<a>x &amp; y&#65;&#x42;</a>", "<a t:x  &amp t: y &#65 &#x42 </a eof"},
      {"<a>&unknown;</a>", "<a &unknown </a eof"},
      {"<a><![CDATA[<b>&amp;]]></a>", "<a c:<b>&amp; </a eof"},
      {"<a><!-- note --></a>", "<a !: note  </a eof"},
      // A mismatched end ends the pass; the events before it stay.
      {"<a><b>one</a>", "<a <b t:one error"},
      // A cut part: what came before the cut is kept.
      {"<a><b>one</b><c", "<a <b t:one </b error"},
      {"<a>&amp</a>", "<a error"},
      {"</a>", "error"},
      {"<a x=1/>", "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace(c.xml), c.events) << c.xml;
}

TEST(XmlReader, ADoctypeIsReportedAndNeverExpanded) {
  // The classic entity bomb: its entities are never defined for the reader.
  std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>";
  std::string events = trace(bomb);
  EXPECT_NE(events.find("d <a &y </a eof"), std::string::npos) << events;
  Reader r("<a>&y;</a>");
  r.next();
  EXPECT_EQ(r.next(), Event::Reference);
  EXPECT_EQ(event_text(r, Event::Reference), std::nullopt);
}

TEST(XmlReader, ReferencesAndAttributesDecode) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
  } refs[] = {{"amp", "&"}, {"lt", "<"}, {"quot", "\""}, {"#233", "\xC3\xA9"}, {"#x20AC", "\xE2\x82\xAC"},
              {"#0", std::nullopt}, {"#xD800", std::nullopt}, {"nbsp", std::nullopt}};
  for (const auto& c : refs) EXPECT_EQ(resolve_reference(c.name), c.text) << c.name;

  Reader r("<a v=\"x &amp; &#65;\" w='&bad;' xml:space=\"preserve\"/>");
  ASSERT_EQ(r.next(), Event::Empty);
  EXPECT_EQ(attr(r, "v"), "x & A");
  EXPECT_EQ(attr(r, "w"), "&bad;");
  EXPECT_EQ(attr(r, "xml:space"), "preserve");
  EXPECT_EQ(attr(r, "missing"), std::nullopt);
  EXPECT_EQ(local_name("w:tbl"), "tbl");
}

TEST(XmlReader, SkipsASubtreeAndKnowsItsDepth) {
  Reader r("<a><b><c>deep</c></b><d/></a>");
  ASSERT_EQ(r.next(), Event::Start);
  ASSERT_EQ(r.next(), Event::Start);
  EXPECT_EQ(r.depth(), 2u);
  EXPECT_EQ(r.open_name(0), "a");
  EXPECT_TRUE(r.skip_subtree());
  EXPECT_EQ(r.next(), Event::Empty);
  EXPECT_EQ(r.name(), "d");
}

TEST(XmlReader, TenThousandNestedElementsNeedNoRecursion) {
  std::string xml;
  for (int i = 0; i < 10000; ++i) xml += "<t>";
  xml += "x";
  for (int i = 0; i < 10000; ++i) xml += "</t>";
  Reader r(xml);
  std::size_t starts = 0, ends = 0;
  for (Event e; (e = r.next()) != Event::Eof;) {
    ASSERT_NE(e, Event::Error);
    starts += e == Event::Start;
    ends += e == Event::End;
  }
  EXPECT_EQ(starts, 10000u);
  EXPECT_EQ(ends, 10000u);
}

}  // namespace
}  // namespace trovik::documents::xml
