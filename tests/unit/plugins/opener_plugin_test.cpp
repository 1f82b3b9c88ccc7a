/*
 * Checks which URLs may be opened, that a URL reaches the default application unchanged, and how
 * files are revealed in their folder. FakeDesktop points the XDG variables at a temporary
 * directory whose handler script appends its argument to a log, and the tests read that log back.
 * FileManagerBus starts a private dbus-daemon per test and can serve ShowItems from a second
 * thread; without that thread `reveal` has to fall back to opening the folder. The log is shared
 * by the whole process, so a test that reads it deletes it first.
 */
#include "platform/plugins/opener_plugin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/opener.hpp"

namespace fs = std::filesystem;
using namespace trovik::platform;

namespace {

// A desktop of our own: the default application for folders and web links is
// a script that writes down what it was given. Set before GIO reads the dirs.
struct FakeDesktop {
  fs::path root;
  fs::path log;
  FakeDesktop() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/trovik-desktop-XXXXXX";
    root = mkdtemp(tmpl);
    log = root / "opened.log";
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    fs::path tool = root / "record.sh";
    // The temporary stream closes at the end of the statement, so the script is fully written
    // before anything runs it. It appends, giving one log line per launch.
    std::ofstream(tool) << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
    // A file made by ofstream has no execute bit, and the handler could not be launched without
    // it.
    chmod(tool.c_str(), 0755);
    // `%u` passes a single URL or path as the script's `$1`. The MIME list has to cover the types
    // that mimeapps.list assigns to this entry below.
    std::ofstream(root / "data/applications/fake-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << tool.string()
        << " %u\nMimeType=inode/directory;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\ninode/directory=fake-handler.desktop\n"
                                                    "x-scheme-handler/https=fake-handler.desktop\n"
                                                    "x-scheme-handler/mailto=fake-handler.desktop\n";
    // Both the home and the system-wide variables are redirected; otherwise applications or
    // defaults installed on the machine could take the place of the fake handler.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "X-Trovik-Test", 1);
    // Keeps GIO on its built-in local file system code instead of a VFS module from the machine.
    setenv("GIO_USE_VFS", "local", 1);
  }
  ~FakeDesktop() { fs::remove_all(root); }
  // The handler is a separate process and may write after the opening call has returned, so this
  // polls up to 200 times at 25 ms, about five seconds. The file is reread from the start each
  // time, and a missing log counts as no lines. On timeout the result is shorter than `at_least`.
  std::vector<std::string> opened(std::size_t at_least) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      lines.clear();
      std::ifstream in(log);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return lines;
  }
};

FakeDesktop& desktop() {
  static FakeDesktop d;
  return d;
}
// Forces construction during static initialisation, before the tests run, so the environment is in
// place before GIO first looks at it.
[[maybe_unused]] const bool desktop_ready = (desktop(), true);

TEST(OpenerScope, OnlyMailTelAndWebUrls) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://nolari.example/download", true},
      {"http://127.0.0.1:8080/x?y=1#z", true},
      {"HTTPS://Example.com", true},
      {"mailto:help@nolari.example?subject=Hi", true},
      {"tel:+15551234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"trovik://localhost/index.html", false},
      {"ftp://files.example", false},
      {"/home/user/file.txt", false},
      {"https:example.com", false},
      {"https:/example.com", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"mailto:", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///etc/passwd", false},
      {"https://exa mple.com", false},
      {"", false},
      {":https://x", false},
      {"httpsx://example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener::url_allowed(c.url), c.allowed) << '"' << c.url << '"';
}

TEST(OpenerDefaultApp, HandsTheUrlOnUnchanged) {
  std::error_code ec;
  // A line left by an earlier test would satisfy `opened(1)` at once. The error code overload
  // tolerates a log that does not exist yet.
  fs::remove(desktop().log, ec);
  ASSERT_EQ(open_with_default_app("https://nolari.example/a?b=c&d=e"), "");
  EXPECT_EQ(desktop().opened(1), std::vector<std::string>{"https://nolari.example/a?b=c&d=e"});
}

// A private session bus with a file manager that records ShowItems calls.
class FileManagerBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // `--nofork` keeps the daemon under the pid returned by the spawn, which TearDown signals.
    // `--print-address=1` writes the bus address to stdout, the pipe read below.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                  &daemon_, nullptr, &out, nullptr, &error)) {
      std::string why = error ? error->message : "?";
      if (error) g_error_free(error);
      // Skipping leaves the test body out, but TearDown still runs, so it has to cope with a null
      // client and no daemon.
      GTEST_SKIP() << "no dbus-daemon: " << why;
    }
    std::string address;
    // Reading byte by byte blocks until the daemon has printed its address line. If it exits
    // early, the pipe ends and the address stays empty, which the assertion catches.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    ASSERT_FALSE(address.empty());
    // The bus flag makes GDBus send the Hello call that a message bus requires before other
    // traffic. Connecting by address leaves the process's shared session connection alone.
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    client_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    ASSERT_TRUE(client_);
    address_ = address;
  }

  // Serves org.freedesktop.FileManager1 from its own thread until the test ends.
  void start_file_manager() {
    server_thread_ = std::thread([this] {
      // GDBus delivers method calls to the context that is the thread default at registration, so
      // the push has to come before the object is registered.
      GMainContext* ctx = g_main_context_new();
      g_main_context_push_thread_default(ctx);
      auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      GDBusConnection* server = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
      static const char* xml =
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
          "</method></interface></node>";
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
             GDBusMethodInvocation* inv, gpointer self) {
            GVariantIter* it = nullptr;
            const char* startup = nullptr;
            // `as` yields a new iterator that must be freed, while `&s` borrows the string from
            // `params`.
            g_variant_get(params, "(as&s)", &it, &startup);
            const char* uri;
            auto* t = static_cast<FileManagerBus*>(self);
            std::lock_guard lock(t->lock_);
            while (g_variant_iter_next(it, "&s", &uri)) t->shown_.push_back(uri);
            g_variant_iter_free(it);
            // The reply leaves after the list is filled, so a caller that waits for it finds the
            // URIs recorded.
            g_dbus_method_invocation_return_value(inv, nullptr);
          },
          nullptr, nullptr, {}};
      // The object is registered before the name is requested, so whoever sees the name on the bus
      // can already call ShowItems.
      g_dbus_connection_register_object(server, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(server, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
      // Set after the name request has returned, because start_file_manager holds the test back
      // until then. The loop below polls without blocking, so it notices `stop_` within a few
      // milliseconds.
      ready_ = true;
      while (!stop_) g_main_context_iteration(ctx, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
      g_dbus_node_info_unref(info);
      g_object_unref(server);
      g_main_context_pop_thread_default(ctx);
      g_main_context_unref(ctx);
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // The server thread is stopped and joined first, as it uses this fixture and the bus. It is not
  // joinable in a test that started no file manager.
  void TearDown() override {
    stop_ = true;
    if (server_thread_.joinable()) server_thread_.join();
    if (client_) g_object_unref(client_);
    if (daemon_) {
      kill(daemon_, SIGTERM);
      g_spawn_close_pid(daemon_);
    }
  }

  GPid daemon_ = 0;
  std::string address_;
  GDBusConnection* client_ = nullptr;
  std::thread server_thread_;
  // Plain flags between the test thread and the server thread; `lock_` guards the recorded URIs.
  std::atomic<bool> ready_{false}, stop_{false};
  std::mutex lock_;
  std::vector<std::string> shown_;
};

TEST_F(FileManagerBus, RevealAsksTheFileManagerToShowTheItems) {
  start_file_manager();
  fs::path dir = desktop().root / "docs with space";
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a";
  // The space and the `#` test the encoding: they must arrive as `%20` and `%23`, since a bare `#`
  // would start a URI fragment.
  std::ofstream(dir / "b#1.txt") << "b";
  ASSERT_EQ(opener::reveal(client_, {(dir / "a.txt").string(), (dir / "b#1.txt").string()}), "");
  std::lock_guard lock(lock_);
  EXPECT_EQ(shown_, (std::vector<std::string>{"file://" + desktop().root.string() + "/docs%20with%20space/a.txt",
                                              "file://" + desktop().root.string() + "/docs%20with%20space/b%231.txt"}));
}

TEST_F(FileManagerBus, WithoutAFileManagerTheFolderOpens) {
  std::error_code ec;
  fs::remove(desktop().log, ec);
  fs::path dir = desktop().root / "reports";
  fs::create_directories(dir);
  std::ofstream(dir / "q3.pdf") << "%PDF";
  // The file is passed in, but the log must show its parent folder `reports`.
  ASSERT_EQ(opener::reveal(client_, {(dir / "q3.pdf").string()}), "");
  auto opened = desktop().opened(1);
  // Fatal on purpose, because the next check indexes the first entry.
  ASSERT_EQ(opened.size(), 1u);
  // GIO gives a local folder to the handler as its path.
  EXPECT_TRUE(opened[0] == dir.string() || opened[0] == "file://" + dir.string()) << opened[0];
}

TEST(OpenerReveal, RefusesPathsThatAreNotThere) {
  struct Case {
    std::vector<std::string> paths;
    const char* error;
  } cases[] = {
      {{}, "no path"},
      {{"relative/file.txt"}, "not an absolute path"},
      {{"/nonexistent/trovik/file.txt"}, "no such file"},
      {{"/tmp", "/nonexistent/x"}, "no such file"},
  };
  for (const auto& c : cases) {
    // The null connection shows that these paths are turned down before the bus is needed. In the
    // last case `/tmp` exists, yet one missing path is enough to refuse the whole list.
    auto error = opener::reveal(nullptr, c.paths);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
