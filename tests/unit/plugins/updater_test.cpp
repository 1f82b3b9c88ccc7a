/*
 * Tests the updater from its parsers up to a whole install. The plain tests give literal input to
 * the signature check, the version order, the choice of a release and the request options. The
 * fixture tests run a Node release server as a child process, write feeds and packages into its
 * folder and let an Updater fetch them over loopback HTTP. Their path is publish, then check,
 * which answers an offer with a rid, then download and install by that rid, in one call or two.
 * The suite shares one server, so SetUp empties its folder, while each test gets a fresh install
 * folder with an old program in it.
 */
#include "platform/plugins/updater.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../../fakes/minisign_signer.hpp"
#include "common/other_user.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace trovik::platform;
using trovik::fakes::SigningKey;

namespace {

std::string slurp(const fs::path& p) { return trovik::fakes::read_file(p.string()); }

void spit(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary and closes at the end of the statement, so the data is in the file
  // before the caller lets the server or the updater read it.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

SigningKey test_key() {
  return trovik::fakes::load_pem_key(slurp(FAKES_DIR "/update_key.pem"),
                                     trovik::fakes::key_id_from_hex(slurp(FAKES_DIR "/update_key.id")));
}

// A key made from a fixed seed (bytes 1, 8, 15 up to 218), so it is the same in each run. The
// caller picks the id, which lets a test sign with a foreign key under a foreign id or under the
// id of the test key.
SigningKey other_key(std::array<unsigned char, 8> id) {
  unsigned char seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
  return trovik::fakes::key_from_seed(seed, id);
}

// Strips line ends at the end of the file, so the text can go into settings as one value.
std::string test_pubkey() {
  std::string text = slurp(FAKES_DIR "/update_key.pub");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Puts both ways of refusing into one string for the tables: empty means valid, a text from verify
// says why the signature does not hold, and a text starting with "format:" means that the
// signature or key could not be parsed. Other exceptions go through and fail the test.
std::string verify_text(std::string_view data, const std::string& sig, const std::string& pubkey) {
  try {
    return minisign::verify(data, minisign::parse_signature(sig), minisign::parse_public_key(pubkey));
  } catch (const minisign::FormatError& e) {
    return std::string("format: ") + e.what();
  }
}

// Replaces line `n` (0-based) of a signature file.
std::string with_line(const std::string& sig, int n, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws if the file has fewer lines, so a wrong line number in a test shows at once.
  lines.at(n) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// The signature with its algorithm bytes swapped for `alg`.
std::string relabel(const std::string& sig, const char* alg) {
  // The second getline overwrites the first, which leaves the signature line, the one below the
  // untrusted comment.
  std::stringstream in(sig);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::string raw = trovik::fakes::unbase64(line);
  // Swaps the two leading bytes, Ed for legacy or ED for prehashed, and leaves the key id and
  // signature bytes alone. The file still parses, so a refusal has to come from the signature
  // check itself.
  raw.replace(0, 2, alg);
  return with_line(sig, 1, trovik::fakes::base64(raw));
}

// ---- minisign ------------------------------------------------------------

TEST(Minisign, TestKeyFilesAgree) {
  // The build's e2e key, the id file and the PEM must describe one key.
  auto pub = minisign::parse_public_key(test_pubkey());
  auto key = test_key();
  EXPECT_EQ(pub.key_id, key.key_id);
  EXPECT_EQ(pub.key, key.public_key);
  EXPECT_EQ(test_pubkey().size(), 152u);
}

// Made by minisign 0.11 itself, so the format is not only our own reading of it.
constexpr const char* kRefPub =
    "untrusted comment: minisign public key 95C4B37EEE12FCEC\n"
    "RWTs/BLufrPElZMSFgFoBMH63Q5eswjpHZqUtZr+zGsuaMbJVfAPYl91\n";
// The newline is part of the signed bytes. The cases with other data differ from this text by a
// single character.
constexpr const char* kRefData = "reference package bytes\n";
constexpr const char* kRefPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUTs/BLufrPElY+1AxAjs5w8dWMy7v71C3oUKR3DaELN5UXmPcTVc6tT3RDoBitrxpEkyX9sFv/jY4LMq7KJzra14VxFDd4evg4=\n"
    "trusted comment: timestamp:1700000000\tfile:data.bin\n"
    "aUmZeuGX1Sb4pMoSxQhbyaKsNZgnb2TvqJvF9u6nc+MfIiAG9tAwG4NNPnVdwbqKgJgZMVqW4Mlsvca8WKozDA==\n";
constexpr const char* kRefLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWTs/BLufrPElXp97oZKX3AZSK0RRRrha8zdah8N3YFckzo1dcT+Nhzjm2kW+ikM5x0vK1Blv+ffpXuPdYnlo2+cCfuyhlUhIgM=\n"
    "trusted comment: legacy trusted comment\n"
    "uie8u/4aSWKQQ62z2K6tCLa/aqImsPArFhJDZeRWPjxQTFnFKPrQFvmgapkxmDv5Rnv6u7KbPippp6F84Cb2Dg==\n";

// The accepted cases cover the forms a key or signature may come in: the plain file, the file
// wrapped in Base64, the bare key line, and a file with CRLF line ends. The two refused ones show
// that a valid signature for one text does not pass for another, with either algorithm.
TEST(Minisign, VerifiesSignaturesOfTheMinisignTool) {
  struct Case {
    const char* name;
    std::string data, sig, pub;
    bool valid;
  } cases[] = {
      {"prehashed", kRefData, kRefPrehashed, kRefPub, true},
      {"legacy", kRefData, kRefLegacy, kRefPub, true},
      {"key given as Base64 of its file", kRefData, kRefPrehashed, trovik::fakes::base64(kRefPub), true},
      {"key given as its bare line", kRefData, kRefLegacy, "RWTs/BLufrPElZMSFgFoBMH63Q5eswjpHZqUtZr+zGsuaMbJVfAPYl91",
       true},
      {"signature given as Base64", kRefData, trovik::fakes::base64(kRefPrehashed), kRefPub, true},
      {"CRLF line ends", kRefData,
       [] {
         std::string s = kRefLegacy, out;
         for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return out;
       }(),
       kRefPub, true},
      {"other data", "reference package bytes!\n", kRefPrehashed, kRefPub, false},
      {"other data, legacy", "Reference package bytes\n", kRefLegacy, kRefPub, false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_text(c.data, c.sig, c.pub).empty(), c.valid) << c.name;
}

TEST(Minisign, RefusesWhatIsNotAGoodSignatureByTheKey) {
  const std::string data = "the package\x00\x01\x02 with binary bytes";
  auto key = test_key();
  auto pub = test_pubkey();
  // The last argument picks the algorithm: true signs prehashed, false signs in the legacy way.
  auto good = trovik::fakes::sign(key, data, true);
  auto legacy = trovik::fakes::sign(key, data, false);
  std::array<unsigned char, 8> stranger_id{1, 2, 3, 4, 5, 6, 7, 8};
  auto forged_comment = with_line(good, 2, "trusted comment: timestamp:1999999999\tfile:package");
  // The expected text also tells which step refuses: "signed with key" for a key id that is not
  // ours, "does not match" for the package, "format:" for a file that cannot be parsed. The
  // three-line case skips the final newline with size() - 2, finds the one that ends line three
  // and cuts behind it. The unknown algorithm has 2 + 72 = 74 bytes, the proper length of 2 + 8 +
  // 64, so nothing but its label is wrong.
  struct Case {
    const char* name;
    std::string data, sig;
    const char* error;  // part of the refusal, "" for accepted
  } cases[] = {
      {"good prehashed", data, good, ""},
      {"good legacy", data, legacy, ""},
      {"good, as Base64", data, trovik::fakes::base64(good), ""},
      {"empty package, signed", "", trovik::fakes::sign(key, "", true), ""},
      {"wrong key id", data, trovik::fakes::sign(other_key(stranger_id), data, true), "signed with key"},
      {"another key using our key id", data, trovik::fakes::sign(other_key(key.key_id), data, true),
       "does not match the package"},
      {"tampered package", data + "x", good, "does not match the package"},
      {"tampered package, legacy", "T" + data.substr(1), legacy, "does not match the package"},
      {"prehashed signature relabelled legacy", data, relabel(good, "Ed"), "does not match the package"},
      {"legacy signature relabelled prehashed", data, relabel(legacy, "ED"), "does not match the package"},
      {"tampered trusted comment", data, forged_comment, "trusted comment"},
      {"truncated to three lines", data, good.substr(0, good.rfind('\n', good.size() - 2) + 1), "format:"},
      {"no trusted comment line", data, with_line(good, 2, "comment: x"), "format:"},
      {"signature line not Base64", data, with_line(good, 1, "!!!!"), "format:"},
      {"signature line too short", data, with_line(good, 1, trovik::fakes::base64("EDshort")), "format:"},
      {"unknown algorithm", data, with_line(good, 1, trovik::fakes::base64("Xx" + std::string(72, 'a'))), "format:"},
      {"global signature too short", data, with_line(good, 3, trovik::fakes::base64("abc")), "format:"},
      {"empty", data, "", "format:"},
      {"random text", data, "hello world", "format:"},
  };
  for (const auto& c : cases) {
    auto result = verify_text(c.data, c.sig, pub);
    // An accepted case needs its own branch: searching for an empty text succeeds in any string,
    // so a refusal would pass unnoticed.
    if (!*c.error)
      EXPECT_EQ(result, "") << c.name;
    else
      EXPECT_NE(result.find(c.error), std::string::npos) << c.name << ": " << result;
  }
}

TEST(Minisign, RefusesMalformedPublicKeys) {
  // Nothing at all, a comment without a key line, a cut-off key, and a key line that is valid
  // Base64 but holds just three bytes. The last entry is handed over as a single line.
  const char* keys[] = {"", "untrusted comment: x\n", "RWT", "untrusted comment: x\nAAAA\n",
                        "dW50cnVzdGVkIGNvbW1lbnQ6IHgK"};
  for (auto k : keys) EXPECT_THROW(minisign::parse_public_key(k), minisign::FormatError) << k;
}

TEST(Minisign, ShowsKeyIdsAsMinisignDoes) {
  // The order of the digits matters, because the id in an error is meant to be compared with the
  // one minisign writes into a public key's comment line, as in kRefPub.
  EXPECT_EQ(minisign::key_id_text(minisign::parse_public_key(test_pubkey()).key_id), "19292844E3F69DEC");
}

// ---- versions ------------------------------------------------------------

TEST(UpdaterVersion, OrdersBySemver) {
  // Numbers compare as numbers, so 0.10.0 is above 0.9.99 and beta.11 above beta.2. A pre-release
  // is below its own release but above the release before it, a leading v and build data after a
  // plus do not count, and the last pair needs the full range of an unsigned 64-bit number.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"0.2.27", "0.2.26", 1},
      {"v0.2.27", "0.2.26", 1},
      {"0.2.26", "0.2.26", 0},
      {"0.2.26+build.5", "0.2.26", 0},
      {"0.2.25", "0.2.26", -1},
      {"0.10.0", "0.9.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.2.100", "0.2.26", 1},
      {"0.3.0-beta.1", "0.3.0", -1},
      {"0.3.0-beta.1", "0.2.26", 1},
      {"0.2.26-rc.1", "0.2.26", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) {
    auto a = updater::parse_version(c.a), b = updater::parse_version(c.b);
    // Stops the test before the empty results would be dereferenced below.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(updater::compare(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapped arguments must give the opposite sign, and 0 must stay 0, so an order that looks at
    // one side alone cannot pass.
    EXPECT_EQ(updater::compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterVersion, RejectsWhatIsNoSemanticVersion) {
  // Besides missing and surplus parts, this covers leading zeros in a number (01.2.3) and in a
  // numeric pre-release part (1.2.3-01), blanks around the version, and a number beyond 64 bits,
  // which must be refused and not wrap round to a small one.
  const char* bad[] = {"",      "0.2",    "0.2.26.1", "0.2.x", "01.2.3", "1.2.3-", "1.2.3-01",
                       "1.2.3+", "1..3",  " 1.2.3",   "1.2.3 ", "-1.2.3", "1.2.3-a..b", "99999999999999999999.0.0"};
  for (auto v : bad) EXPECT_FALSE(updater::parse_version(v)) << '"' << v << '"';
}

TEST(UpdaterFeed, PicksOnlyANewerReleaseForThisPlatform) {
  auto feed = [](const char* version, json platforms) {
    return json{{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-01-31T12:00:00Z"}, {"platforms", platforms}};
  };
  json ours = {{"linux-x86_64", {{"url", "https://x/a.AppImage"}, {"signature", "sig"}}}};
  // An offer for another architecture. With an older version it must give no release rather than
  // an error, so the version has to be compared before the platform is looked up.
  json theirs = {{"linux-aarch64", {{"url", "https://x/b.AppImage"}, {"signature", "sig"}}}};
  struct Case {
    const char* name;
    json feed;
    bool downgrades;
    const char* result;  // offered version, "" for none, "!..." for an error containing the rest
  } cases[] = {
      {"newer", feed("0.2.27", ours), false, "0.2.27"},
      {"newer with v", feed("v0.3.0", ours), false, "0.3.0"},
      {"same", feed("0.2.26", ours), false, ""},
      {"older", feed("0.2.25", ours), false, ""},
      {"older, downgrades allowed", feed("0.2.25", ours), true, "0.2.25"},
      {"same, downgrades allowed", feed("0.2.26", ours), true, ""},
      {"older without our platform is no error", feed("0.2.25", theirs), false, ""},
      {"newer without our platform", feed("0.2.27", theirs), false, "!no package for linux-x86_64"},
      {"newer without platforms", json{{"version", "0.2.27"}}, false, "!no platforms"},
      {"no version", json{{"platforms", ours}}, false, "!no version"},
      {"bad version", feed("latest", ours), false, "!not a semantic version"},
      {"version not a text", json{{"version", 27}, {"platforms", ours}}, false, "!not a text"},
      {"no url", feed("0.2.27", json{{"linux-x86_64", {{"signature", "s"}}}}), false, "!no package url"},
      {"not an object", json::array(), false, "!not a JSON object"},
  };
  for (const auto& c : cases) {
    try {
      auto r = updater::pick_release(c.feed, "0.2.26", "linux-x86_64", c.downgrades);
      // An expected error starts with an exclamation mark, which no version does, so a case that
      // should have failed but returned is caught here. The version comes back without its v:
      // v0.3.0 is offered as 0.3.0.
      EXPECT_EQ(r ? r->version : "", c.result) << c.name;
    } catch (const updater::UpdateError& e) {
      // For an expected "" this reads the closing zero byte, so an error nobody expected fails the
      // case as well.
      ASSERT_EQ(c.result[0], '!') << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.result + 1), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// ---- against the fake release server ---------------------------------------

class FakeFeed {
 public:
  // Starts the server and waits for its first line, which names the port. A failure is kept in
  // failure_ and not thrown, so that SetUp can skip the tests, for example where Node cannot be
  // started.
  FakeFeed() {
    char tmpl[] = "/tmp/trovik-feed-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string script = FAKES_DIR "/release_feed.mjs";
    const char* argv[] = {NODE_EXECUTABLE, script.c_str(), "--dir", dir_.c_str(), nullptr};
    int in = -1, out = -1;
    GError* error = nullptr;
    // Without the do-not-reap flag GLib puts a process in between and the pid handed back is not
    // ours to wait for; with it, pid_ is the direct child that the destructor signals.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, &in, &out, nullptr, &error)) {
      failure_ = error ? error->message : "spawn failed";
      if (error) g_error_free(error);
      return;
    }
    // Kept open for the whole life of the object, as the server takes the end of its stdin as the
    // order to stop.
    stdin_ = in;
    std::string line;
    pollfd p{out, POLLIN, 0};
    // The line may come in pieces, so reading goes on until a newline, an end of file, a read
    // error or 10 s of silence. In the last three cases the text is checked below and kept for the
    // failure message.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char buf[64];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out);
    if (line.rfind("listening ", 0) != 0) {
      failure_ = "the fake feed did not start: " + line;
      return;
    }
    // Skips the 10 characters of "listening "; stoi reads the port and stops at the newline.
    base_ = "http://127.0.0.1:" + std::to_string(std::stoi(line.substr(10)));
  }
  ~FakeFeed() {
    if (stdin_ >= 0) close(stdin_);  // the server ends with its stdin
    // The pid is still 0 when the spawn failed, and kill with pid 0 would signal the whole process
    // group, the test included.
    if (pid_) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    // With an error code remove_all does not throw for a file it cannot remove, which it must not
    // do inside a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& failure() const { return failure_; }
  const std::string& base() const { return base_; }
  const fs::path& dir() const { return dir_; }
  // The requests since the last reset; without a log file nothing has been asked for yet.
  std::string requests() {
    std::error_code ec;
    return fs::exists(dir_ / "requests.log", ec) ? slurp(dir_ / "requests.log") : "";
  }
  // Empties the folder but keeps it, since the running server was given its path at the start. The
  // request log goes too, so counting begins anew.
  void reset() {
    for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
  }

 private:
  fs::path dir_;
  GPid pid_ = 0;
  int stdin_ = -1;
  std::string base_, failure_;
};

constexpr const char* kFeedPath = "/api/zuvavez/latest.json";

class UpdaterAgainstFeed : public ::testing::Test {
 protected:
  // One server for all tests of the suite, which saves a Node start for each of them.
  static void SetUpTestSuite() { feed_ = new FakeFeed(); }
  static void TearDownTestSuite() {
    delete feed_;
    feed_ = nullptr;
  }

  void SetUp() override {
    // Skipping returns from here, so install_dir_ stays empty; TearDown checks for that before it
    // removes anything.
    if (!feed_->failure().empty()) GTEST_SKIP() << feed_->failure();
    feed_->reset();
    char tmpl[] = "/tmp/trovik-install-XXXXXX";
    install_dir_ = mkdtemp(tmpl);
    target_ = install_dir_ / "Nolari_Zuvavez.AppImage";
    spit(target_, "old program");
    // Not a mode that a newly written file would get by default, so the install test can tell
    // whether the mode of the old program was carried over.
    chmod(target_.c_str(), 0750);
    install_path_ = target_;
  }
  void TearDown() override {
    std::error_code ec;
    if (!install_dir_.empty()) fs::remove_all(install_dir_, ec);
  }

  // Without endpoints it asks the fake feed. The updater believes it is at 0.2.26, so the 0.2.27
  // that publish writes is newer.
  std::unique_ptr<updater::Updater> make_updater(std::vector<std::string> endpoints = {}) {
    updater::Settings s;
    s.endpoints = endpoints.empty() ? std::vector<std::string>{feed_->base() + kFeedPath} : endpoints;
    s.pubkey = test_pubkey();
    s.current_version = "0.2.26";
    s.target = "linux-x86_64";
    // Reads the member when the updater asks, so it gives the path that is set at that moment. It
    // holds a pointer to the fixture, which the updater must not outlive.
    s.install_path = [this] { return install_path_; };
    return std::make_unique<updater::Updater>(std::move(s));
  }

  // Publishes `package` as version 0.2.27 with `signature` ("" for none).
  void publish(const std::string& package, const std::string& signature, const std::string& query = "") {
    spit(feed_->dir() / "packages/Nolari_Zuvavez_0.2.27.AppImage", package);
    json entry = {{"url", "{{base}}/packages/Nolari_Zuvavez_0.2.27.AppImage" + query}};
    // An unsigned package has no signature field at all, rather than an empty one.
    if (!signature.empty()) entry["signature"] = signature;
    // The entry for the other architecture is a decoy: its address leads to nothing, so an updater
    // that picked the wrong platform would fail.
    json feed = {{"version", "0.2.27"},
                 {"notes", "Faster answers."},
                 {"pub_date", "2026-01-31T12:00:00Z"},
                 {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", {{"url", "{{base}}/nothing"}}}}}};
    spit(feed_->dir() / "api/zuvavez/latest.json", feed.dump());
  }

  std::vector<std::string> install_dir_listing() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(install_dir_)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // 700000 bytes with values over the whole byte range. i * 131 alone would repeat every 256
  // bytes; adding i / 7 shifts the pattern, so mixed-up or doubled pieces change the content. For
  // i = 7 the sum is 918, which gives 150.
  static std::string package_bytes() {
    std::string p;
    for (int i = 0; i < 700000; ++i) p += static_cast<char>((i * 131 + i / 7) & 0xff);
    return p;
  }

  static FakeFeed* feed_;
  fs::path install_dir_, target_;
  // Empty stands for a program that does not run from an AppImage and so cannot be replaced.
  std::optional<fs::path> install_path_;
};

FakeFeed* UpdaterAgainstFeed::feed_ = nullptr;

TEST_F(UpdaterAgainstFeed, CheckAnswersTheOfferAsThePageTakesIt) {
  publish("pkg", trovik::fakes::base64(trovik::fakes::sign(test_key(), "pkg", true)));
  auto u = make_updater();
  json offer = u->check(json::object());
  ASSERT_TRUE(offer.is_object()) << offer;
  EXPECT_EQ(offer["version"], "0.2.27");
  EXPECT_EQ(offer["currentVersion"], "0.2.26");
  EXPECT_EQ(offer["body"], "Faster answers.");
  EXPECT_EQ(offer["date"], "2026-01-31T12:00:00Z");
  // The handle that names this offer in the later download, install and release calls.
  EXPECT_TRUE(offer["rid"].is_number_unsigned());
  EXPECT_EQ(offer["rawJson"]["version"], "0.2.27");
  // Only the feed was fetched.
  EXPECT_EQ(feed_->requests(), std::string("GET ") + kFeedPath + "\n");
}

TEST_F(UpdaterAgainstFeed, CheckOutcomes) {
  struct Case {
    const char* name;
    const char* version;  // feed version; nullptr: no feed file
    const char* status;   // the feed's HTTP status file, nullptr for 200
    bool bad_first_endpoint;
    const char* result;  // "offer", "null", or "!error part"
  } cases[] = {
      {"newer", "0.2.27", nullptr, false, "offer"},
      {"same", "0.2.26", nullptr, false, "null"},
      {"older", "0.1.0", nullptr, false, "null"},
      {"pre-release of the next", "0.2.27-beta.1", nullptr, false, "offer"},
      {"pre-release of ours", "0.2.26-rc.1", nullptr, false, "null"},
      {"no content", "0.2.27", "204", false, "null"},
      {"server error", "0.2.27", "500", false, "!HTTP 500"},
      {"no feed", nullptr, nullptr, false, "!HTTP 404"},
      {"first endpoint down, second answers", "0.2.27", nullptr, true, "offer"},
  };
  for (const auto& c : cases) {
    feed_->reset();
    if (c.version) {
      // The signature "s" could not be verified, and still an offer is expected: check compares
      // versions and leaves signatures to the download.
      json feed = {{"version", c.version},
                   {"platforms", {{"linux-x86_64", {{"url", "{{base}}/p"}, {"signature", "s"}}}}}};
      spit(feed_->dir() / "api/zuvavez/latest.json", feed.dump());
    }
    // The version in the feed would be an offer, so the result in these cases comes from the
    // status alone.
    if (c.status) spit(feed_->dir() / "api/zuvavez/latest.json.status", c.status);
    // Port 1 on loopback refuses connections.
    auto u = c.bad_first_endpoint ? make_updater({"http://127.0.0.1:1/latest.json", feed_->base() + kFeedPath})
                                  : make_updater();
    try {
      json r = u->check(json::object());
      // A case that expects an error but gets an answer fails here, as neither word starts with an
      // exclamation mark.
      EXPECT_EQ(r.is_null() ? "null" : "offer", std::string(c.result)) << c.name;
    } catch (const std::exception& e) {
      ASSERT_EQ(c.result[0], '!') << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.result + 1), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// A page with status 200 that is no JSON must surface as the updater's own error type, not as one
// from the JSON parser.
TEST_F(UpdaterAgainstFeed, CheckOfAFeedThatIsNotJsonFails) {
  spit(feed_->dir() / "api/zuvavez/latest.json", "<html>maintenance</html>");
  EXPECT_THROW(make_updater()->check(json::object()), updater::UpdateError);
}

enum class Signing { Prehashed, Legacy, PlainText, WrongKeyId, OtherKeyOurId, OtherContent, ForgedComment, None, Garbage };

struct InstallCase {
  const char* name;
  Signing signing;
  const char* query;    // added to the package url
  bool appimage;        // APPIMAGE set
  bool package_exists;  // else the server answers 404
  const char* error;    // "" when it installs
  // Tells whether the refusal has to come before the download. A missing or malformed signature, a
  // foreign key id and a missing AppImage can be seen without the package, so it must not be
  // requested; a wrong match shows only once its bytes are there.
  bool fetches_package;
};

TEST_F(UpdaterAgainstFeed, DownloadAndInstallReplacesOnlyWithAVerifiedPackage) {
  const InstallCase cases[] = {
      {"prehashed signature", Signing::Prehashed, "", true, true, "", true},
      {"legacy signature", Signing::Legacy, "", true, true, "", true},
      {"signature file as plain text", Signing::PlainText, "", true, true, "", true},
      {"no announced size", Signing::Prehashed, "?chunked", true, true, "", true},
      {"signed with another key", Signing::WrongKeyId, "", true, true, "signed with key", false},
      {"another key claiming ours", Signing::OtherKeyOurId, "", true, true, "does not match the package", true},
      {"signature of other content", Signing::OtherContent, "", true, true, "does not match the package", true},
      {"forged trusted comment", Signing::ForgedComment, "", true, true, "trusted comment", true},
      {"unsigned", Signing::None, "", true, true, "not signed", false},
      {"malformed signature", Signing::Garbage, "", true, true, "malformed signature", false},
      {"package missing", Signing::Prehashed, "", true, false, "HTTP 404", true},
      {"not an AppImage", Signing::Prehashed, "", false, true, "only be installed for the AppImage build", false},
  };
  const std::string package = package_bytes();
  auto key = test_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed_->reset();
    // The round before may have installed the package, so the old content is put back. Writing
    // into the existing file keeps its mode, which carries the 0750 from SetUp through all cases.
    spit(target_, "old program");
    std::string sig;
    switch (c.signing) {
      case Signing::Prehashed: sig = trovik::fakes::base64(trovik::fakes::sign(key, package, true)); break;
      case Signing::Legacy: sig = trovik::fakes::base64(trovik::fakes::sign(key, package, false)); break;
      case Signing::PlainText: sig = trovik::fakes::sign(key, package, true); break;
      case Signing::WrongKeyId:
        // A foreign key under its own id, which is refused by the id alone. The next case uses a
        // foreign key under our id, so there the check has to go through the signature.
        sig = trovik::fakes::base64(trovik::fakes::sign(other_key({9, 9, 9, 9, 9, 9, 9, 9}), package, true));
        break;
      case Signing::OtherKeyOurId:
        sig = trovik::fakes::base64(trovik::fakes::sign(other_key(key.key_id), package, true));
        break;
      // A good signature by the right key, but for the bytes of the old program: being signed is
      // not enough, it must be this package.
      case Signing::OtherContent: sig = trovik::fakes::base64(trovik::fakes::sign(key, "old program", true)); break;
      case Signing::ForgedComment:
        sig = trovik::fakes::base64(
            with_line(trovik::fakes::sign(key, package, true), 2, "trusted comment: timestamp:1\tfile:other"));
        break;
      case Signing::None: break;
      case Signing::Garbage: sig = "bm90IGEgc2lnbmF0dXJl"; break;
    }
    publish(package, sig, c.query);
    // Removed after publishing, so the feed still offers a package that the server no longer has.
    if (!c.package_exists) fs::remove(feed_->dir() / "packages/Nolari_Zuvavez_0.2.27.AppImage");
    install_path_ = c.appimage ? std::optional(target_) : std::nullopt;

    auto u = make_updater();
    json offer = u->check(json::object());
    // The offer is made in all cases, even for an unsigned package; the refusals belong to the
    // download below.
    ASSERT_TRUE(offer.is_object());
    std::vector<json> events;
    std::string error;
    try {
      u->download_and_install(offer["rid"].get<std::uint32_t>(), {}, [&](const json& e) { events.push_back(e); });
    } catch (const std::exception& e) {
      error = e.what();
    }
    bool fetched = feed_->requests().find("/packages/") != std::string::npos;
    EXPECT_EQ(fetched, c.fetches_package);
    struct stat st {};
    ASSERT_EQ(stat(target_.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions, with the setuid, setgid and
    // sticky bits. This holds for refused updates and for installed ones, where the file is new.
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the installed program keeps its mode";
    // Nothing is left beside the program: no half-written or refused package.
    EXPECT_EQ(install_dir_listing(), std::vector<std::string>{target_.filename().string()});
    if (!*c.error) {
      EXPECT_EQ(error, "");
      // A plain comparison, because EXPECT_EQ would print both 700000-byte strings when they
      // differ.
      EXPECT_TRUE(slurp(target_) == package) << "the program was not replaced";
      // Started, at least one Progress, and Finished. Fatal, because the checks below use the
      // first and the last entry.
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events.front()["event"], "Started");
      // With the chunked query the server announces no size, so the page must get null rather than
      // a wrong number.
      if (std::string(c.query).empty())
        EXPECT_EQ(events.front()["data"]["contentLength"], package.size());
      else
        EXPECT_TRUE(events.front()["data"]["contentLength"].is_null());
      EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
      std::uint64_t sum = 0;
      // Leaves out the first and the last event. The sizes in between must add up to the whole
      // package, so no piece may be missed or reported twice.
      for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
      }
      EXPECT_EQ(sum, package.size());
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_EQ(slurp(target_), "old program") << "a refused update must leave the program untouched";
    }
  }
}

TEST_F(UpdaterAgainstFeed, DownloadThenInstallReplacesTheFileASymlinkNames) {
  // The AppImage is reached through a link; the real file is replaced and the link stays.
  fs::path link_dir = install_dir_ / "bin";
  // Lies inside the install folder, so TearDown removes it with the rest.
  fs::create_directories(link_dir);
  fs::create_symlink(target_, link_dir / "nolari");
  install_path_ = link_dir / "nolari";
  const std::string package = package_bytes();
  publish(package, trovik::fakes::base64(trovik::fakes::sign(test_key(), package, true)));
  auto u = make_updater();
  auto rid = u->check(json::object())["rid"].get<std::uint32_t>();
  // The rid is known at this point, so the error is about the missing download, not about an
  // unknown update.
  EXPECT_THROW(u->install(rid), updater::UpdateError) << "nothing downloaded yet";
  int events = 0;
  u->download(rid, {}, [&](const json&) { ++events; });
  EXPECT_GT(events, 0);
  EXPECT_EQ(slurp(target_), "old program") << "downloading alone installs nothing";
  // The updater knows the path of the link alone. Replacing at that path would turn the link into
  // a file and leave the real program old; the next two checks rule out both.
  u->install(rid);
  EXPECT_TRUE(fs::is_symlink(link_dir / "nolari"));
  EXPECT_TRUE(slurp(target_) == package);
  EXPECT_THROW(u->install(rid), updater::UpdateError) << "an installed download is used up";
}

TEST_F(UpdaterAgainstFeed, PackageChangedAfterItsDownloadIsNotInstalled) {
  const std::string package = package_bytes();
  publish(package, trovik::fakes::base64(trovik::fakes::sign(test_key(), package, true)));
  auto u = make_updater();
  auto rid = u->check(json::object())["rid"].get<std::uint32_t>();
  u->download(rid, {}, [](const json&) {});
  // The download waits beside the program; whatever is there at install time is what gets checked.
  auto names = install_dir_listing();
  // The program and the waiting download. Whichever name is not the program is the download, so
  // the test need not know how it is named.
  ASSERT_EQ(names.size(), 2u);
  fs::path downloaded = install_dir_ / (names[0] == target_.filename() ? names[1] : names[0]);
  // Four bytes in place of four: the size stays the same, so a check of the length could not
  // notice the change.
  spit(downloaded, "evil" + package.substr(4));
  try {
    u->install(rid);
    ADD_FAILURE() << "a changed package was installed";
  } catch (const updater::UpdateError& e) {
    EXPECT_NE(std::string(e.what()).find("does not match the package"), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(target_), "old program");
}

// A folder the user cannot write to: the install runs in a child without
// the capabilities that would let root write there anyway.
TEST_F(UpdaterAgainstFeed, ReadOnlyFolderFailsAndLeavesTheProgram) {
  const std::string package = package_bytes();
  publish(package, trovik::fakes::base64(trovik::fakes::sign(test_key(), package, true)));
  // The folder can still be read, but no file can be created, renamed or removed in it, which
  // replacing the program needs. The program file itself stays writable.
  chmod(install_dir_.c_str(), 0555);
  auto u = make_updater();
  auto rid = u->check(json::object())["rid"].get<std::uint32_t>();
  // The offer was fetched before the fork, so the child has its own copy of the updater with the
  // same rid.
  pid_t child = trovik::testing::fork_without_file_capabilities([&] {
    ::alarm(60);  // a child that hangs ends as a failure, not as a stuck test
    try {
      u->download_and_install(rid, {}, [](const json&) {});
      // The exit status carries the verdict: 0 for the expected error, 1 for an install that went
      // through.
      return 1;
    } catch (const updater::UpdateError&) {
      return 0;
    }
  });
  EXPECT_EQ(trovik::testing::wait_exit_status(child), 0) << "the install into a read-only folder did not fail";
  // Gives the write permission back; without it TearDown could not delete the folder's content.
  chmod(install_dir_.c_str(), 0755);
  EXPECT_EQ(slurp(target_), "old program");
}

TEST_F(UpdaterAgainstFeed, ReleasedOrUnknownUpdatesAreRefused) {
  publish("pkg", trovik::fakes::base64(trovik::fakes::sign(test_key(), "pkg", true)));
  auto u = make_updater();
  auto rid = u->check(json::object())["rid"].get<std::uint32_t>();
  // The rid must be known once and be gone afterwards: release says true, and the download that
  // follows is refused like that of a rid never given out.
  EXPECT_TRUE(u->release(rid));
  EXPECT_THROW(u->download_and_install(rid, {}, [](const json&) {}), updater::UpdateError);
  // One offer was made, so a number 100 higher belongs to no update.
  EXPECT_THROW(u->download_and_install(rid + 100, {}, [](const json&) {}), updater::UpdateError);
  EXPECT_EQ(slurp(target_), "old program");
}

TEST(UpdaterOptions, ReadsHeadersAndTimeout) {
  // Headers come as a list of name and value pairs, the timeout as a number of milliseconds.
  auto o = updater::RequestOptions::from_args({{"headers", json::array({json::array({"X-A", "1"})})}, {"timeout", 5000}});
  ASSERT_EQ(o.headers.size(), 1u);
  EXPECT_EQ(o.headers[0].first, "X-A");
  EXPECT_EQ(o.timeout_ms, 5000);
  // In order: a header value that is a number, one with a line break that would start a second
  // header in the request, headers given as a text, a negative timeout and a timeout in words. All
  // must give an UpdateError before any request is made.
  const json bad[] = {{{"headers", {{"X-A", 1}}}},
                      {{"headers", {{"X-A", "a\r\nInjected: yes"}}}},
                      {{"headers", "X-A: 1"}},
                      {{"timeout", -1}},
                      {{"timeout", "soon"}}};
  for (const auto& b : bad) EXPECT_THROW(updater::RequestOptions::from_args(b), updater::UpdateError) << b;
}

}  // namespace
