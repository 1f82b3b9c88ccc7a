/*
 * Compares the finished prompt texts character for character, so a changed space or line break
 * fails a test. Both prompt builders start with a context block, add optional parts only when they
 * hold something, and close with the user's question or a default instruction. The folder listing
 * is checked on its own and then inside a hover prompt, where its position matters.
 */
#include <gtest/gtest.h>

#include "commands/ask/ask_prompts.hpp"

namespace trovik::ask {
namespace {

// Closes a hover prompt that has no real question. The leading blank line belongs to the text, so
// it can follow whichever optional line came last.
const std::string kBrief =
    "\n\nBriefly explain what the user is hovering over in this screenshot. Be concise and helpful - a few sentences, "
    "no preamble.";
const std::string kAnalyze =
    "\n\nAnalyze what is shown in this screenshot. Describe what you see and provide helpful information about it.";

TEST(HoverPrompt, Table) {
  const std::string head = "[ZUVAVEZ HOVER CONTEXT]\nApplication: gedit\nWindow: notes.txt\nCursor position: (-5, 1200)";
  // Builds the same baseline question for each case and lets the case change only the fields it is
  // about.
  auto q = [](auto edit) {
    HoverQuestion h{std::nullopt, -5, 1200, "gedit", "notes.txt", std::nullopt, std::nullopt};
    edit(h);
    return h;
  };
  struct Case {
    const char* name;
    HoverQuestion in;
    std::string want;
  };
  // Blank means more than ASCII spaces: a question of a space, a tab and a no-break space still
  // gets the default instruction. Text that is not blank is inserted untrimmed.
  std::vector<Case> cases = {
      {"no question", q([](auto&) {}), head + kBrief},
      {"a blank question", q([](auto& h) { h.question = " \t\u00a0"; }), head + kBrief},
      {"element text keeps its spaces", q([](auto& h) { h.element_text = "  Save button "; }),
       head + "\nHovered element:   Save button " + kBrief},
      {"blank element text adds nothing", q([](auto& h) { h.element_text = "  "; }), head + kBrief},
      {"attachments and a question", q([](auto& h) {
         h.extra_context = "file a.txt: hi";
         h.question = "what is this?";
       }),
       head + "\n\n[ATTACHED BY THE USER]\nfile a.txt: hi\n\nThe user is hovering over this on their screen and asks: "
              "what is this?"},
  };
  for (const auto& c : cases) EXPECT_EQ(hover_prompt(c.in, std::nullopt), c.want) << c.name;
}

TEST(AnalysisPrompt, Table) {
  const std::string head = "[ZUVAVEZ CONTEXT]\nApplication: \nWindow: \nCursor position: (3, 4)";
  struct Case {
    const char* name;
    AnalysisInput in;
    std::string want;
  };
  // Unlike the hover prompt, a question of two spaces is kept here, giving three spaces after the
  // colon. Of the element parts, the blank one is left out, so no separator trails after Save.
  std::vector<Case> cases = {
      {"nothing known", {std::nullopt, 3, 4, "", "", "", "", ""}, head + kAnalyze},
      {"a blank question is still asked", {"  ", 3, 4, "", "", "", "", ""}, head + "\n\nUser question:   "},
      {"element parts not blank, joined", {std::nullopt, 3, 4, "", "", "button", "Save", " "},
       head + "\nElement under cursor: button \u00b7 Save" + kAnalyze},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis_prompt(c.in, std::nullopt), c.want) << c.name;
}

TEST(FolderListing, Blocks) {
  // The total of 120 exceeds the two entries given, so the header states both numbers. Directories
  // get a trailing slash.
  FolderListing many{"/home/u/p", {{"src", true}, {"a.txt", false}}, {"git repository", "node project"}, 120};
  EXPECT_EQ(format_folder_listing(many),
            "[FOLDER CONTENTS - real directory listing, not a guess]\nPath: /home/u/p\n"
            "Detected: git repository, node project\n120 items total (showing first 2):\n- src/\n- a.txt\n");
  // With total and entries equal, the short header is used, and it says "1 items" even for one. No
  // detected kinds means no Detected line.
  FolderListing all{"/t", {{"x", false}}, {}, 1};
  EXPECT_EQ(format_folder_listing(all), "[FOLDER CONTENTS - real directory listing, not a guess]\nPath: /t\n1 items:\n- x\n");
  HoverQuestion q{std::nullopt, 0, 0, "", "", std::nullopt, "notes"};
  // The listing has to follow the cursor line directly, which puts it ahead of the attached notes.
  EXPECT_NE(hover_prompt(q, all).find("(0, 0)\n\n[FOLDER CONTENTS"), std::string::npos);
}

}  // namespace
}  // namespace trovik::ask
