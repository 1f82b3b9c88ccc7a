// The local-file URL: range parsing, content types, and the loopback server
// answering real HTTP requests for allowed, refused and missing files.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <thread>

#include "platform/file_server.hpp"
#include "runtime/runtime.hpp"
#include "util/url_encode.hpp"

namespace trovik::platform {
namespace {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

TEST(ParseRange, OneByteRangeOfTheFile) {
  // The largest 64-bit value. For bytes=0- up to it, last - first + 1 would wrap round to 0 unless
  // the end is first cut to the file's last byte.
  constexpr auto kMax = "18446744073709551615";
  struct Case {
    std::string header;
    std::uint64_t size;
    RangeKind kind;
    // Compared only for Part; the other kinds carry no range.
    std::uint64_t first = 0, length = 0;
  };
  // The last byte is included, so 0-9 is ten bytes, and -10 means the final ten. An end beyond the
  // file is cut: 90-200 of 100 bytes gives 10. A well-formed range that starts at or after the
  // end, asks for the last 0 bytes, or meets an empty file is Unsatisfiable. Anything malformed,
  // reversed, in another unit or with several ranges is ignored, and the whole file is sent.
  const Case cases[] = {
      {"", 100, RangeKind::Whole},
      {"bytes=0-9", 100, RangeKind::Part, 0, 10},
      {"bytes=10-", 100, RangeKind::Part, 10, 90},
      {"bytes=-10", 100, RangeKind::Part, 90, 10},
      {"bytes=99-99", 100, RangeKind::Part, 99, 1},
      {"bytes=0-", 100, RangeKind::Part, 0, 100},
      {"bytes=90-200", 100, RangeKind::Part, 90, 10},
      {"bytes=-200", 100, RangeKind::Part, 0, 100},
      {"BYTES=0-0", 100, RangeKind::Part, 0, 1},
      {" bytes=5-6 ", 100, RangeKind::Part, 5, 2},
      {"bytes=0-99999999999999999999999", 100, RangeKind::Part, 0, 100},
      {"bytes=-99999999999999999999999", 100, RangeKind::Part, 0, 100},
      {std::string("bytes=0-") + kMax, 100, RangeKind::Part, 0, 100},
      {"bytes=100-", 100, RangeKind::Unsatisfiable},
      {"bytes=100-200", 100, RangeKind::Unsatisfiable},
      {std::string("bytes=") + kMax + "-", 100, RangeKind::Unsatisfiable},
      {"bytes=99999999999999999999999-", 100, RangeKind::Unsatisfiable},
      {"bytes=-0", 100, RangeKind::Unsatisfiable},
      {"bytes=0-", 0, RangeKind::Unsatisfiable},
      {"bytes=-5", 0, RangeKind::Unsatisfiable},
      {"bytes=5-1", 100, RangeKind::Whole},
      {"bytes=0-1,5-6", 100, RangeKind::Whole},
      {"items=0-1", 100, RangeKind::Whole},
      {"bytes=a-b", 100, RangeKind::Whole},
      {"bytes=1 -2", 100, RangeKind::Whole},
      {"bytes=+1-2", 100, RangeKind::Whole},
      {"bytes=-", 100, RangeKind::Whole},
      {"bytes=", 100, RangeKind::Whole},
      {"bytes=7", 100, RangeKind::Whole},
      {"bytes 0-1", 100, RangeKind::Whole},
  };
  for (const auto& c : cases) {
    auto got = parse_range(c.header, c.size);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.header << "\" of " << c.size;
    if (c.kind == RangeKind::Part) {
      EXPECT_EQ(got.range.first, c.first) << c.header;
      EXPECT_EQ(got.range.length, c.length) << c.header;
    }
  }
}

TEST(ContentType, ByExtensionWhateverItsCase) {
  // Only the part after the last dot counts, and a name that is just .png has no extension. HTML
  // gets the same type as unknown files, so a browser is not told to show it as a page.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/photo.PNG", "image/png"},      {"/a/photo.jpeg", "image/jpeg"},    {"/a/p.JPG", "image/jpeg"},
      {"/a/i.svg", "image/svg+xml"},      {"/a/c.webm", "video/webm"},        {"/a/c.mp4", "video/mp4"},
      {"/a/s.ogg", "audio/ogg"},          {"/a/s.mp3", "audio/mpeg"},         {"/a/s.wav", "audio/wav"},
      {"/a/s.m4a", "audio/mp4"},          {"/a/d.pdf", "application/pdf"},
      {"/a/n.txt", "text/plain; charset=utf-8"},
      {"/a/page.html", "application/octet-stream"}, {"/a/archive.tar.gz", "application/octet-stream"},
      {"/a/noext", "application/octet-stream"},     {"/a/.png", "application/octet-stream"},
      {"/a/dot.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(PercentDecode, StrictEscapesAndNoNul) {
  // The text decodes completely or not at all. %00 is refused because a NUL would end the path
  // early in C file calls. A plus sign stays as it is; it means a space only in form data.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"%2Fhome%2Fu%2Fa%20b.png", "/home/u/a b.png"},
      {"%2fhome/u", "/home/u"},
      {"%E2%82%AC%23%3F", "\xE2\x82\xAC#?"},
      {"a+b", "a+b"},
      {"", ""},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"abc%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%2G", std::nullopt},
      {"%2Fetc%00.png", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(util::percent_decode(text), want) << text;
}

// encodeURIComponent, as the page helper builds the URL.
std::string encode_component(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values, and the shift
  // must give 0 to 15: byte 0xE2 becomes %E2.
  for (unsigned char c : s) {
    // A slash is not in this set, so it turns into %2F and a whole path becomes one URL segment.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

struct Reply {
  int status = 0;
  // Names are looked up by exact spelling, and reading one that was not sent gives an empty
  // string, which then fails the comparison.
  std::map<std::string, std::string> headers;
  std::string body;
};

// root/docs/{big.webm, a b#?€.png, in.txt}, root/outside/secret.txt,
// root/config/trovik/settings.json; docs is the allowed folder.
class FileServing : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file-server-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    for (auto d : {"docs", "outside", "config/trovik"}) fs::create_directories(root / d);
    // The fixed seed makes the file the same on each run, and random bytes make a slice taken from
    // the wrong offset show up as a mismatch.
    std::mt19937 random(7);
    big.resize(3 * 1024 * 1024 + 123);  // several send chunks, not a multiple of one
    for (auto& c : big) c = static_cast<char>(random());
    write("docs/big.webm", big);
    write("docs/a b#?\xE2\x82\xAC.png", "picture");
    write("docs/in.txt", "inside");
    write("outside/secret.txt", "secret");
    write("config/trovik/settings.json", "{\"token\":1}");
    access = std::make_unique<FileAccess>(std::vector<std::filesystem::path>{root / "config/trovik"});
    ASSERT_TRUE(access->allow_folder(root / "docs"));
    // The server works on this same list rather than on a copy, so entries added after the start
    // count too.
    server = std::make_unique<FileServer>(*access);
    ASSERT_TRUE(server->start());
  }
  void TearDown() override {
    // The server goes first, since it still uses the list and the files that are removed next.
    server.reset();
    fs::remove_all(root);
  }

  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a request asks for it.
    std::ofstream(root / name, std::ios::binary) << bytes;
  }

  std::string target(const std::string& name) const {
    auto base = server->base();
    auto after_host = base.find('/', std::string("http://").size());
    return base.substr(after_host) + encode_component((root / name).string());
  }

  // One or more requests on one connection, answered in order.
  std::vector<Reply> exchange(std::vector<http::request<http::empty_body>> requests) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    // One buffer serves the whole connection, because a read may take in bytes beyond the end of
    // the current reply, and they belong to the next one.
    beast::flat_buffer buffer;
    std::vector<Reply> replies;
    for (auto& req : requests) {
      // The right host is filled in only when the caller set none, which lets a test send a wrong
      // one.
      if (!req.count(http::field::host)) req.set(http::field::host, "127.0.0.1:" + std::to_string(server->port()));
      http::write(socket, req);
      http::response_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      // A HEAD reply gives a Content-Length but no body. Without skip the parser would wait for
      // bytes that do not come.
      if (req.method() == http::verb::head) parser.skip(true);
      http::read(socket, buffer, parser);
      Reply r;
      r.status = static_cast<int>(parser.get().result_int());
      for (const auto& field : parser.get())
        r.headers[std::string(field.name_string())] = std::string(field.value());
      r.body = parser.get().body();
      replies.push_back(std::move(r));
    }
    return replies;
  }

  Reply get(const std::string& target_path, const std::string& range = "", http::verb method = http::verb::get,
            const std::string& host = "") {
    // 11 stands for HTTP/1.1. Each call opens a connection of its own through exchange.
    http::request<http::empty_body> req{method, target_path, 11};
    if (!range.empty()) req.set(http::field::range, range);
    if (!host.empty()) req.set(http::field::host, host);
    return exchange({std::move(req)}).front();
  }

  fs::path root;
  std::string big;
  // Declared before the server so that it is destroyed after it.
  std::unique_ptr<FileAccess> access;
  std::unique_ptr<FileServer> server;
};

TEST_F(FileServing, TheBaseIsLoopbackWithALongRandomSecret) {
  std::smatch m;
  auto base = server->base();
  ASSERT_TRUE(std::regex_match(base, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{64})/)"))) << base;
  EXPECT_EQ(std::stoi(m[1]), server->port());
  FileServer other(*access);
  ASSERT_TRUE(other.start());
  // The last 65 characters are the 64 digits and the closing slash, so the ports, which differ
  // anyway, play no part in the comparison.
  EXPECT_NE(other.base().substr(other.base().size() - 65), base.substr(base.size() - 65));
}

TEST_F(FileServing, AnswersEachRequestAsTheListAndTheRangeSay) {
  const auto size = std::to_string(big.size());
  struct Case {
    const char* name;
    std::string target;
    std::string range;
    int status;
    std::string body;  // expected exactly, unless status is an error
    // Left empty where a case does not check this header; the same goes for the content type.
    std::string content_range = "";
    std::string content_type = "";
  };
  // The range ends are inclusive: 65530-200000 is 134471 bytes. The file has 3145851 bytes, so the
  // open-ended range from 3145000 gives the last 851. A refused path answers 403 whether or not
  // the file exists, a missing file in the allowed folder 404, and a wrong or absent secret also
  // 404. The .. case arrives with its slashes escaped, so it is still in the path once the server
  // has decoded it.
  const Case cases[] = {
      {"whole file", target("docs/big.webm"), "", 200, big, "", "video/webm"},
      {"first bytes", target("docs/big.webm"), "bytes=0-1", 206, big.substr(0, 2), "bytes 0-1/" + size, "video/webm"},
      {"middle slice across chunks", target("docs/big.webm"), "bytes=65530-200000", 206,
       big.substr(65530, 200000 - 65530 + 1), "bytes 65530-200000/" + size},
      {"open-ended", target("docs/big.webm"), "bytes=3145000-", 206, big.substr(3145000),
       "bytes 3145000-" + std::to_string(big.size() - 1) + "/" + size},
      {"suffix", target("docs/big.webm"), "bytes=-10", 206, big.substr(big.size() - 10),
       "bytes " + std::to_string(big.size() - 10) + "-" + std::to_string(big.size() - 1) + "/" + size},
      {"past the end", target("docs/big.webm"), "bytes=99999999-", 416, "", "bytes */" + size},
      {"several ranges get the whole file", target("docs/big.webm"), "bytes=0-1,4-5", 200, big},
      {"encoded name", target("docs/a b#?\xE2\x82\xAC.png"), "", 200, "picture", "", "image/png"},
      {"text", target("docs/in.txt"), "", 200, "inside", "", "text/plain; charset=utf-8"},
      {"query ignored", target("docs/in.txt") + "?t=5", "", 200, "inside"},
      {"unlisted file", target("outside/secret.txt"), "", 403, ""},
      {"config file", target("config/trovik/settings.json"), "", 403, ""},
      {".. out of the folder", target("docs/../outside/secret.txt"), "", 403, ""},
      {"missing in the folder", target("docs/none.png"), "", 404, ""},
      {"missing outside", target("outside/none.png"), "", 403, ""},
      {"the folder itself", target("docs"), "", 403, ""},
      {"relative path", server->base().substr(server->base().find('/', 7)) + "docs%2Fin.txt", "", 403, ""},
      {"bad escape", target("docs/in.txt") + "%zz", "", 400, ""},
      {"wrong secret", "/" + std::string(64, '0') + "/" + encode_component((root / "docs/in.txt").string()), "",
       404, ""},
      {"no secret", "/" + encode_component((root / "docs/in.txt").string()), "", 404, ""},
  };
  for (const auto& c : cases) {
    auto r = get(c.target, c.range);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status < 400) {
      // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not three
      // megabytes of random bytes.
      EXPECT_TRUE(r.body == c.body) << c.name << ": " << r.body.size() << " bytes, wanted " << c.body.size();
      EXPECT_EQ(r.headers["Accept-Ranges"], "bytes") << c.name;
    } else {
      // The refused files hold the words secret and token, so either one in an error body would
      // mean that file contents got out.
      EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.name;
      EXPECT_EQ(r.body.find("token"), std::string::npos) << c.name;
    }
    if (!c.content_range.empty()) {
      EXPECT_EQ(r.headers["Content-Range"], c.content_range) << c.name;
    }
    if (!c.content_type.empty()) {
      EXPECT_EQ(r.headers["Content-Type"], c.content_type) << c.name;
    }
    // Checked outside the branches because errors must carry these two headers as well.
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff") << c.name;
    EXPECT_EQ(r.headers["Cache-Control"], "no-store") << c.name;
  }
}

TEST_F(FileServing, RefusesOtherMethodsAndOtherHostNames) {
  EXPECT_EQ(get(target("docs/in.txt"), "", http::verb::post).status, 405);
  // The connection still goes to the loopback address and has the right secret; only the Host
  // header differs. This is how a request looks when another name has been made to resolve to
  // 127.0.0.1. Even localhost is turned down, so a page has to use the address just as base()
  // gives it.
  EXPECT_EQ(get(target("docs/in.txt"), "", http::verb::get, "evil.example:" + std::to_string(server->port())).status,
            403);
  EXPECT_EQ(get(target("docs/in.txt"), "", http::verb::get, "localhost:" + std::to_string(server->port())).status,
            403);
}

TEST_F(FileServing, HeadTellsTheLengthWithoutTheBody) {
  // HEAD takes the range into account as GET would: 10-19 is ten bytes, and that is the length
  // reported.
  auto r = get(target("docs/big.webm"), "bytes=10-19", http::verb::head);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.headers["Content-Length"], "10");
  EXPECT_EQ(r.headers["Content-Range"], "bytes 10-19/" + std::to_string(big.size()));
  // The connection is still in step: a GET after the HEAD gets its own answer.
  std::vector<http::request<http::empty_body>> two;
  two.emplace_back(http::verb::head, target("docs/big.webm"), 11);
  two.emplace_back(http::verb::get, target("docs/in.txt"), 11);
  // Had the server sent body bytes after the HEAD, they would be taken for the start of the second
  // reply and the read would fail.
  auto replies = exchange(std::move(two));
  EXPECT_EQ(replies[1].status, 200);
  EXPECT_EQ(replies[1].body, "inside");
}

TEST_F(FileServing, OneConnectionCarriesSeveralRangeRequests) {
  // A media player reads a file as a series of ranges on one connection.
  std::vector<http::request<http::empty_body>> requests;
  // From the start, from the middle and from the end, so each answer has to seek afresh and not
  // carry on from the one before.
  for (auto range : {"bytes=0-99", "bytes=1000000-1000099", "bytes=-100"}) {
    requests.emplace_back(http::verb::get, target("docs/big.webm"), 11);
    requests.back().set(http::field::range, range);
  }
  auto replies = exchange(std::move(requests));
  // Stops the test here if a reply is missing, since the lines below index into the list.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[0].body == big.substr(0, 100));
  EXPECT_TRUE(replies[1].body == big.substr(1000000, 100));
  EXPECT_TRUE(replies[2].body == big.substr(big.size() - 100));
}

TEST_F(FileServing, AFileAllowedAfterStartIsServedAndALinkSwappedInIsNot) {
  write("outside/late.txt", "late");
  EXPECT_EQ(get(target("outside/late.txt")).status, 403);
  // Added while the server is running; the next request already sees it.
  ASSERT_TRUE(access->allow_file(root / "outside/late.txt"));
  EXPECT_EQ(get(target("outside/late.txt")).body, "late");
  // The allowed file replaced by a link to the config file.
  fs::remove(root / "docs/in.txt");
  // The name is unchanged and still lies in the allowed folder, but it now leads to the config
  // file. An approval kept from an earlier look at this name would let the settings out.
  fs::create_symlink(root / "config/trovik/settings.json", root / "docs/in.txt");
  EXPECT_EQ(get(target("docs/in.txt")).status, 403);
}

}  // namespace
}  // namespace trovik::platform

namespace trovik::platform {
namespace {

// Tells whether the peer closes the connection within 200 ms. poll reports a close as readable,
// and recv then returns 0. An open, quiet connection runs into the timeout, and one with data
// waiting returns 1, so both give false. In the last case one byte of that data is used up.
bool closed_soon(tcp::socket& s) {
  pollfd p{s.native_handle(), POLLIN, 0};
  char c;
  return ::poll(&p, 1, 200) == 1 && ::recv(s.native_handle(), &c, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

// Connections that never show the secret hold at most 64 places, the oldest
// closed for each newcomer; a page's connection that showed it is not one of them.
TEST_F(FileServing, IdleConnectionsMakeRoomAndThePagesConnectionStays) {
  asio::io_context io;
  // Sends a request on a connection that is already open, unlike get, which makes a new one. The
  // caller keeps one buffer per connection.
  auto ask = [&](tcp::socket& s, beast::flat_buffer& buffer) {
    http::request<http::empty_body> req{http::verb::get, target("docs/in.txt"), 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(server->port()));
    http::write(s, req);
    http::response<http::string_body> res;
    http::read(s, buffer, res);
    return res.body();
  };
  tcp::socket page(io);
  page.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  beast::flat_buffer page_buffer;
  // This first request shows the secret, which takes the connection out of the limited group
  // before the idle ones arrive.
  EXPECT_EQ(ask(page, page_buffer), "inside");

  std::vector<tcp::socket> idle;
  for (int i = 0; i < 70; ++i) {
    idle.emplace_back(io);
    idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them accepted, in order
  // This connection also counts until its request has shown the secret. With the 70 idle ones that
  // makes 71 for 64 places, so the oldest 7 are closed, indexes 0 to 6.
  EXPECT_EQ(get(target("docs/in.txt")).body, "inside");
  // Each of the 63 connections still open costs the full 200 ms wait, so this loop takes over
  // twelve seconds.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(closed_soon(idle[i]), i < 7) << "idle connection " << i;
  EXPECT_EQ(ask(page, page_buffer), "inside") << "the page's connection carries on";
}

// A request without the secret costs neither the disk nor the blocking pool:
// it is answered while every thread of the pool is taken, and it is the last
// of its connection, though it asked to keep it.
TEST_F(FileServing, ARequestWithoutTheSecretIsAnsweredOffThePoolAndEndsItsConnection) {
  std::promise<void> release;
  // Shared, so that every blocked task can wait on its own copy and one set_value frees them all.
  auto released = release.get_future().share();
  std::atomic<int> busy{0};
  constexpr int kBlockingThreads = 64;  // the runtime's pool
  for (int i = 0; i < kBlockingThreads; ++i)
    runtime::spawn_blocking([released, &busy] {
      // Counted before the wait, so busy tells how many pool threads are really held.
      ++busy;
      released.wait();
    });
  // Gives the tasks up to five seconds to start. The check after it matters: with even one thread
  // free, an answer would not show that the pool was left out of it.
  for (int i = 0; i < 500 && busy < kBlockingThreads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(busy.load(), kBlockingThreads);

  const std::string ours = "127.0.0.1:" + std::to_string(server->port());
  auto with_secret = target("docs/in.txt");
  // The target reads /secret/path, so the first slash after position 0 ends the secret. Cutting
  // there leaves the same URL without it.
  auto secret_start = with_secret.find('/', 1);
  struct Case {
    const char* what;
    std::string target, host;
    int status;
  } cases[] = {
      {"no secret", with_secret.substr(secret_start), ours, 404},
      {"another secret", "/" + std::string(64, '0') + with_secret.substr(secret_start), ours, 404},
      {"another host name", with_secret, "files.example:" + std::to_string(server->port()), 403},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    timeval limit{5, 0};  // an answer that waits for the pool fails the read
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    http::request<http::empty_body> req{http::verb::get, c.target, 11};
    req.set(http::field::host, c.host);
    // The client asks to keep the connection, so the close seen below is the server's own
    // decision.
    req.keep_alive(true);
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(s, buffer, res);
    EXPECT_EQ(res.result_int(), unsigned(c.status)) << c.what;
    EXPECT_TRUE(closed_soon(s)) << c.what;
  }
  // Frees all the blocked tasks at once. Only now can the file be served, as reading it needs a
  // thread of the pool.
  release.set_value();
  EXPECT_EQ(get(target("docs/in.txt")).body, "inside") << "with the secret, once the pool is free";
}

}  // namespace trovik::platform
