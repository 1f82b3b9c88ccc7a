// Which local paths the allow-list lets pages read: by real path, never the
// configuration folder, only regular files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/file_access.hpp"

namespace trovik::platform {
namespace {
namespace fs = std::filesystem;

// root/
//   docs/a.png  docs/sub/b.txt  docs/pipe (FIFO)
//   docs/link_in -> docs/a.png   docs/link_out -> outside/secret.txt
//   docs/link_cfg -> config/trovik/settings.json
//   docs2/x.txt  outside/secret.txt  config/trovik/settings.json
//   docs_link -> docs   cfglink -> config
class FileAccessList : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file-access-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array. Each
    // test gets a tree of its own.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    for (auto d : {"docs/sub", "docs2", "outside", "config/trovik"}) fs::create_directories(root / d);
    for (auto f : {"docs/a.png", "docs/sub/b.txt", "docs2/x.txt", "outside/secret.txt", "config/trovik/settings.json"})
      std::ofstream(root / f) << f;
    // A FIFO exists but is not a regular file, and opening one to read would normally block until
    // a writer came.
    ASSERT_EQ(::mkfifo((root / "docs/pipe").c_str(), 0600), 0);
    fs::create_symlink(root / "docs/a.png", root / "docs/link_in");
    fs::create_symlink(root / "outside/secret.txt", root / "docs/link_out");
    fs::create_symlink(root / "config/trovik/settings.json", root / "docs/link_cfg");
    // These two links give whole folders a second name, to show that both entries and requests are
    // compared by where they really lead.
    fs::create_symlink(root / "docs", root / "docs_link");
    fs::create_symlink(root / "config", root / "cfglink");
  }
  // remove_all deletes a link itself and does not follow it to its target.
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
};

TEST_F(FileAccessList, ChecksTheRealPathAgainstTheEntries) {
  struct Case {
    const char* name;
    // An empty string in folders stands for root itself, since joining it only adds a trailing
    // slash.
    std::vector<std::string> files, folders;  // relative to root
    std::string request;                      // relative to root
    FileVerdict verdict;
    std::string real = "";  // relative to root, for Allowed
  };
  // A file that does not exist is Missing only where an allowed folder would hold it. Elsewhere it
  // is Refused, just like a file that exists there, so the verdict does not tell the two apart.
  // The config folder is refused even when an entry covers it or names a file in it.
  const Case cases[] = {
      {"allowed file", {"docs/a.png"}, {}, "docs/a.png", FileVerdict::Allowed, "docs/a.png"},
      {"a file entry covers nothing beside it", {"docs/a.png"}, {}, "docs/sub/b.txt", FileVerdict::Refused},
      {"allowed folder child", {}, {"docs"}, "docs/sub/b.txt", FileVerdict::Allowed, "docs/sub/b.txt"},
      {"sibling with a shared prefix", {}, {"docs"}, "docs2/x.txt", FileVerdict::Refused},
      {".. out of the folder", {}, {"docs"}, "docs/../outside/secret.txt", FileVerdict::Refused},
      {".. that stays inside", {}, {"docs"}, "docs/sub/../a.png", FileVerdict::Allowed, "docs/a.png"},
      {"link out of the folder", {}, {"docs"}, "docs/link_out", FileVerdict::Refused},
      {"link within the folder", {}, {"docs"}, "docs/link_in", FileVerdict::Allowed, "docs/a.png"},
      {"link into the config folder", {}, {"docs"}, "docs/link_cfg", FileVerdict::Refused},
      {"config folder inside an allowed folder", {}, {""}, "config/trovik/settings.json", FileVerdict::Refused},
      {"config file named outright", {"config/trovik/settings.json"}, {}, "config/trovik/settings.json",
       FileVerdict::Refused},
      {"config folder through another name", {}, {""}, "cfglink/trovik/settings.json", FileVerdict::Refused},
      {"the folder itself", {}, {"docs"}, "docs", FileVerdict::Refused},
      {"a folder inside", {}, {"docs"}, "docs/sub", FileVerdict::Refused},
      {"a FIFO inside", {}, {"docs"}, "docs/pipe", FileVerdict::Refused},
      {"missing file inside", {}, {"docs"}, "docs/none.png", FileVerdict::Missing},
      {"missing file outside", {}, {"docs"}, "outside/none.png", FileVerdict::Refused},
      {"missing file reached by ..", {}, {"docs"}, "docs/../outside/none.png", FileVerdict::Refused},
      {"missing file in the config folder", {}, {""}, "config/trovik/none.json", FileVerdict::Refused},
      {"folder entry given through a link", {}, {"docs_link"}, "docs/a.png", FileVerdict::Allowed, "docs/a.png"},
      {"request through a linked folder", {}, {"docs"}, "docs_link/sub/b.txt", FileVerdict::Allowed,
       "docs/sub/b.txt"},
      {"file entry given through a link", {"docs/link_in"}, {}, "docs/a.png", FileVerdict::Allowed, "docs/a.png"},
      {"nothing listed", {}, {}, "docs/a.png", FileVerdict::Refused},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty list, so no entry carries over. The path given here is the
    // folder that stays refused whatever is added.
    FileAccess access({root / "config/trovik"});
    // Adding has to succeed even for the config file named outright: it is the check that turns it
    // down, not the adding.
    for (const auto& f : c.files) ASSERT_TRUE(access.allow_file(root / f)) << c.name;
    for (const auto& d : c.folders) ASSERT_TRUE(access.allow_folder(root / d)) << c.name;
    fs::path request = root / c.request;
    auto got = access.check(request);
    EXPECT_EQ(got.verdict, c.verdict) << c.name;
    if (c.verdict == FileVerdict::Allowed) {
      // The expected path is resolved as well, because the temporary folder may itself be reached
      // through a link.
      EXPECT_EQ(got.real, fs::canonical(root / c.real)) << c.name;
      EXPECT_EQ(access.is_allowed(request), got.real) << c.name;
    } else {
      // is_allowed gives the real path or nothing, so Missing and Refused look the same through
      // it.
      EXPECT_EQ(access.is_allowed(request), std::nullopt) << c.name;
    }
  }
}

TEST_F(FileAccessList, AddsOnlyExistingEntriesOfTheRightKind) {
  struct Case {
    const char* name;
    bool folder;
    fs::path path;
  };
  const Case cases[] = {
      {"a folder as a file", false, root / "docs"},
      {"a FIFO as a file", false, root / "docs/pipe"},
      {"a missing file", false, root / "docs/none.png"},
      {"a relative file", false, "docs/a.png"},
      {"a file as a folder", true, root / "docs/a.png"},
      {"a missing folder", true, root / "nowhere"},
      {"a relative folder", true, "docs"},
      {"an empty path", true, ""},
  };
  for (const auto& c : cases) {
    FileAccess access({root / "config/trovik"});
    bool added = c.folder ? access.allow_folder(c.path) : access.allow_file(c.path);
    EXPECT_FALSE(added) << c.name;
    // A failed add must leave the list as it was. Taking docs as a file must not open what is in
    // it, and taking docs/a.png as a folder must not open that file.
    EXPECT_EQ(access.check(root / "docs/sub/b.txt").verdict, FileVerdict::Refused) << c.name;
    EXPECT_EQ(access.check(root / "docs/a.png").verdict, FileVerdict::Refused) << c.name;
  }
}

TEST_F(FileAccessList, ARelativePathIsRefusedWhereverTheProcessStands) {
  FileAccess access({root / "config/trovik"});
  ASSERT_TRUE(access.allow_folder(root / "docs"));
  auto before = fs::current_path();
  // From here docs/a.png names a real file in the allowed folder, so the refusal can only come
  // from the path being relative.
  fs::current_path(root);
  EXPECT_EQ(access.check("docs/a.png").verdict, FileVerdict::Refused);
  // The current folder belongs to the whole process, so it is put back before the tree is deleted
  // and other tests run.
  fs::current_path(before);
}

TEST_F(FileAccessList, AFileMadeLaterInAnAllowedFolderIsServed) {
  FileAccess access({root / "config/trovik"});
  ASSERT_TRUE(access.allow_folder(root / "docs"));
  // The Missing verdict is not kept: the same request is looked up on disk again and passes once
  // the file is there.
  EXPECT_EQ(access.check(root / "docs/new.txt").verdict, FileVerdict::Missing);
  std::ofstream(root / "docs/new.txt") << "new";
  EXPECT_EQ(access.check(root / "docs/new.txt").verdict, FileVerdict::Allowed);
}

TEST_F(FileAccessList, TheConfigFolderIsRefusedEvenOnceItIsReplacedByALink) {
  // The folder may not exist when the list is made, and may come as a link.
  fs::path config_home = root / "home-config";
  // home-config does not exist yet, so the refused folder has no real path to resolve at this
  // point.
  FileAccess access({config_home / "trovik"});
  ASSERT_TRUE(access.allow_folder(root));
  fs::create_directories(config_home);
  // From now on the refused folder leads to config/trovik. The check has to resolve it at request
  // time: a path worked out only in the constructor would not match the settings file below.
  fs::create_symlink(root / "config/trovik", config_home / "trovik");
  EXPECT_EQ(access.check(root / "config/trovik/settings.json").verdict, FileVerdict::Refused);
  // Another file under the same root still passes, so the refusal above is about the config folder
  // alone.
  EXPECT_EQ(access.check(root / "docs/a.png").verdict, FileVerdict::Allowed);
}

TEST_F(FileAccessList, TheProcessListNeverServesTheAppsOwnFolders) {
  // These point the app's config, data and cache folders into the test tree. They have to be in
  // place before the free functions allow_folder and is_allowed are used, which work on one list
  // for the process.
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1), 0);
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1), 0);
  ASSERT_EQ(::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1), 0);
  for (const char* store : {"data/trovik/webview/cookies.sqlite", "cache/trovik/webview/x.bin"}) {
    fs::create_directories((root / store).parent_path());
    std::ofstream(root / store) << "private";
  }
  // All of root is allowed, so the three refusals below can only come from the folders the list
  // excludes by itself.
  ASSERT_TRUE(allow_folder(root));
  EXPECT_EQ(is_allowed(root / "config/trovik/settings.json"), std::nullopt);
  EXPECT_EQ(is_allowed(root / "data/trovik/webview/cookies.sqlite"), std::nullopt);
  EXPECT_EQ(is_allowed(root / "cache/trovik/webview/x.bin"), std::nullopt);
  EXPECT_EQ(is_allowed(root / "docs/a.png"), fs::canonical(root / "docs/a.png"));
}

}  // namespace
}  // namespace trovik::platform
