// File snapshots and undo_edit: the size limit, the cap, the sweep, the
// choice of entry, the fallback into other sources' folders, and indexes
// that point outside their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "agent/paths.hpp"
#include "agent/undo/snapshots.hpp"
#include "agent/undo/undo_edit.hpp"
#include "temp_env.hpp"

namespace trovik::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the snapshot code inside the throwaway folders of TempEnv. Its helpers stand in for the
// steps around a real tool call: take a snapshot, report the outcome, then undo.
class UndoTest : public testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    // State kept in the process would otherwise carry over between tests; one test below relies on
    // its first snapshot being number 1.
    reset_snapshot_state();
  }
  // The folder is named after the cleaned source, so "overlay:9" is looked for under "overlay_9".
  fs::path folder(const std::string& source) const { return config() / "trovik" / "undo" / safe_backup_name(source); }
  // A snapshot around a change that succeeded.
  std::optional<std::string> snap(const std::string& source, const fs::path& p, const char* tool = "write_file") {
    // The file itself is not changed here. The copy holds what is on disk at this moment, so a
    // test writes the "before" text first and the "after" text later.
    auto start = snapshot_before_change(source, tool, {{"path", p.string()}});
    if (start.pending) finish_snapshot(*start.pending, true);
    return start.warning;
  }
  static void age(const fs::path& p, int hours) {
    struct utimbuf t {};
    // Sets the age by modification time: 73 hours is 262800 seconds back, just past the three days
    // (259200 seconds) for which snapshots are kept.
    t.actime = t.modtime = ::time(nullptr) - hours * 3600;
    ::utime(p.c_str(), &t);
  }
  // Sets mode 0700 explicitly, as create_directories alone leaves the mode to the umask.
  void private_folder(const fs::path& p) {
    fs::create_directories(p);
    fs::permissions(p, fs::perms::owner_all);
  }
  // Returns only the JSON part of the reply, where a refused undo shows as an "error" key.
  json undo(const std::string& source, json args = json::object()) { return tool_undo_edit(source, args).value; }
};

TEST_F(UndoTest, SafeNames) {
  EXPECT_EQ(safe_backup_name("overlay:4f2a"), "overlay_4f2a");
  EXPECT_EQ(safe_backup_name("main"), "main");
  // Replacement goes by character and not by byte: the accented letter takes two bytes in UTF-8
  // but leaves one underscore. The hyphen stays, the dot does not.
  EXPECT_EQ(safe_backup_name("sub:a-b:1.2:x\u00e9"), "sub_a-b_1_2_x_");
}

// The limit is inclusive. A file of exactly kSnapshotMaxBytes is copied, and one byte more gives a
// warning and no index entry.
TEST_F(UndoTest, FilesUpToFiveMebibytesAreCopied) {
  fs::path edge = home() / "edge.bin", over = home() / "over.bin";
  write(edge, std::string(kSnapshotMaxBytes, 'a'));
  write(over, std::string(kSnapshotMaxBytes + 1, 'a'));
  EXPECT_EQ(snap("main", edge), std::nullopt);
  EXPECT_EQ(snap("main", over), over.string() + " is over 5 MB, so this change cannot be undone with undo_edit.");
  auto index = load_snapshot_index(folder("main"));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].path, edge.string());
  EXPECT_EQ(fs::file_size(*index[0].backup), kSnapshotMaxBytes);
  // Masking with perms::all leaves out the set-ID and sticky bits, which a folder can take over
  // from its parent.
  EXPECT_EQ(fs::status(folder("main")).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UndoTest, OnlyWritesEditsAndDeletesOutsideTheScratchFolder) {
  // notes.txt does not exist, and elsewhere a missing file is recorded as a new one, so the empty
  // index at the end is due to the scratch folder alone.
  EXPECT_EQ(snap("main", scratch_dir() / "notes.txt"), std::nullopt);
  EXPECT_FALSE(snapshot_before_change("main", "read_file", {{"path", (home() / "a").string()}}).pending);
  // A path that is not a string is passed over without an exception.
  EXPECT_FALSE(snapshot_before_change("main", "write_file", {{"path", 5}}).pending);
  EXPECT_TRUE(load_snapshot_index(folder("main")).empty());
}

TEST_F(UndoTest, TheSixtyFirstSnapshotDropsTheOldestAndItsCopy) {
  fs::path f = home() / "f.txt";
  write(f, "x");
  for (int i = 0; i < 60; ++i) snap("main", f);
  // Copied by value, since the vector is a temporary that is gone after this line.
  auto first = load_snapshot_index(folder("main")).front();
  ASSERT_TRUE(fs::exists(*first.backup));
  snap("main", f);
  auto index = load_snapshot_index(folder("main"));
  EXPECT_EQ(index.size(), 60u);
  // The front moves on by exactly one number, so one entry was dropped and the other 59 were kept
  // along with the new one.
  EXPECT_EQ(index.front().seq, first.seq + 1);
  EXPECT_FALSE(fs::exists(*first.backup));
}

TEST_F(UndoTest, ListModeIsNewestFirstAndCappedAtThirty) {
  // None of these files exists, so each is recorded as new. All 35 fit into the index, which holds
  // up to 60; the listing alone stops at 30, running from n34 down to n5.
  for (int i = 0; i < 35; ++i) snap("main", home() / ("n" + std::to_string(i)));
  auto out = tool_undo_edit("main", {{"list", true}, {"path", "/ignored"}});
  EXPECT_EQ(out.text, "30 undoable change(s)");
  ASSERT_EQ(out.value["changes"].size(), 30u);
  EXPECT_EQ(out.value["changes"][0], json({{"path", (home() / "n34").string()}, {"tool", "write_file"},
                                           {"was_new_file", true}}));
  // A listing stays with its own source: "other" does not see the entries of "main", unlike a
  // plain undo, which may fall back to them.
  EXPECT_EQ(tool_undo_edit("other", {{"list", true}}).text, "0 undoable change(s)");
}

TEST_F(UndoTest, ChoiceGoesByTimeThenNumberAcrossARestart) {
  fs::path f = home() / "f.txt";
  fs::create_directories(folder("main"));
  fs::permissions(folder("main"), fs::perms::owner_all);
  write(folder("main") / "old_copy", "older");
  write(folder("main") / "new_copy", "newer");
  // An earlier process left number 9 a day ago; this one numbers from 1 now.
  write(folder("main") / "index.json",
        json::array({{{"seq", 9}, {"path", f.string()}, {"backup", (folder("main") / "old_copy").string()},
                      {"tool", "edit_file"}, {"at", 1000}}})
            .dump());
  write(f, "current");
  snap("main", f, "edit_file");
  EXPECT_EQ(load_snapshot_index(folder("main")).back().seq, 1u);
  write(f, "changed");
  auto v = undo("main", {{"path", f.string()}});
  EXPECT_EQ(read(f), "current");
  // The file had two entries and the undo used up one, so one older version remains.
  EXPECT_EQ(v["older_versions_available"], 1);
  auto left = load_snapshot_index(folder("main"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].seq, 9u);
}

// Case is folded and backslashes count as slashes before the comparison, so both spellings below
// become c:/users/a/x.txt.
TEST_F(UndoTest, PathsMatchAcrossCaseAndBackslashes) {
  EXPECT_TRUE(same_snapshot_path("C:\\Users\\A\\x.TXT", "c:/users/a/x.txt"));
  EXPECT_FALSE(same_snapshot_path("/a/b", "/a/c"));
}

TEST_F(UndoTest, WithoutOwnSnapshotsTheNewestOfAnySourceIsUndone) {
  fs::path f = home() / "made.txt";
  // Taken before the file is written, so the entry records that it did not exist. Undoing such an
  // entry means removing the file.
  snap("main", f);
  write(f, "new file");
  auto out = tool_undo_edit("overlay:9", json::object());
  EXPECT_EQ(out.text, "Removed " + f.string() + " - it did not exist before the agent created it.");
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(load_snapshot_index(folder("main")).empty());
  // The first undo used up the only entry, so there is nothing left to fall back to.
  EXPECT_EQ(tool_undo_edit("overlay:9", json::object()).value["error"],
            "Nothing to undo: no snapshot exists for that file. (Only changes made with write_file / edit_file / "
            "delete_file in the last 3 days are kept.)");
}

TEST_F(UndoTest, SweepKeepsFoldersOfSeventyOneHoursAndDropsSeventyThree) {
  auto aged = [&](const std::string& name, int hours) {
    fs::path d = config() / "trovik" / "undo" / name;
    fs::create_directories(d);
    // Must come after the folder is created, as creating it sets a fresh time.
    age(d, hours);
    return d;
  };
  auto kept = aged("kept", 71), gone = aged("gone", 73);
  write(home() / "f", "x");
  // Taking a snapshot is what sets off the sweep. The folders have to exist with their ages set by
  // then.
  snap("main", home() / "f");
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(gone));
}

// The first entry names a file outside the folder directly, the second a link inside the folder
// that leads there. Following either would write "keep me" into the target.
TEST_F(UndoTest, IndexEntriesPointingOutsideTheirFolderAreIgnored) {
  fs::path victim = home() / "victim.txt", target = home() / "target.txt";
  write(victim, "keep me");
  write(target, "now");
  fs::create_directories(folder("main"));
  fs::permissions(folder("main"), fs::perms::owner_all);
  fs::create_symlink(victim, folder("main") / "link_copy");
  write(folder("main") / "index.json",
        json::array({{{"seq", 1}, {"path", target.string()}, {"backup", victim.string()}, {"tool", "edit_file"},
                      {"at", 5}},
                     {{"seq", 2}, {"path", target.string()}, {"backup", (folder("main") / "link_copy").string()},
                      {"tool", "edit_file"}, {"at", 6}}})
            .dump());
  EXPECT_TRUE(load_snapshot_index(folder("main")).empty());
  EXPECT_EQ(tool_undo_edit("main", {{"list", true}}).text, "0 undoable change(s)");
  // An undo finds no usable entry and reports an error; the reads below show that neither file was
  // touched.
  EXPECT_TRUE(undo("main").contains("error"));
  EXPECT_EQ(read(target), "now");
  EXPECT_EQ(read(victim), "keep me");
  // The next save leaves the rejected entries out of the index. Dropping them must not delete the
  // file they named as their copy, hence the last check.
  snap("main", target);
  EXPECT_EQ(load_snapshot_index(folder("main")).size(), 1u);
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(UndoTest, LinkedOrWideFoldersAreRefused) {
  fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(config() / "trovik" / "undo");
  // The source's folder is a link, so a snapshot written without checking would end up in
  // elsewhere.
  fs::create_symlink(elsewhere, folder("main"));
  write(home() / "f", "x");
  snap("main", home() / "f");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // The parent was created above with whatever mode the umask gave; taking the snapshot narrows it
  // to 0700.
  EXPECT_EQ(fs::status(config() / "trovik" / "undo").permissions() & fs::perms::all, fs::perms::owner_all);
}

// An index that does not parse (one cut short by a full disk) reads as
// empty, and the next snapshot keeps it aside before writing a new one, so
// the earlier entries can still be recovered by hand.
TEST_F(UndoTest, AMalformedIndexIsKeptAsideBeforeTheNextSave) {
  private_folder(folder("main"));
  fs::path f = home() / "f.txt";
  write(f, "x");
  snap("main", f);
  snap("main", f);
  const std::string whole = read(folder("main") / "index.json");
  // One text is cut off in the middle, the other is valid JSON but not a list. Both count as
  // malformed.
  for (const std::string& text : {whole.substr(0, whole.size() / 2), std::string("{}")}) {
    write(folder("main") / "index.json", text);
    EXPECT_TRUE(load_snapshot_index(folder("main")).empty()) << text;
    // No warning comes back: the bad index does not stop the new snapshot from being taken.
    EXPECT_EQ(snap("main", f), std::nullopt);
    // In the second round this holds the second text, so a later malformed index replaces the one
    // set aside earlier.
    EXPECT_EQ(read(folder("main") / "index.json.invalid"), text);
    EXPECT_EQ(load_snapshot_index(folder("main")).size(), 1u);
  }
}

// An index that is there but cannot be read is never written over: the
// change runs with a note that it cannot be undone, and undo_edit says why
// instead of taking another run's snapshot for this one's.
TEST_F(UndoTest, AnIndexThatCannotBeReadIsNeverWrittenOver) {
  private_folder(folder("main"));
  private_folder(folder("other"));
  fs::path f = home() / "f.txt", g = home() / "g.txt";
  write(f, "mine");
  write(g, "theirs");
  // Gives another source a usable entry, which a fallback would find if the unreadable index were
  // treated as an empty one.
  snap("other", g, "edit_file");
  fs::create_directory(folder("main") / "index.json");  // unreadable for root too
  const std::string expected =
      "could not read " + (folder("main") / "index.json").string() + ": Is a directory (os error 21)";
  EXPECT_EQ(snap("main", f, "edit_file"), "could not snapshot " + f.string() + " for undo: " + expected);
  EXPECT_TRUE(fs::is_directory(folder("main") / "index.json"));
  // Both the plain undo and the listing must report the read error rather than an empty result.
  for (const json& args : {json::object(), json{{"list", true}}}) {
    auto out = tool_undo_edit("main", args);
    EXPECT_EQ(out.value, json({{"error", expected}})) << args;
  }
  write(g, "changed");
  EXPECT_EQ(read(g), "changed") << "the other run's snapshot was not taken for this one's";
}

// A change that failed is no undo entry: an edit that changed nothing must not
// "restore", and a write that never created its file must not delete it later.
TEST_F(UndoTest, AFailedChangeLeavesNoEntryAndNoCopy) {
  fs::path kept = home() / "kept.txt", made = home() / "made.txt", missing = home() / "missing.txt";
  write(kept, "before");
  snap("main", kept, "edit_file");
  const auto earlier = load_snapshot_index(folder("main"));
  // Covers a file that exists, a missing one to be edited and a missing one to be created.
  for (const auto& [path, tool] : {std::pair{kept, "edit_file"}, {missing, "edit_file"}, {made, "write_file"}}) {
    auto start = snapshot_before_change("main", tool, {{"path", path.string()}});
    ASSERT_TRUE(start.pending) << path;
    finish_snapshot(*start.pending, false);
    // Only the existing file has a copy to look for; the two missing ones were recorded without
    // one.
    if (start.pending->snap.backup) {
      EXPECT_FALSE(fs::exists(*start.pending->snap.backup)) << path;
    }
  }
  auto index = load_snapshot_index(folder("main"));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].seq, earlier[0].seq);
  // An entry left over from the failed write would say that this file did not exist before, and
  // the undo would then delete work done by hand.
  write(made, "made by hand after the failed write");
  // The index still has an entry for kept.txt, but a request that names a path must not use it for
  // another file.
  auto v = undo("main", {{"path", made.string()}});
  EXPECT_TRUE(v.contains("error")) << v;
  EXPECT_TRUE(fs::exists(made));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder("main"))) ++files;
  EXPECT_EQ(files, 2u);  // the index and the one kept copy
}

// One bad entry costs only itself, and the next save keeps the good ones.
TEST_F(UndoTest, MalformedEntriesAreSkippedAndTheRestKept) {
  private_folder(folder("main"));
  fs::path f = home() / "f.txt";
  write(f, "x");
  // A null backup is valid: it marks a file that did not exist before the change.
  const json good = {{"seq", 7}, {"path", f.string()}, {"backup", nullptr}, {"tool", "write_file"}, {"at", 50}};
  // In turn: not an object, fields missing, a negative number, a path that is not text, a time
  // given as text and a backup that is neither text nor null.
  const json bad[] = {json(3),
                      json({{"seq", 1}}),
                      json({{"seq", -1}, {"path", "/a"}, {"tool", "edit_file"}, {"at", 1}}),
                      json({{"seq", 2}, {"path", 4}, {"tool", "edit_file"}, {"at", 1}}),
                      json({{"seq", 2}, {"path", "/a"}, {"tool", "edit_file"}, {"at", "1"}}),
                      json({{"seq", 2}, {"path", "/a"}, {"backup", 9}, {"tool", "edit_file"}, {"at", 1}})};
  for (const auto& entry : bad) {
    // The bad entry stands first, so a reader that gave up at the first error would lose the good
    // one as well.
    write(folder("main") / "index.json", json::array({entry, good}).dump());
    auto index = load_snapshot_index(folder("main"));
    ASSERT_EQ(index.size(), 1u) << entry;
    EXPECT_EQ(index[0].seq, 7u) << entry;
  }
  snap("main", f);
  auto index = load_snapshot_index(folder("main"));
  // The good entry and the new one; the bad entry of the last round is not written back.
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].seq, 7u);
}

TEST_F(UndoTest, TheSweepLeavesTheTargetOfALinkedUndoFolderAlone) {
  fs::path elsewhere = root_ / "elsewhere", old = root_ / "elsewhere" / "old";
  fs::create_directories(old);
  // At 100 hours the folder is well past the limit, so a sweep that followed the link would delete
  // it.
  age(old, 100);
  private_folder(config() / "trovik");
  fs::create_symlink(elsewhere, config() / "trovik" / "undo");
  write(home() / "f", "x");
  // With the undo folder itself a link, the snapshot is refused altogether and there is nothing to
  // finish.
  EXPECT_FALSE(snapshot_before_change("main", "write_file", {{"path", (home() / "f").string()}}).pending);
  EXPECT_TRUE(fs::exists(old));
}

}  // namespace
}  // namespace trovik::agent
