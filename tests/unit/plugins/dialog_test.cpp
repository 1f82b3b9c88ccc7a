/*
 * Turns file-dialog filter extensions into glob patterns and runs them through fnmatch against
 * file names, since the matching is what counts and not the pattern's spelling.
 */
#include "platform/plugins/dialog.hpp"

#include <fnmatch.h>
#include <gtest/gtest.h>

using trovik::platform::dialog::extension_pattern;

namespace {

// The dot is part of the match, so a file named just `png` fails. `*` and an empty extension take
// every file, while brackets stand for themselves.
TEST(Dialog, FilterExtensionsMatchInAnyCase) {
  struct Case {
    const char* extension;
    const char* file;
    bool matches;
  } cases[] = {
      {"png", "shot.png", true},   {"png", "shot.PNG", true},       {"png", "shot.Png", true},
      {"png", "shot.jpg", false},  {"png", "png", false},           {"png", "shot.png.txt", false},
      {"tar.gz", "a.tar.gz", true}, {"tar.gz", "a.TAR.GZ", true},   {"tar.gz", "a.gz", false},
      {"md", "notes.md", true},    {"*", "anything", true},         {"", "anything", true},
      {"c++", "x.c++", true},      {"[ch]", "x.c", false},          {"[ch]", "x.[ch]", true},
  };
  // fnmatch returns 0 for a match.
  for (const auto& c : cases)
    EXPECT_EQ(fnmatch(extension_pattern(c.extension).c_str(), c.file, 0) == 0, c.matches)
        << c.extension << " / " << c.file << " -> " << extension_pattern(c.extension);
}

}  // namespace
