// Who hears an event: the registry's matching of listener and target forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/events.hpp"

namespace trovik::platform {
namespace {

using K = EventTarget::Kind;

TEST(Events, ListenersHearWhatIsSentToThemOrToEveryWindow) {
  EventRegistry registry;
  struct Listener {
    const char* page;
    EventTarget target;
  } listeners[] = {
      {"main", {K::Any, ""}},        {"main", {K::AnyLabel, "scrivo"}}, {"main", {K::Window, "main"}},
      {"scrivo", {K::Any, ""}},      {"scrivo", {K::Webview, "scrivo"}},
  };
  // ids[i] belongs to listeners[i], which lets the cases name listeners by index.
  std::vector<std::uint32_t> ids;
  for (const auto& l : listeners) ids.push_back(registry.listen_page(l.page, "e", l.target));
  std::uint32_t native = registry.listen_native("e", EventTarget::any(), [](const nlohmann::json&) {});

  // A listener with a label hears what is sent to that label, whichever page it lives on and
  // whatever the two kinds are: a Window target reaches a Webview listener. A page listener for
  // Any hears what is sent to its own page, while the native one hears even a label nobody else
  // has.
  struct Case {
    EventTarget sent;
    std::vector<int> heard;  // indexes into `listeners`
    bool native_hears;
  } cases[] = {
      {EventTarget::any(), {0, 1, 2, 3, 4}, true},
      {{K::AnyLabel, "main"}, {0, 2}, true},
      {{K::Window, "scrivo"}, {1, 3, 4}, true},
      {{K::Webview, "scrivo"}, {1, 3, 4}, true},
      {{K::WebviewWindow, "main"}, {0, 2}, true},
      {{K::AnyLabel, "overlay"}, {}, true},
  };
  for (const auto& c : cases) {
    std::vector<Delivery> pages;
    std::vector<NativeHandler> natives;
    registry.match("e", c.sent, pages, natives);
    std::vector<std::uint32_t> got;
    for (auto& d : pages) got.push_back(d.id);
    std::vector<std::uint32_t> want;
    for (int i : c.heard) want.push_back(ids[i]);
    // Only got is sorted. The heard indexes rise, so want is in order as long as later
    // registrations get higher ids.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << c.sent.label;
    EXPECT_EQ(natives.size(), c.native_hears ? 1u : 0u);
  }

  // One page listener goes by its id and two with the scrivo page, which leaves two of the five.
  // The native one is taken off by id as well.
  registry.unlisten("e", ids[0]);
  registry.drop_page("scrivo");
  registry.unlisten("e", native);
  std::vector<Delivery> pages;
  std::vector<NativeHandler> natives;
  registry.match("e", EventTarget::any(), pages, natives);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(natives.empty());
}

TEST(Events, TargetsAndNamesAreReadStrictly) {
  // A bare string is read as a label of any kind.
  EXPECT_EQ(EventTarget::from_json("main")->kind, K::AnyLabel);
  EXPECT_EQ(EventTarget::from_json({{"kind", "Window"}, {"label", "x"}})->label, "x");
  // An object needs a known kind, and a Window needs its label too; otherwise no target comes
  // back.
  for (const nlohmann::json& bad : {nlohmann::json{{"kind", "Window"}}, nlohmann::json{{"kind", "Elsewhere"}},
                                    nlohmann::json(3), nlohmann::json::object()})
    EXPECT_FALSE(EventTarget::from_json(bad)) << bad;
  for (const char* name : {"agent-progress", "trovik://drag-drop", "a_b:c/d"}) EXPECT_TRUE(valid_event_name(name));
  for (const char* name : {"", "two words", "semi;colon", "quote\""}) EXPECT_FALSE(valid_event_name(name)) << name;
}

}  // namespace
}  // namespace trovik::platform
