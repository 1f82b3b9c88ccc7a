// The tray icon through the real indicator library: on a bus with no tray
// host, and with a tray host of our own that reads the icon and menu the way
// a desktop panel does.
#include "platform/plugins/tray.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "fake_service.hpp"
#include "page_call.hpp"
#include "runtime/runtime.hpp"

namespace trovik::platform {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;

// A one-colour PNG of the given size. The buffer belongs to GLib, so its bytes are copied into the
// vector before g_free; a failed save would show up as an empty vector.
std::vector<unsigned char> png_image(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
  std::vector<unsigned char> bytes(data, data + size);
  g_free(data);
  g_object_unref(pixbuf);
  return bytes;
}

using Kind = TrayItem::Kind;

// The tests rely on these positions: 1 is ask, 5 is taskbar, 7 is quit, and the total is 8.
// Whoever adds or moves an entry has to change the indexes and counts below as well. The taskbar
// entry starts ticked, which the toggle checks expect.
std::vector<TrayItem> menu_items() {
  return {
      {Kind::Item, "show", "Open Nolari Zuvavez"},
      {Kind::Item, "ask", "Ask Nolari at cursor\u2026 (Ctrl+Shift+Space)"},
      {Kind::Item, "toggle", "Toggle Nolari Ocella (Ctrl+Shift+Q)"},
      {Kind::Item, "copilot", "Nolari Navari bar (Ctrl+Shift+\\)"},
      {Kind::Separator, "", ""},
      {Kind::Check, "taskbar", "Show in Taskbar", true},
      {Kind::Separator, "", ""},
      {Kind::Item, "quit", "Quit Nolari Zuvavez"},
  };
}

// Gives each test an app, and a config whose callbacks write down what the tray reports in chosen
// and hosts.
class Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because it sets DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR, which must be in
    // place before the tray looks for a bus or a folder for its icon.
    testing::own_session_bus();
    runtime::set_gui_thread();
    Context context;
    context.identifier = "com.nolari.zuvavez.test";
    app = testing::app_with(nullptr, {}, context);
  }
  // The callbacks hold a pointer to the fixture, so a tray made from this config must not report
  // anything after the test has ended. The tests keep their tray in a local variable, which goes
  // before the fixture does.
  TrayConfig config() {
    TrayConfig c;
    c.icon_png = png_image(32, 32);
    c.tooltip = "Nolari Zuvavez";
    c.items = menu_items();
    c.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    c.on_host = [this](bool shown) { hosts.push_back(shown); };
    return c;
  }
  static std::vector<GtkWidget*> children(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    // Frees the list alone. The widgets still belong to the menu, so the returned pointers hold as
    // long as the menu keeps them.
    g_list_free(list);
    return out;
  }
  std::unique_ptr<App> app;
  std::vector<std::string> chosen;
  std::vector<bool> hosts;  // what on_host heard, in order
};

TEST_F(Tray, TheMenuHoldsTheItemsInOrderWithTheirKinds) {
  auto tray = create_tray(*app, config());
  ASSERT_TRUE(tray);
  auto widgets = children(tray->menu());
  auto items = menu_items();
  // Has to be fatal, since the loop uses the index of one list on the other.
  ASSERT_EQ(widgets.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    GtkWidget* w = widgets[i];
    EXPECT_TRUE(gtk_widget_get_visible(w));
    switch (items[i].kind) {
      case Kind::Separator:
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(w));
        // Leaves this round of the loop, while the breaks below leave just the switch and go on to
        // the label and sensitivity checks, which are of no use for a separator.
        continue;
      case Kind::Check:
        ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(w));
        EXPECT_EQ(bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w))), items[i].checked);
        break;
      case Kind::Item:
        // Check and separator items are menu items too in GTK's class tree, so a plain item is
        // told by being neither of them.
        EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(w) || GTK_IS_SEPARATOR_MENU_ITEM(w));
        break;
    }
    EXPECT_EQ(gtk_menu_item_get_label(GTK_MENU_ITEM(w)), items[i].text);
    EXPECT_TRUE(gtk_widget_get_sensitive(w));
  }
}

TEST_F(Tray, ChoosingAnItemReportsItsId) {
  auto tray = create_tray(*app, config());
  for (GtkWidget* w : children(tray->menu()))
    if (!GTK_IS_SEPARATOR_MENU_ITEM(w)) gtk_menu_item_activate(GTK_MENU_ITEM(w));
  // Six ids for eight entries, as the two separators are passed over. Activating taskbar also
  // flips its tick, and that must still give one report, not two.
  EXPECT_EQ(chosen, (std::vector<std::string>{"show", "ask", "toggle", "copilot", "taskbar", "quit"}));
}

TEST_F(Tray, SetCheckedMovesTheTickWithoutReportingAChoice) {
  auto tray = create_tray(*app, config());
  // Position 5 in menu_items, counting the separator at 4. The pointer stays good while tray keeps
  // the menu alive.
  auto* taskbar = GTK_CHECK_MENU_ITEM(children(tray->menu())[5]);
  // The tick starts on, so the first value is a real change, the second true in a row asks for the
  // state it already has, and the last one leaves it off for the thread check further down.
  for (bool on : {false, true, true, false}) {
    tray->set_checked("taskbar", on);
    EXPECT_EQ(bool(gtk_check_menu_item_get_active(taskbar)), on);
  }
  // A plain item has no tick and the second id does not exist. Both calls must pass without an
  // error and without a report.
  tray->set_checked("show", true);
  tray->set_checked("nothing", true);
  EXPECT_TRUE(chosen.empty());

  // From another thread it lands on the GUI thread.
  std::thread([&] { tray->set_checked("taskbar", true); }).join();
  // The thread has ended by now, but the tick may move only when the main context runs, so the
  // test pumps instead of checking at once. The loop above left it off, so seeing it on proves
  // that the call arrived.
  EXPECT_TRUE(pump_until([&] { return gtk_check_menu_item_get_active(taskbar); }));
  EXPECT_TRUE(chosen.empty());
  // The user's own choice still reports.
  gtk_menu_item_activate(GTK_MENU_ITEM(taskbar));
  // One entry for the one activation: the calls to set_checked before it added nothing.
  EXPECT_EQ(chosen, (std::vector<std::string>{"taskbar"}));
}

// The last two images start like a real PNG, so looking at the signature alone would let them
// pass. One keeps the first half of a good file, the other just its 8 signature bytes.
TEST_F(Tray, ABrokenImageIsRefused) {
  auto good = png_image(32, 32);
  const std::pair<const char*, std::vector<unsigned char>> images[] = {
      {"empty", {}},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated", std::vector<unsigned char>(good.begin(), good.begin() + long(good.size() / 2))},
      {"signature only", std::vector<unsigned char>(good.begin(), good.begin() + 8)},
  };
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    auto c = config();
    c.icon_png = bytes;
    try {
      create_tray(*app, std::move(c));
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // rfind with position 0 tests for a prefix. What follows the prefix is left open and printed
      // if the check fails.
      EXPECT_EQ(std::string(e.what()).rfind("failed to decode the tray icon image: ", 0), 0u) << e.what();
    }
  }
}

// Ids are how a choice is reported, so an item needs one and no two may share it, even across
// kinds: the last case clashes a plain item with a check item. Separators have an empty id and are
// not refused for it, as menu_items holds two of them.
TEST_F(Tray, AnItemThatCannotBeMadeIsRefused) {
  struct Case {
    std::vector<TrayItem> items;
    std::string error;
  };
  const Case cases[] = {
      {{{Kind::Item, "", "Nameless"}}, "the tray menu item \"Nameless\" has no id"},
      {{{Kind::Check, "", "Tick"}}, "the tray menu item \"Tick\" has no id"},
      {{{Kind::Item, "a", "A"}, {Kind::Separator, "", ""}, {Kind::Check, "a", "Again"}},
       "the tray menu id \"a\" is used twice"},
  };
  for (const auto& c : cases) {
    auto cfg = config();
    cfg.items = c.items;
    try {
      create_tray(*app, std::move(cfg));
      ADD_FAILURE() << "accepted: " << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Ends as soon as the warning shows: the indicator library's fallback icon,
// due 100 ms later, reads one entry past GTK's icon search path, which faults
// now and then on the sanitizer's heap.
TEST_F(Tray, NoTrayHostIsNoFailure) {
  std::FILE* log = std::tmpfile();
  ASSERT_TRUE(log);
  std::fflush(stderr);
  // Keeps the real stderr so that it can be put back. The redirection is made on descriptor 2
  // itself, which also catches output that does not go through our own C++ streams.
  int kept = ::dup(2);
  ::dup2(::fileno(log), 2);
  auto logged = [&] {
    std::fflush(stderr);
    // Descriptor 2 and the log share one file offset after dup2. Seeking to the end yields the
    // size and leaves the offset where the next message belongs, and pread does not move it, so
    // reading the log cannot make later output overwrite earlier lines.
    std::string text(static_cast<std::size_t>(::lseek(::fileno(log), 0, SEEK_END)), '\0');
    if (!text.empty()) ::pread(::fileno(log), text.data(), text.size(), 0);
    return text;
  };
  auto tray = create_tray(*app, config());
  bool warned = pump_until([&] { return logged().find("[tray] no tray host") != std::string::npos; });
  // The text is taken and stderr restored before the first assertion after the redirect, because a
  // failing ASSERT returns from the test at once and would leave descriptor 2 pointing at the log.
  std::string err = logged();
  ::dup2(kept, 2);
  ::close(kept);
  std::fclose(log);
  ASSERT_TRUE(tray);
  EXPECT_TRUE(warned) << err;
  // The callback is told once, with false, that there is no host.
  EXPECT_EQ(hosts, std::vector<bool>{false});
  EXPECT_EQ(children(tray->menu()).size(), 8u);
}

TEST_F(Tray, MadeFromAnotherThread) {
  // Needs the namespace, because inside the test the plain name means the fixture class.
  std::shared_ptr<platform::Tray> tray;
  std::thread maker([&] { tray = create_tray(*app, config()); });
  // Pumping comes before join: if create_tray passes work to the GUI thread, a join here would
  // block the very thread that has to do it.
  pump_until([&] { return tray != nullptr; });
  maker.join();
  ASSERT_TRUE(tray);
  EXPECT_EQ(children(tray->menu()).size(), 8u);
}

}  // namespace
}  // namespace trovik::platform

namespace trovik::platform {
namespace {

// The handlers of FakeWatcher compare against these method and property names, so a name changed
// here has to change there too.
const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Records the items that register, as the desktop's watcher would. One that
// holds the first registration leaves it unconfirmed until the next.
class FakeWatcher {
 public:
  explicit FakeWatcher(bool hold_first) : hold_first_(hold_first) {}
  // Hands out a copy made under the lock, so the caller can use it while further registrations
  // come in. It is empty until a registration has been accepted.
  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard l(lock_);
    return item_;
  }
  int registrations() {
    std::lock_guard l(lock_);
    return registrations_;
  }

 private:
  const bool hold_first_;
  std::mutex lock_;
  std::optional<std::pair<std::string, std::string>> item_;  // bus name, object path
  int registrations_ = 0;
  // Declared last on purpose: it is built after the lock and the fields its handler uses, and
  // destroyed before them. Moved further up, a call could reach members that do not exist yet or
  // any more.
  testing::FakeService service_{
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
      [this](const std::string& sender, const std::string& method, GVariant* args, std::string&) -> GVariant* {
        if (method == "RegisterStatusNotifierItem") {
          const char* path;
          g_variant_get(args, "(&s)", &path);
          std::lock_guard l(lock_);
          // The count goes up first, whether or not the watcher holds. With hold_first_ the first
          // call makes it 1 and returns with item_ still empty; the second makes it 2 and falls
          // through to store the item.
          if (++registrations_ == 1 && hold_first_) return nullptr;
          item_.emplace(sender, path);
        }
        return g_variant_new("()");
      },
      [](const std::string& name) -> GVariant* {
        // Tells the indicator that a panel is there; this is what sets these tests apart from
        // NoTrayHostIsNoFailure.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        if (name == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
        return nullptr;
      }};
};

// One entry as read from the bus. An empty type means an ordinary item, and a toggle_state of -1
// means that the entry sent none.
struct MenuEntry {
  int id;
  std::string type, label, toggle_type;
  int toggle_state;
};

// The exported menu's top level, as a panel reads it.
std::vector<MenuEntry> exported_menu(GDBusConnection* bus, const std::string& name, const std::string& path) {
  std::string error;
  // Asks for the tree below item 0, the root, with no limit on depth and an empty property list,
  // which stands for all properties.
  GVariant* reply = testing::call_pumping(bus, name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
  EXPECT_TRUE(reply) << error;
  std::vector<MenuEntry> entries;
  if (!reply) return entries;
  guint revision;
  GVariant* root;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // The root is a triple of id, properties and children; index 2 picks the children.
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child comes wrapped in a variant of its own and must be unpacked before its fields can
    // be read.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e{};
    GVariant* props;
    // The null skips the child's own children, as this menu has a single level.
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
    const char* text;
    // The text is borrowed from props, so it is copied into the entry before props is released at
    // the end of the round.
    if (g_variant_lookup(props, "type", "&s", &text)) e.type = text;
    if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
    if (g_variant_lookup(props, "toggle-type", "&s", &text)) e.toggle_type = text;
    // Set beforehand because a failed lookup leaves the variable as it was.
    e.toggle_state = -1;
    g_variant_lookup(props, "toggle-state", "i", &e.toggle_state);
    bool visible = true;
    if (g_variant_lookup(props, "visible", "b", &visible) && !visible) e.type = "hidden";
    entries.push_back(e);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

// What a panel reads and does: the icon, title and menu, and clicks on it.
void check_host_view(FakeWatcher& watcher, platform::Tray& tray, const std::vector<std::string>& chosen) {
  // Takes the item without a check, so the caller must have waited until the watcher holds one.
  auto [name, path] = *watcher.item();
  // A connection of its own, so the reads and clicks come over the bus from another client, as a
  // panel's would.
  GDBusConnection* host = testing::connect_to_bus();

  std::string error;
  GVariant* all = testing::call_pumping(host, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                        g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error);
  ASSERT_TRUE(all) << error;
  GVariant* props = g_variant_get_child_value(all, 0);
  // A missing property reads as empty text, so the comparison fails with a message rather than on
  // a null pointer.
  auto text = [&](const char* key) {
    const char* value = "";
    g_variant_lookup(props, key, "&s", &value);
    return std::string(value);
  };
  EXPECT_EQ(text("Title"), "Nolari Zuvavez");
  EXPECT_EQ(text("Status"), "Active");
  // The icon a panel finds by theme path and name is the image we gave, whole.
  std::string file = text("IconThemePath") + "/" + text("IconName") + ".png";
  GError* e = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), &e);
  ASSERT_TRUE(icon) << file << ": " << (e ? e->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  EXPECT_EQ(file.rfind(g_get_user_runtime_dir(), 0), 0u) << file;
  g_object_unref(icon);
  const char* menu_path = nullptr;
  ASSERT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu_path));
  // Copied because the path is borrowed from props, which is released on the next line while the
  // path is used to the end of the function.
  std::string menu = menu_path;
  g_variant_unref(props);
  g_variant_unref(all);

  auto entries = exported_menu(host, name, menu);
  auto items = menu_items();
  ASSERT_EQ(entries.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    if (items[i].kind == Kind::Separator) {
      EXPECT_EQ(entries[i].type, "separator");
      continue;
    }
    EXPECT_EQ(entries[i].type, "");
    EXPECT_EQ(entries[i].label, items[i].text);
    EXPECT_EQ(entries[i].toggle_type, items[i].kind == Kind::Check ? "checkmark" : "");
    // The check item starts ticked in menu_items, so it must say 1; the others send no state and
    // keep the -1 set by exported_menu.
    EXPECT_EQ(entries[i].toggle_state, items[i].kind == Kind::Check ? 1 : -1);
  }

  // A click in the panel is a menu choice here.
  for (std::size_t i : {1u, 5u, 7u}) {
    // The event carries the id the menu itself gave out, not the position in the list, since the
    // two need not agree.
    GVariant* done =
        testing::call_pumping(host, name.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", entries[i].id, "clicked", g_variant_new_string(""), 0u), &error);
    ASSERT_TRUE(done) << error;
    g_variant_unref(done);
  }
  // The reply to a click may arrive before the choice is reported, so the test waits for all three
  // before it compares them.
  EXPECT_TRUE(pump_until([&] { return chosen.size() == 3; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"ask", "taskbar", "quit"}));

  // A tick moved by the program reaches the panel too.
  tray.set_checked("taskbar", false);
  // Going through true makes the last call a real change, even if the click on taskbar has already
  // cleared the tick.
  tray.set_checked("taskbar", true);
  tray.set_checked("taskbar", false);
  // Fetches the whole menu again on each try, until position 5, the taskbar entry, shows as
  // unticked.
  EXPECT_TRUE(pump_until([&] { return exported_menu(host, name, menu)[5].toggle_state == 0; }));
  EXPECT_EQ(chosen.size(), 3u);
  g_object_unref(host);
}

// A host that leaves the icon unconfirmed is asked again; the same recovers an
// icon whose start-up race lost the indicator's own registration.
TEST_F(Tray, ATrayHostGetsTheIconTitleAndMenuAndItsClicksComeBack) {
  for (bool hold_first : {false, true}) {
    SCOPED_TRACE(hold_first ? "the host holds the first registration" : "the host answers at once");
    // Both rounds write to the same fixture vectors, so the second would otherwise start with the
    // first one's clicks and host reports.
    chosen.clear();
    hosts.clear();
    // Made before the tray, so the host is already on the bus when the icon looks for one, and
    // destroyed after it.
    FakeWatcher watcher(hold_first);
    // An icon of its own: one that lost the start-up race stays on the bus.
    Context context;
    context.identifier = hold_first ? "com.nolari.zuvavez.held" : "com.nolari.zuvavez.answered";
    auto own_app = testing::app_with(nullptr, {}, context);
    auto tray = create_tray(*own_app, config());
    // Longer than the usual 5 s, as in the holding round the item appears only with the second
    // registration.
    ASSERT_TRUE(pump_until([&] { return watcher.item().has_value(); }, 20s)) << "the icon never registered";
    if (hold_first) {
      EXPECT_GE(watcher.registrations(), 2);
    }
    // The host is told once, whichever registration it took.
    EXPECT_TRUE(pump_until([&] { return hosts == std::vector<bool>{true}; })) << hosts.size();
    check_host_view(watcher, *tray, chosen);
    // A failing ASSERT inside check_host_view returns from that function alone; without this line
    // the next round would run after it.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace trovik::platform
