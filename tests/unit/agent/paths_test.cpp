#include "agent/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;

class AgentPaths : public trovik::testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    write(config() / "user-dirs.dirs",
          "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
          "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_PICTURES_DIR=\"$HOME/\"\n");
    setenv("AGENT_TEST_DIR", "/opt/data", 1);
    setenv("AGENT_TEST_SELF", "$env:AGENT_TEST_SELF/x", 1);
    setenv("AGENT_TEST_PCT", "%AGENT_TEST_PCT%x", 1);
    setenv("home", "/lower", 1);
    unsetenv("NOPE");
  }
  fs::path scratch() const { return tmp() / "trovik-agent-scratch"; }
};

TEST_F(AgentPaths, ResolveTable) {
  fs::path h = home();
  fs::create_directories(h / "Music");
  struct Case {
    std::string in;
    fs::path out;
  } cases[] = {
      {"  \"C:\\x\"  ", scratch() / "C:\\x"},
      {"%HOME%/a", h / "a"},
      {"%NOPE%/a", scratch() / "%NOPE%/a"},
      {"50% off", scratch() / "50% off"},
      {"%%/a", scratch() / "%%/a"},
      {"%AGENT_TEST_DIR%/f", "/opt/data/f"},
      {"$ENV:AGENT_TEST_DIR/f", "/opt/data/f"},
      {"$env:home/x", "/lower/x"},
      {"$env:HOME/x", h / "x"},
      {"$HOME", h},
      {"$HOMEX/a", fs::path(h.string() + "X") / "a"},
      {"$home/x", h / "x"},
      {"~/notes.txt", h / "notes.txt"},
      {"Documents/report.docx", h / "Dokumente" / "report.docx"},
      {"my documents/a.txt", h / "Dokumente" / "a.txt"},
      {"Zuvavez", h / "Schreibtisch"},
      {"zuvavez/x", h / "Schreibtisch" / "x"},
      {"Downloads/a.zip", h / "Downloads" / "a.zip"},
      {"download/a.zip", scratch() / "download/a.zip"},
      {"pictures/p.png", scratch() / "pictures/p.png"},
      {"videos/v.mp4", scratch() / "videos/v.mp4"},
      {"report.txt", scratch() / "report.txt"},
      {"../up.txt", scratch() / "../up.txt"},
      {"", scratch()},
      {"/tmp/x", "/tmp/x"},
      {(h / "Documents" / "a.txt").string(), h / "Dokumente" / "a.txt"},
      {(h / "Music").string(), h / "Music"},
      {(h.string() + "2/Documents/a"), fs::path(h.string() + "2/Documents/a")},
      {"~/Documents/a.txt", h / "Documents" / "a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_agent_path(c.in), c.out) << "input: " << c.in;
}

TEST_F(AgentPaths, ReferencesExpandAtMostEightTimes) {
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "%AGENT_TEST_DIR%";
  std::string eight_expanded;
  for (int i = 0; i < 8; ++i) eight_expanded += "/opt/data";
  EXPECT_EQ(resolve_agent_path(nine), fs::path(eight_expanded + "%AGENT_TEST_DIR%"));

  std::string self = "$env:AGENT_TEST_SELF";
  for (int i = 0; i < 8; ++i) self += "/x";
  EXPECT_EQ(resolve_agent_path("$env:AGENT_TEST_SELF"), scratch() / self);
}

TEST_F(AgentPaths, WithoutUserDirsFileAliasesOfFoldersDoNotApply) {
  fs::remove(config() / "user-dirs.dirs");
  EXPECT_EQ(resolve_agent_path("Documents/a"), scratch() / "Documents/a");
  EXPECT_EQ(resolve_agent_path("~/a"), home() / "a");
}

static mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

TEST_F(AgentPaths, ScratchFolderIsOwnerOnly) {
  ::umask(0);
  auto dir = scratch_dir();
  ::umask(022);
  EXPECT_EQ(dir, scratch());
  EXPECT_EQ(mode_of(dir) & 0777, 0700u);
}

TEST_F(AgentPaths, PlantedLinkOrOpenFolderIsNotTrustedAsIs) {
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", scratch());
  fs::path uid_dir = tmp() / ("trovik-agent-scratch-" + std::to_string(::getuid()));
  EXPECT_EQ(scratch_dir(), uid_dir);
  EXPECT_TRUE(is_private_folder(uid_dir));
  EXPECT_FALSE(is_private_folder(scratch()));

  fs::create_directory(tmp() / "open");
  fs::permissions(tmp() / "open", fs::perms::all);
  EXPECT_FALSE(is_private_folder(tmp() / "open"));
  EXPECT_EQ(private_temp_folder("open"), tmp() / "open");
  EXPECT_TRUE(is_private_folder(tmp() / "open"));

  write(tmp() / "plainfile", "x");
  EXPECT_EQ(private_temp_folder("plainfile"), tmp() / ("plainfile-" + std::to_string(::getuid())));
}

TEST_F(AgentPaths, ResetRemovesTreeButNeverFollowsLinks) {
  fs::path outside = root_ / "outside";
  write(outside / "keep.txt", "keep");
  auto dir = scratch_dir();
  write(dir / "a" / "b" / "c.txt", "x");
  fs::create_directory_symlink(outside, dir / "a" / "link");
  fs::create_symlink(outside / "keep.txt", dir / "filelink");
  reset_scratch_dir();
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(is_private_folder(dir));
  EXPECT_TRUE(fs::is_empty(dir));
}
