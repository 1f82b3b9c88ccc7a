/*
 * Exercises the search by file name and the search by file content on small trees built in a
 * temporary home. Each tool test writes its tree, calls the tool with JSON arguments and compares
 * the value or the short text; lists are sorted first where the order of the walk could show.
 * Finding nothing, even below a missing root, is a normal empty result, whereas a blank required
 * argument is an error. What a walk may read also depends on where it starts and on the saved
 * guard settings, which are cached between calls.
 */
#include "agent/exec/file_search.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "agent/guard/guard_config.hpp"
#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;

class FileSearch : public trovik::testing::TempEnv {
 protected:
  // Takes a copy so that a temporary can be passed in. Sorting is needed because a directory walk
  // has no fixed order.
  std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string rel(const std::string& full) const { return fs::relative(full, home()).string(); }
};

// The query is trimmed and compared without regard to case. It is matched against the name of an
// entry, folder or file, and not against its path: reports is a hit, but reports/q1.txt is not.
TEST_F(FileSearch, FindFilesMatchesNamesAndFoldersAndSkipsByWholePath) {
  write(home() / "proj" / "Report.TXT", "");
  write(home() / "proj" / "reports" / "q1.txt", "");
  write(home() / "proj" / "reports" / "report-q2.txt", "");
  write(home() / "proj" / "node_modules" / "report.js", "");
  write(home() / "proj" / ".git" / "report", "");
  write(home() / "targets" / "report.md", "");
  write(home() / "targets" / "inner" / "report.md", "");

  auto out = tool_find_files({{"name_contains", "  REPORT "}});
  std::vector<std::string> got;
  for (const auto& m : out.value["matches"]) got.push_back(rel(m));
  // The test's own root path holds none of the skip words, but "targets" does.
  EXPECT_EQ(sorted(got), (std::vector<std::string>{"proj/Report.TXT", "proj/reports", "proj/reports/report-q2.txt"}));
  EXPECT_EQ(out.text, "3 match(es)");
  EXPECT_EQ(out.value["count"], 3);

  // A root whose path holds a skipped word reports its own entries only.
  auto under = tool_find_files({{"name_contains", "report"}, {"root", (home() / "targets").string()}});
  // The report.md in inner, one level further down, is left out.
  EXPECT_EQ(under.value["matches"], json::array({(home() / "targets" / "report.md").string()}));

  struct Case {
    json args;
    json value;
  } cases[] = {
      {{{"name_contains", "   "}}, {{"error", "name_contains is required"}}},
      {{{"name_contains", "x"}, {"root", "/no/such/root"}}, {{"matches", json::array()}, {"count", 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_find_files(c.args).value, c.value) << c.args;
}

// Which 60 of the 70 files are found depends on the directory order, so the number alone is
// checked.
TEST_F(FileSearch, FindFilesStopsAtSixtyMatches) {
  for (int i = 0; i < 70; ++i) write(home() / "many" / ("hit" + std::to_string(i)), "");
  auto out = tool_find_files({{"name_contains", "hit"}, {"root", (home() / "many").string()}});
  EXPECT_EQ(out.value["count"], 60);
}

TEST_F(FileSearch, SearchInFilesTable) {
  fs::path p = home() / "p";
  write(p / "a.ts", "const Needle = 1;\r\nother\r\n   let needle2   \n");
  write(p / "b.py", "needle in python\n");
  write(p / "c.TS", "NEEDLE upper ext\n");
  // Several files hold the word and must still give no hit: those in dist and build, which the
  // walk passes by, bad.ts, which is not valid UTF-8, and big.ts with its 2,000,007 bytes. Opening
  // pipe.ts for reading could block the whole search.
  write(p / "dist" / "skip.ts", "needle\n");
  write(p / "build" / "skip.ts", "needle\n");
  // A line is trimmed first and cut to 200 characters afterwards: the 6 of "needle" leave room for
  // 194 of the 300 x.
  write(p / "deep" / "e.ts", std::string(5, ' ') + "needle" + std::string(300, 'x') + "\n");
  write(p / "bad.ts", "needle \xFF\n");
  write(p / "big.ts", "needle\n" + std::string(2000000, 'x'));
  // The literal is split before "DLE" because a hex escape takes in all hex digits that follow,
  // and D is one.
  write(p / "uni.ts", "\xC3\x84rger NE\xC3\x89" "DLE \xE2\x80\x94 Needle\n");
  ASSERT_EQ(::mkfifo((p / "pipe.ts").c_str(), 0600), 0);

  std::string a = (p / "a.ts").string();
  // Splits the result at its newlines and sorts the parts, so the comparison does not hang on the
  // order of the walk. After the last newline nl is npos, and substr then takes all that remains.
  auto lines = [](const std::string& result) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= result.size()) {
      auto nl = result.find('\n', start);
      out.push_back(result.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The filter is cleaned to "ts" and compared without regard to case, which lets c.TS in.
  auto out = tool_search_in_files({{"folder", p.string()}, {"query", "Needle"}, {"extension", " *.TS "}});
  EXPECT_EQ(out.text, "5 matches");
  EXPECT_EQ(lines(out.value["result"]),
            (std::vector<std::string>{a + ":1: const Needle = 1;", a + ":3: let needle2",
                                      (p / "c.TS").string() + ":1: NEEDLE upper ext",
                                      (p / "deep" / "e.ts").string() + ":1: needle" + std::string(194, 'x'),
                                      (p / "uni.ts").string() + ":1: \xC3\x84rger NE\xC3\x89" "DLE \xE2\x80\x94 Needle"}));

  auto py = tool_search_in_files({{"folder", p.string()}, {"query", "needle"}, {"extension", ".py"}});
  EXPECT_EQ(py.text, "1 match");
  EXPECT_EQ(py.value, json({{"result", (p / "b.py").string() + ":1: needle in python"}}));
  // A filter of dots only is no filter.
  EXPECT_EQ(tool_search_in_files({{"folder", p.string()}, {"query", "needle"}, {"extension", "..."}}).text, "6 matches");
  // Non-ASCII text is lower-cased in full.
  EXPECT_EQ(tool_search_in_files({{"folder", p.string()}, {"query", "\xC3\xA4RGER"}}).text, "1 match");

  struct Case {
    json args;
    json value;
  } cases[] = {
      {{{"folder", p.string()}, {"query", "absent"}}, {{"result", "No matches."}}},
      {{{"folder", " "}, {"query", "x"}}, {{"error", "search_in_files needs 'folder' and 'query'"}}},
      {{{"folder", p.string()}, {"query", "  "}}, {{"error", "search_in_files needs 'folder' and 'query'"}}},
      {{{"folder", "/no/such"}, {"query", "x"}}, {{"result", "No matches."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_search_in_files(c.args).value, c.value) << c.args;
}

// A relative folder is looked up where a relative write_file path lands, so a run can search its
// own files.
TEST_F(FileSearch, SearchInFilesRelativeFolderIsTheScratchFolder) {
  write(tmp() / "trovik-agent-scratch" / "work" / "n.txt", "find me\n");
  EXPECT_EQ(tool_search_in_files({{"folder", "work"}, {"query", "find"}}).text, "1 match");
}

// The app's settings hold its sign-in and API tokens: a search never reads
// them, whether the walk comes down to them or starts there through a link.
TEST_F(FileSearch, SearchInFilesLeavesTheAppsSettingsUnread) {
  // The cached settings outlive a test. They are dropped here to start from this test's files, and
  // again at the end so that the unrestricted setting does not reach later tests.
  reset_guard_cache();
  write(config() / "trovik" / "config.json", "{\"session_token\": \"s-secret\"}\n");
  write(config() / "trovik" / "agent_api.json", "{\"session_token\": \"a-secret\"}\n");
  write(home() / "notes.txt", "where is the session_token kept?\n");
  // The link gives the settings folder a second path, so the search has to resolve the folder it
  // starts from.
  fs::create_directory_symlink(config(), home() / "conf");
  EXPECT_EQ(tool_search_in_files({{"folder", root_.string()}, {"query", "session_token"}}).text, "1 match");
  EXPECT_EQ(tool_search_in_files({{"folder", (home() / "conf" / "trovik").string()}, {"query", "secret"}}).text,
            "No matches.");
  GuardConfig open;
  open.unrestricted = true;
  save_guard_config(open);
  // With restrictions off the two settings files are read too, which makes 1 + 2 matches.
  EXPECT_EQ(tool_search_in_files({{"folder", root_.string()}, {"query", "session_token"}}).text, "3 matches");
  reset_guard_cache();
}

// Three files with 40 hits each offer 120, of which 80 are reported, followed by a note that the
// search stopped.
TEST_F(FileSearch, SearchInFilesStopsAtItsLimits) {
  fs::path hits = home() / "hits";
  for (int i = 0; i < 3; ++i) {
    std::string text;
    for (int l = 0; l < 40; ++l) text += "hit " + std::to_string(l) + "\n";
    write(hits / ("f" + std::to_string(i) + ".txt"), text);
  }
  auto out = tool_search_in_files({{"folder", hits.string()}, {"query", "hit"}});
  EXPECT_EQ(out.text, "80 matches");
  std::string result = out.value["result"];
  EXPECT_TRUE(result.ends_with("\n\u2026(stopped early - narrow the search for more)")) << result.substr(result.size() - 80);

  fs::path many = home() / "many";
  fs::create_directories(many);
  // Files the extension filter turns away use up the scan limit as well: 20001 of them end the
  // scan early, and the message says so. With one removed the scan is complete, and the plain "No
  // matches." is true of the whole folder.
  for (int i = 0; i < 20001; ++i) std::ofstream(many / std::to_string(i));
  EXPECT_EQ(tool_search_in_files({{"folder", many.string()}, {"query", "x"}, {"extension", "none"}}).value,
            json({{"result", "No matches in the files scanned - narrow the folder or add an extension filter."}}));
  fs::remove(many / "0");
  EXPECT_EQ(tool_search_in_files({{"folder", many.string()}, {"query", "x"}}).value, json({{"result", "No matches."}}));
}

// Stars and dots are taken off the front for as long as there are some, so "*.*.js" becomes "js"
// and "..." leaves nothing.
TEST(FileSearchFilter, ExtensionCleaning) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {{"*.TS", "ts"}, {" .py ", "py"}, {"*.*.js", "js"}, {"...", ""}, {"md", "md"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(clean_extension_filter(c.raw), c.clean) << c.raw;
}

// A walk from the home folder passes the private places by; one started
// inside such a place (after the user was asked) reads it.
TEST_F(FileSearch, WalksFromOutsideLeaveThePrivatePlacesOut) {
  write(home() / ".ssh" / "id_rsa", "BEGIN KEY\n");
  write(home() / ".ssh" / "id_rsa.pub", "BEGIN PUBLIC\n");
  write(home() / ".gnupg" / "key-ring", "BEGIN RING\n");
  write(home() / "notes.txt", "BEGIN notes\n");
  // The query is in lower case and still finds "BEGIN". Started inside .ssh the search reads both
  // files there, the public key included.
  EXPECT_EQ(tool_search_in_files({{"folder", home().string()}, {"query", "begin"}}).text, "1 match");
  EXPECT_EQ(tool_search_in_files({{"folder", (home() / ".ssh").string()}, {"query", "begin"}}).text, "2 matches");
  // The search by name keeps to the same rule: key-ring is found from inside .gnupg but not from
  // the home folder.
  EXPECT_EQ(sorted(find_files_task(home().string(), "key")), std::vector<std::string>{});
  EXPECT_EQ(find_files_task((home() / ".gnupg").string(), "key").size(), 1u);
}
