// The forwarding page's script and the result pages' address clean-up, run
// in a real engine (WebKitGTK) against the listener.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/asio/write.hpp>
#include <future>

#include "oauth/google_signin.hpp"
#include "runtime/runtime.hpp"

namespace trovik::oauth {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// What one page load left behind. final_uri holds only the part after the listener's base address,
// while history holds full addresses.
struct Browsed {
  ListenerOutcome outcome;
  std::string final_uri;
  std::string title;
  std::vector<std::string> history;
};

// Ends an attempt still waiting, so its listener can go.
void end_attempt(std::uint16_t port) {
  tcp::socket s(runtime::io());
  s.connect({asio::ip::address_v4::loopback(), port});
  // The state s-1 equals the pending_state that browse plants, so this error is accepted as the
  // attempt's own and ends it.
  std::string request = "GET /finish?error=done&state=s-1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  asio::write(s, asio::buffer(request));
  boost::system::error_code ignored;
  char sink[4096];
  while (!ignored) s.read_some(asio::buffer(sink), ignored);
}

// Loads `path` from a running listener and waits for its answer page (and,
// when `ends` is set, for the attempt's end).
Browsed browse(const std::string& path, bool ends) {
  // Port 0 lets the system pick a free port, which is read back for the base address.
  tcp::acceptor listener(runtime::io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::string base = "http://127.0.0.1:" + std::to_string(listener.local_endpoint().port());
  // run_oauth_listener is called directly here, so the shared sign-in slots are filled in by hand
  // first. The pending state must be the s-1 that the cases carry in their addresses.
  signin_slots().in_progress = true;
  {
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state = "s-1";
  }
  // The listener needs its own thread because this one has to turn the GTK main loop for the page
  // to load. It borrows the local acceptor, so it must have returned before browse does.
  auto outcome = std::async(std::launch::async, [&] { return run_oauth_listener(listener); });

  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (base + path).c_str());

  auto deadline = std::chrono::steady_clock::now() + 20s;
  // The page counts as settled only when the address is exactly /finish with no query left,
  // loading has stopped and a title is set. With `ends`, the listener must have returned as well.
  auto settled = [&] {
    if (ends && outcome.wait_for(0s) != std::future_status::ready) return false;
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    return uri && std::string(uri) == base + "/finish" && !webkit_web_view_is_loading(view) && title && *title;
  };
  while (!settled() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Let a pending history change land.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);

  Browsed b;
  // This is the expected path for a redirect that ends nothing. The placeholder outcome is
  // recorded first, then a matching error is sent so that the listener's thread can finish.
  if (!ends && outcome.wait_for(0s) != std::future_status::ready) {
    b.outcome = {{}, "still waiting"};
    end_attempt(listener.local_endpoint().port());
    outcome.wait();
  } else {
    b.outcome = outcome.wait_for(1s) == std::future_status::ready ? outcome.get() : ListenerOutcome{{}, "no outcome"};
  }
  const char* uri = webkit_web_view_get_uri(view);
  b.final_uri = uri ? std::string(uri).substr(base.size()) : "";
  const char* title = webkit_web_view_get_title(view);
  b.title = title ? title : "";
  auto* list = webkit_web_view_get_back_forward_list(view);
  // WebKit hands over the list containers but keeps the items, so g_list_free releases the links
  // alone.
  for (GList* items : {webkit_back_forward_list_get_back_list(list), webkit_back_forward_list_get_forward_list(list)}) {
    for (GList* l = items; l; l = l->next)
      b.history.push_back(webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(l->data)));
    g_list_free(items);
  }
  // The current page is in neither the back nor the forward list, so it is added separately.
  if (auto* current = webkit_back_forward_list_get_current_item(list))
    b.history.push_back(webkit_back_forward_list_item_get_uri(current));
  gtk_widget_destroy(window);
  return b;
}

class RedirectPage : public ::testing::Test {
 protected:
  // GTK must be initialised before the first widget is made, and once is enough for the suite.
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
};

TEST_F(RedirectPage, ForwardsWhatTheRedirectCarriedAndLeavesNoTokenInTheHistory) {
  // An error of "still waiting" also steers the run: it makes the loop pass `ends` as false to
  // browse.
  struct Case {
    std::string path;
    std::optional<std::string> token;
    std::string error;
    std::string title;
  };
  // A browser does not send the part after # to the server, so tok%2B1 can reach the listener as
  // tok+1 only if the page's script passes it on. The ?error case covers a redirect that uses the
  // query instead.
  const Case cases[] = {
      {"/callback/#access_token=tok%2B1&token_type=Bearer&expires_in=3599&state=s-1", "tok+1", "",
       "Nolari Zuvavez - Signed in"},
      {"/callback/#error=access_denied&state=s-1", std::nullopt, "Google sign-in failed: access_denied",
       "Nolari Zuvavez - Sign-in failed"},
      {"/callback/?error=server_error&state=s-1", std::nullopt, "Google sign-in failed: server_error",
       "Nolari Zuvavez - Sign-in failed"},
      // Without the state the empty redirect ends nothing: the attempt waits on.
      {"/callback/", std::nullopt, "still waiting", "Nolari Zuvavez - Sign-in failed"},
  };
  for (const auto& c : cases) {
    auto b = browse(c.path, c.error != "still waiting");
    EXPECT_EQ(b.outcome.token, c.token) << c.path;
    EXPECT_EQ(b.outcome.error, c.error) << c.path;
    EXPECT_EQ(b.final_uri, "/finish") << c.path;
    EXPECT_EQ(b.title, c.title) << c.path;
    for (const auto& h : b.history) EXPECT_EQ(h.find("access_token"), std::string::npos) << c.path << ": " << h;
  }
}

}  // namespace
}  // namespace trovik::oauth
