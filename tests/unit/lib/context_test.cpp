// The compiled-in context: which framework commands pages may call, and the
// embedded asset table.
#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/assets.hpp"
#include "platform/scheme.hpp"

namespace trovik {
namespace {

TEST(Permissions, GrantTheTableToEveryWindowAndNothingElse) {
  auto p = context::window_permissions();
  struct Case {
    const char* command;
    bool allowed;
  } cases[] = {
      {"plugin:window|set_size", true},         {"plugin:window|start_dragging", true},
      {"plugin:webview|set_webview_zoom", true}, {"plugin:event|listen", true},
      {"plugin:app|version", true},             {"plugin:dialog|open", true},
      {"plugin:opener|open_url", true},         {"plugin:process|restart", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:window|set_title", false},       {"plugin:window|set_content_protected", false},
      {"plugin:window|set_skip_taskbar", false}, {"plugin:window|set_icon", false},
      {"plugin:dialog|message", false},         {"plugin:process|exit", false},
      {"plugin:global-shortcut|register_all", false}, {"plugin:window|set_size ", false},
  };
  for (const char* label : {"main", "overlay", "copilot", "scrivo", "shield"})
    for (const auto& c : cases) EXPECT_EQ(p.allows(label, c.command), c.allowed) << label << " " << c.command;
  EXPECT_FALSE(p.allows("other", "plugin:window|set_size"));
}

TEST(Assets, LookupIsByExactKeyAndEntriesDecompress) {
  auto all = context::assets();
  ASSERT_FALSE(all.empty());
  const auto* index = context::find_asset("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  auto html = platform::decompress(*index);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<html"), std::string::npos);
  for (const char* missing : {"index.html", "/index.htm", "/index.html/", "/", "/../index.html", "/INDEX.HTML"})
    EXPECT_EQ(context::find_asset(missing), nullptr) << missing;
  for (const auto& a : all) EXPECT_TRUE(platform::decompress(a)) << a.key;
}

TEST(Assets, EveryPageOfTheWindowTableIsEmbedded) {
  for (const auto& w : context::generate_context().windows)
    EXPECT_NE(context::find_asset("/" + w.page), nullptr) << w.page;
}

}  // namespace
}  // namespace trovik
