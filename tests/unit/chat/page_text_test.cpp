// The HTML-to-text converter, the entity table, the 12,000-character cut and
// the 4 MiB end of a fetched page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http_server.hpp"
#include "web_page/page_text.hpp"

namespace trovik::web_page {
namespace {

TEST(PageText, HtmlToText) {
  struct Case {
    std::string html, title, text;
  };
  const Case cases[] = {
      {"<p>One</p><p>Two</p>", "", "One\n\nTwo"},
      {"<span>a</span><span>b</span>", "", "a b"},
      {"<SCRIPT>var x;</SCRIPT>after", "", "after"},
      {"<script>never closed", "", ""},
      {"<!-- note -->word", "", "word"},
      {"a<div><p><br><li><hr>b", "", "a\n\nb"},
      {"<title>  A\n &amp; B </title>x", "A & B", "A\n& B x"},  // the title stays in the text
      {"<svgx>drawn</svg>kept", "", "kept"},
      {"x &nbsp; &lt;y&gt; &#8220;q&#8221; &mdash; &copy;", "", "x <y> \"q\" - &copy;"},
      {"a \n  \n b", "", "a \n\nb"},
      {"<p>\u00a0 text", "", "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    auto [title, text] = html_page_text(c.html);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(text, c.text);
  }
}

TEST(PageText, EntitiesReplaceInTableOrder) {
  // "&amp;" comes before "&lt;", so an encoded entity decodes twice.
  EXPECT_EQ(decode_html_entities("&amp;lt; &AMP; &#39;"), "< &AMP; '");
}

TEST(PageText, CapCountsCharacters) {
  const std::string note = "\n\u2026[truncated at 12000 characters]";
  struct Case {
    std::string in, out;
  };
  std::string e12000;
  for (int i = 0; i < 12'000; ++i) e12000 += "\u00e9";
  const Case cases[] = {
      {std::string(12'000, 'a'), std::string(12'000, 'a')},
      {std::string(12'001, 'a'), std::string(12'000, 'a') + note},
      {e12000, e12000},
      {e12000 + "x", e12000 + note},
  };
  for (const auto& c : cases) EXPECT_TRUE(cap_page_text(c.in) == c.out) << c.in.size();
}

TEST(PageText, FetchStopsReadingAtFourMebibytes) {
  // An endless plain-text page of two-byte characters after one byte, so
  // that the 4 MiB end falls inside a character.
  std::string piece;
  for (int i = 0; i < 4096; ++i) piece += "\u00e9";
  net::HttpServer server("127.0.0.1", 0, [&](net::ServerExchange& ex) {
    if (!ex.start_stream(200, {{"Content-Type", "text/plain; charset=utf-8"}}) || !ex.send_chunk("a")) return;
    for (std::size_t sent = 0; sent < 64u << 20 && ex.send_chunk(piece); sent += piece.size()) {
    }
    ex.end_stream();
  });
  auto [title, text] = fetch_page_text("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(title, "");
  EXPECT_EQ(text.size(), (4u << 20) - 1);  // "a", then every whole character before the end
  EXPECT_EQ(text.substr(text.size() - 2), "\u00e9");
  server.stop();
}

TEST(PageText, ANonTextLinkIsRefusedFromItsHeaders) {
  struct Case {
    const char* type;
    std::string error;
  } cases[] = {{"video/mp4", "not a text page (video/mp4)"}, {"Application/Zip", "not a text page (application/zip)"}};
  for (const auto& c : cases) {
    // The body's first piece, then nothing until the fetch has answered: a
    // fetcher that waits for more before it looks at the type never answers
    // in time.
    std::atomic<bool> answered{false};
    net::HttpServer server("127.0.0.1", 0, [&](net::ServerExchange& ex) {
      if (!ex.start_stream(200, {{"Content-Type", c.type}}) || !ex.send_chunk(std::string(64 << 10, 'x'))) return;
      for (int i = 0; i < 6000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ex.end_stream();
    });
    try {
      fetch_page_text("http://127.0.0.1:" + std::to_string(server.port()) + "/");
      ADD_FAILURE() << c.type << " was read as a page";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    answered = true;
    server.stop();
  }
}

}  // namespace
}  // namespace trovik::web_page
