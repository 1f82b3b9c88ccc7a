// Mentions: files on disk, links through the fake backend with a local page
// as the fallback, and the clipboard of a real X server.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "backend_fixture.hpp"
#include "clipboard/clipboard.hpp"
#include "commands/mentions/mentions.hpp"
#include "runtime/runtime.hpp"
#include "session.hpp"
#include "web_page/page_text.hpp"

namespace trovik::mentions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Resolves mentions against real files in a folder of its own, scripted servers and a live
// clipboard. Tests place their input first, then call resolve and compare the record's JSON or the
// error text.
class Mentions : public trovik::testing::BackendFixture {
 protected:
  void SetUp() override {
    // Runs first because dir_ is built from root_, which the base fixture prepares.
    BackendFixture::SetUp();
    dir_ = root_ / "files";
    fs::create_directories(dir_);
  }
  // The braces fill the request's fields by position, so their order must match its declaration. A
  // link hands its URL over in the same field as a file's path.
  std::string resolve(const std::string& kind, const std::optional<std::string>& path) {
    return outcome([&] { return dispatch::record_json(resolve_mention(*state_, {kind, std::nullopt, std::nullopt, path, 0})).dump(); });
  }
  std::string put(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is handed back.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// The note is added after the 12000 kept characters and does not count towards them.
std::string cut_note() { return "\n\u2026[truncated at 12000 characters]"; }

// Kinds match by exact case, and an unknown one is repeated in the error, so an empty kind leaves
// the sentence ending in a blank.
TEST_F(Mentions, KindsAreExact) {
  EXPECT_EQ(resolve("web", std::nullopt), R"({"kind":"web","label":"Web","text":null,"image_data_url":null})");
  EXPECT_EQ(resolve("Web", std::nullopt), "error: Unknown mention: Web");
  EXPECT_EQ(resolve("", std::nullopt), "error: Unknown mention: ");
}

TEST_F(Mentions, Files) {
  // Filled with 0x89 so the start of the encoding is known: three such bytes give "iYmJ" in
  // base64.
  std::string exact(kMaxImageBytes, '\x89');
  std::string text12001(12'001, 'a');
  std::string over8mib(kMaxTextReadBytes + 10, 'b');
  over8mib[kMaxTextReadBytes + 5] = '\0';  // past what is read
  const std::string fifo = (dir_ / "pipe.txt").string();
  // Nothing ever writes to this pipe, so a plain blocking open for reading would wait for ever. It
  // has to be turned away by its file type, in spite of the .txt name.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::string answer;  // prefix
  };
  // The put calls run while the table is built, so all its files exist before the first case. The
  // three bytes of "abc" encode to YWJj without padding, while "ab" needs one sign, YWI=. A byte
  // that is not UTF-8 is replaced in text, but a zero byte makes the file binary.
  const Case cases[] = {
      {"no path", std::nullopt, "error: No file chosen."},
      {"blank path", std::string("   "), "error: No file chosen."},
      {"text", put("a.md", "# hi\n\xff"),
       R"({"kind":"file","label":"a.md","text":"[FILE - )" + (dir_ / "a.md").string() + R"(]\n# hi\n�","image_data_url":null})"},
      {"capital JPG", put("Photo.JPG", "abc"),
       R"({"kind":"file","label":"Photo.JPG","text":null,"image_data_url":"data:image/jpeg;base64,YWJj"})"},
      {"png padding", put("p.png", "ab"), R"({"kind":"file","label":"p.png","text":null,"image_data_url":"data:image/png;base64,YWI="})"},
      {"image of exactly 6 MiB", put("big.webp", exact), R"({"kind":"file","label":"big.webp","text":null,"image_data_url":"data:image/webp;base64,iYmJ)"},
      {"image one byte more", put("bigger.gif", exact + "x"), "error: bigger.gif is too large to attach (max 6 MB)."},
      {"zero byte in txt", put("z.txt", std::string("a\0b", 3)), "error: z.txt is a binary file; attach text, code or an image."},
      {"svg is text", put("i.svg", "<svg/>"), R"({"kind":"file","label":"i.svg","text":"[FILE - )"},
      {"missing", (dir_ / "none.txt").string(), "error: Could not read none.txt: No such file or directory (os error 2)"},
      {"folder", dir_.string() + "/", "error: Could not read files: Is a directory (os error 21)"},
      {"root", std::string("/"), "error: Could not read /: Is a directory (os error 21)"},
      {"fifo", fifo, "error: Could not read pipe.txt: not a regular file"},
      {"device", std::string("/dev/zero"), "error: Could not read zero: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = resolve("file", c.path);
    // Only as much as the expected text is compared, since the full encoding of a 6 MiB image is
    // too long to spell out. The message shows at most 300 bytes for the same reason.
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer.substr(0, 300);
  }
  // One letter over the limit: 12000 stay and the note is added. Here the whole text is compared,
  // not a prefix.
  auto long_text = json::parse(resolve("file", put("long.txt", text12001)));
  EXPECT_EQ(long_text["text"], "[FILE - " + (dir_ / "long.txt").string() + "]\n" + std::string(12'000, 'a') + cut_note());
  // Only the first 8 MiB are read, so a zero byte after them is not seen.
  auto huge = json::parse(resolve("file", put("huge.log", over8mib)));
  // Had the zero byte been seen, this would be the binary file error and not a shortened text.
  EXPECT_EQ(huge["text"], "[FILE - " + (dir_ / "huge.log").string() + "]\n" + std::string(12'000, 'b') + cut_note());
}

// A second server plays the web page, so the test controls both the backend's answer and the
// direct fetch that follows its failure.
TEST_F(Mentions, LinksGoThroughTheBackendThenTheDirectFetch) {
  fakes::FakeBackend site;
  const std::string page = site.base_url() + "/page";
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<json> backend_reply;  // absent: the backend fails with 500
    std::optional<json> site_reply;
    std::string answer;
  };
  std::string long_title(100, 't');
  // A title of 100 letters is cut to 80 in the label. In the direct fetch " A &amp;\n B " becomes
  // the label "A & B", while the page text keeps the line break inside it. Without a title the
  // label is the URL less its scheme, which is the seven characters dropped by substr(7). If both
  // ways fail, the two reasons are joined by " / ".
  const Case cases[] = {
      {"ftp", std::string("ftp://x"), std::nullopt, std::nullopt, "error: Not a web link."},
      {"capital scheme", std::string("HTTPS://x"), std::nullopt, std::nullopt, "error: Not a web link."},
      {"absent", std::nullopt, std::nullopt, std::nullopt, "error: Not a web link."},
      {"backend", page, json{{"title", " T "}, {"text", "body"}}, std::nullopt,
       R"({"kind":"link","label":"T","text":"[LINK - T ()" + page + R"()]\nbody","image_data_url":null})"},
      {"long title", page, json{{"title", long_title}, {"text", "b"}}, std::nullopt,
       R"({"kind":"link","label":")" + std::string(80, 't') + "\""},
      {"direct fallback", page, std::nullopt,
       json{{"path", "/page"}, {"headers", {{"Content-Type", "Text/HTML; charset=utf-8"}}},
            {"text", "<title> A &amp;\n B </title><p>One</p><p>Two</p>"}},
       R"({"kind":"link","label":"A & B","text":"[LINK - A & B ()" + page + R"()]\nA &\nB \nOne\n\nTwo","image_data_url":null})"},
      {"blank title labels with the url", page, std::nullopt,
       json{{"path", "/page"}, {"headers", {{"Content-Type", "text/plain"}}}, {"text", "plain words"}},
       R"({"kind":"link","label":")" + page.substr(7) + "\""},
      {"both fail", page, std::nullopt, json{{"path", "/page"}, {"status", 404}, {"text", "no"}},
       "error: Fetch failed (500) / HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    // Both servers start empty, so neither a page nor a request left from an earlier case can
    // affect this one.
    site.reset();
    if (c.backend_reply) reply("POST", "/api/agent/fetch", 200, *c.backend_reply);
    else reply("POST", "/api/agent/fetch", 500, {{"error", "down"}});
    if (c.site_reply) site.script(fakes::reply_from_json(*c.site_reply));
    std::string answer = resolve("link", c.url);
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
    // Only these cases are sure to have asked the backend once and been answered by it; a refused
    // link such as ftp has nothing to look up.
    if (c.backend_reply) {
      auto sent = fake_->requests_to("POST", "/api/agent/fetch");
      ASSERT_EQ(sent.size(), 1u);
      // Compared as text: json keeps its keys sorted, so maxChars comes before url. The request
      // already carries the 12000 limit.
      EXPECT_EQ(sent[0].body, json({{"maxChars", 12000}, {"url", page}}).dump());
    }
  }
}

// Unlike the 500 in the table above, the backend cannot be reached at all here, so the first half
// is the connection sentence and not a status.
TEST_F(Mentions, BothLinkFailuresAreReportedTogether) {
  fakes::FakeBackend site;
  site.script(fakes::reply_from_json({{"path", "/p"}, {"status", 404}, {"text", ""}}));
  // Stopped only now, after the fixture has set the backend up.
  fake_->stop();
  EXPECT_EQ(resolve("link", site.base_url() + "/p"),
            "error: Can't reach Nolari Vantor. Check your internet connection and try again. / HTTP 404");
}

TEST_F(Mentions, ClipboardOfARealXServer) {
  // The display has to be there before GTK starts, because GTK connects to it during
  // initialisation.
  trovik::testing::own_display();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  runtime::set_gui_thread();
  struct Case {
    std::string copied;
    std::string text;
  };
  // Inner line breaks and outer blanks are kept as copied, yet a text of nothing but blanks counts
  // as empty. The 30000 letters are cut to 12000 like a file's text.
  const Case cases[] = {
      {"line 1\n line 2 ", "[CLIPBOARD]\nline 1\n line 2 "},
      {" \n\t", "[CLIPBOARD]\nThe clipboard is empty (or holds an image/files, not text)."},
      {std::string(30'000, 'c'), "[CLIPBOARD]\n" + std::string(12'000, 'c') + cut_note()},
  };
  for (const auto& c : cases) {
    // A result that tests true means the copy did not work, and reading back would then compare
    // the wrong text.
    ASSERT_FALSE(clipboard::set_text(c.copied));
    auto answer = json::parse(resolve("clipboard", std::nullopt));
    EXPECT_EQ(answer["label"], "Clipboard");
    // Compared inside EXPECT_TRUE so that a failure prints 80 bytes and not two texts of 12000
    // letters.
    EXPECT_TRUE(answer["text"] == c.text) << answer["text"].get<std::string>().substr(0, 80);
  }
}

}  // namespace
}  // namespace trovik::mentions
