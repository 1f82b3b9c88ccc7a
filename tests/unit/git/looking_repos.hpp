#pragma once
// Repositories built with the real git in which only looking could make
// git run a program: a partial clone whose promisor remote names the
// upload-pack program a lazy fetch starts, a submodule with a clean filter
// that the superproject's .gitmodules asks to have looked into, and diff
// drivers with programs of their own. Every such program notes its name in
// the fixture's marker file before doing its job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trovik::testing {

struct LookingRepos {
  std::filesystem::path partial_clone;  // HEAD's blobs are still at the remote; a staged rename needs one
  std::filesystem::path superproject;   // submodule "sm", its f.txt touched
  std::filesystem::path drivers;        // a.txt, b.txt changed since the last commit
  std::filesystem::path marker;

  std::string marks() const {
    std::ifstream in(marker);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A later time on the submodule's file, so that a status inside it has to read it again.
  void touch_submodule() const {
    static int step = 0;
    auto file = superproject / "sm" / "f.txt";
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() +
                                               std::chrono::seconds(10 + ++step));
  }
};

inline LookingRepos make_looking_repos(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  LookingRepos r{dir / "partial", dir / "super", dir / "drivers", dir / "MARKS"};
  const std::string script = R"(set -e
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@b GIT_COMMITTER_NAME=a GIT_COMMITTER_EMAIL=a@b
D="$PWD"
note() { printf '#!/bin/sh\necho %s >> "%s/MARKS"\n%s\n' "$1" "$D" "$2" > "$D/$1.sh"; chmod +x "$D/$1.sh"; }
note uploadpack 'exec git-upload-pack "$@"'
note clean 'cat'
note textconv 'cat "$1"'
note extdiff 'true'

git init -q -b main origin
seq 1 200 > origin/a.txt
git -C origin add a.txt && git -C origin commit -q -m one
seq 1 210 > origin/a.txt && git -C origin commit -q -a -m two
git -C origin config uploadpack.allowFilter true
git -C origin config uploadpack.allowAnySHA1InWant true
git clone -q --no-checkout --filter=blob:none "file://$D/origin" partial
cd partial
git config remote.origin.uploadpack "$D/uploadpack.sh"
git read-tree HEAD
seq 1 205 > b.txt && git add b.txt && git rm -q --cached a.txt
cd "$D"

git init -q -b main sub
echo x > sub/f.txt && git -C sub add f.txt && git -C sub commit -q -m s
git init -q -b main super
cd super
echo top > top.txt && git add top.txt
git -c protocol.file.allow=always submodule add -q "$D/sub" sm
git config -f .gitmodules submodule.sm.ignore none
git add .gitmodules && git commit -q -m super
git -C sm config filter.mark.clean "$D/clean.sh"
info="$(git -C sm rev-parse --absolute-git-dir)/info" && mkdir -p "$info" && echo '* filter=mark' > "$info/attributes"
cd "$D"

git init -q -b main drivers
cd drivers
printf 'a.txt diff=conv\nb.txt diff=ext\n' > .gitattributes
echo one > a.txt && echo one > b.txt
git add -A && git commit -q -m one
echo two > a.txt && echo two > b.txt
git config diff.conv.textconv "$D/textconv.sh"
git config diff.ext.command "$D/extdiff.sh"
git config diff.external "$D/extdiff.sh"
)";
  std::ofstream(dir / "make.sh") << script;
  EXPECT_EQ(std::system(("cd '" + dir.string() + "' && sh make.sh >/dev/null 2>&1").c_str()), 0);
  fs::remove(r.marker);
  r.touch_submodule();
  return r;
}

// Runs `line` with plain git, as a shell would outside the app.
inline void run_plain(const std::filesystem::path& folder, const std::string& line) {
  (void)std::system(("cd '" + folder.string() + "' && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 " + line +
                     " </dev/null >/dev/null 2>&1")
                        .c_str());
}

// The fixtures are live: plain git runs each program.
inline void expect_programs_run_by_plain_git(const LookingRepos& r) {
  r.touch_submodule();
  run_plain(r.superproject, "git status");
  run_plain(r.drivers, "git diff");
  run_plain(r.drivers, "git log -p -1");
  run_plain(r.partial_clone, "git status");
  for (const char* program : {"uploadpack", "clean", "textconv", "extdiff"})
    EXPECT_NE(r.marks().find(program), std::string::npos) << program << " did not run with plain git";
}

}  // namespace trovik::testing
