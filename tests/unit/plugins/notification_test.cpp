// Notifications against a notification service of our own on a private
// session bus.
#include "platform/plugins/notification.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>

#include "fake_service.hpp"
#include "page_call.hpp"
#include "runtime/runtime.hpp"

namespace trovik::platform {
namespace {

using nlohmann::json;

// The input types add up to `(susssasa{sv}i)`. The format string in FakeNotifications reads that
// same sequence, so a change to one needs a change to the other.
const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// The defaulted equality lets EXPECT_EQ compare a whole list of calls at once, order included.
struct Shown {
  std::string app_name, icon, title, body;
  bool operator==(const Shown&) const = default;
};
// gtest picks this up to print readable fields when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << "{" << s.app_name << "|" << s.icon << "|" << s.title << "|" << s.body << "}";
}

// The desktop's notification service; `refusal` set makes it answer with that error.
class FakeNotifications {
 public:
  explicit FakeNotifications(std::string refusal = "")
      : service_(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
            [this, refusal](const std::string&, const std::string&, GVariant* args, std::string& error) -> GVariant* {
              const char *app, *icon, *title, *body;
              guint32 replaces;
              gint32 timeout;
              // `&s` borrows each string from `args`, so the pointers hold just while the handler
              // runs; the push below copies them. The two nullptrs skip the string array and the
              // dictionary.
              g_variant_get(args, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &title, &body, nullptr, nullptr,
                            &timeout);
              std::lock_guard l(lock_);
              // Recording comes before the refusal check, so a refused call is kept in the list as
              // well.
              shown_.push_back({app, icon, title, body});
              if (!refusal.empty()) {
                error = refusal;
                return nullptr;
              }
              // The id is the list size after the push: 1 for the first notification, 2 for the
              // second, and so not 0.
              return g_variant_new("(u)", guint32(shown_.size()));
            }) {}
  // Hands out a copy made under the lock, so the caller can compare it while the handler may still
  // add entries.
  std::vector<Shown> shown() {
    std::lock_guard l(lock_);
    return shown_;
  }

 private:
  std::mutex lock_;
  std::vector<Shown> shown_;
  // Keep this member last: it is built after the lock and the list its handler uses, and destroyed
  // before them.
  testing::FakeService service_;
};

// `get_active` is granted as well, so the "not available" answer expected for it further down is
// not the result of a missing grant.
const std::vector<std::string> kNotificationCommands = {"plugin:notification|notify",
                                                        "plugin:notification|show",
                                                        "plugin:notification|is_permission_granted",
                                                        "plugin:notification|request_permission",
                                                        "plugin:notification|permission_state",
                                                        "plugin:notification|get_active"};

class Notification : public ::testing::Test {
 protected:
  // The product name set here is what the tests expect back as `app_name`. No notification service
  // is started, so a test that needs one creates its own FakeNotifications.
  void SetUp() override {
    testing::own_session_bus();
    Context context;
    context.product_name = "Nolari Zuvavez";
    app = testing::app_with(notification_plugin(), kNotificationCommands, context);
  }
  json call(const std::string& command, json payload) {
    return testing::call_from_page(*app, "plugin:notification|" + command, std::move(payload));
  }
  std::unique_ptr<App> app;
};

TEST_F(Notification, PageNotificationsReachTheDesktopService) {
  struct Case {
    const char* command;
    json payload;
    Shown shown;
  };
  // The payload may be an options object, a plain string taken as the title, or flat fields
  // without `options`. A missing body or icon arrives at the service as an empty string.
  const Case cases[] = {
      {"notify",
       {{"options", {{"title", "Done"}, {"body", "The agent finished"}}}},
       {"Nolari Zuvavez", "", "Done", "The agent finished"}},
      {"notify", {{"options", {{"title", "Only a title"}}}}, {"Nolari Zuvavez", "", "Only a title", ""}},
      {"notify", {{"options", "Plain text"}}, {"Nolari Zuvavez", "", "Plain text", ""}},
      {"notify", {{"title", "Flat"}, {"body", "fields"}}, {"Nolari Zuvavez", "", "Flat", "fields"}},
      {"notify",
       {{"options", {{"title", "Icon"}, {"icon", "dialog-information"}}}},
       {"Nolari Zuvavez", "dialog-information", "Icon", ""}},
      {"show", {{"options", {{"title", "Shown"}, {"body", "äöü ✓"}}}}, {"Nolari Zuvavez", "", "Shown", "äöü ✓"}},
  };
  // One service takes the calls of the whole table, so the final comparison also catches a
  // duplicated, lost or reordered notification.
  FakeNotifications service;
  std::vector<Shown> expected;
  for (const auto& c : cases) {
    // Success is an object holding a null `ok`, which differs from the bare null that
    // call_from_page gives when no answer came. The extra parentheses keep the macro from
    // splitting at the comma inside the braces.
    EXPECT_EQ(call(c.command, c.payload), (json{{"ok", nullptr}})) << c.payload;
    expected.push_back(c.shown);
  }
  EXPECT_EQ(service.shown(), expected);
}

TEST_F(Notification, ACallWithoutTitleIsRejectedBeforeTheService) {
  FakeNotifications service;
  // Three ways to lack a title: an empty payload, options with just a body, and a title that is
  // the number 3 instead of text.
  for (const json& payload : {json::object(), json{{"options", {{"body", "b"}}}}, json{{"options", {{"title", 3}}}}})
    EXPECT_EQ(call("notify", payload), (json{{"err", "missing text `title`"}})) << payload;
  EXPECT_TRUE(service.shown().empty());
}

TEST_F(Notification, TheServicesRefusalReachesThePage) {
  FakeNotifications service("too many notifications");
  EXPECT_EQ(call("notify", {{"options", {{"title", "x"}}}}), (json{{"err", "too many notifications"}}));
}

// With no FakeNotifications here, nothing on the private bus owns the name. The check looks for
// that name inside the message and leaves the rest of the wording open.
TEST_F(Notification, NoServiceOnTheBusIsAnError) {
  json answer = call("notify", {{"options", {{"title", "x"}}}});
  ASSERT_TRUE(answer.contains("err")) << answer;
  EXPECT_NE(answer["err"].get<std::string>().find("org.freedesktop.Notifications"), std::string::npos) << answer;
}

TEST_F(Notification, PermissionIsAlwaysGranted) {
  const std::pair<const char*, json> cases[] = {
      {"is_permission_granted", true},
      {"request_permission", "granted"},
      {"permission_state", "granted"},
  };
  for (auto& [command, value] : cases) EXPECT_EQ(call(command, json::object()), (json{{"ok", value}})) << command;
  EXPECT_EQ(call("get_active", json::object()),
            (json{{"err", "Command plugin:notification|get_active is not available on this platform"}}));
}

TEST_F(Notification, NativeCodeNotifiesToo) {
  FakeNotifications service;
  std::promise<std::string> done;
  notify(*app, "Meeting", "Transcript saved", [&](const std::string& error) { done.set_value(error); });
  // Taking the future after the call is fine even if the callback has already run, because the
  // promise keeps the value.
  auto result = done.get_future();
  // This wait does not pump a main loop, so the callback has to run on another thread or before
  // `notify` returns. Ten seconds bounds a hang; an empty string then means success.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), "");
  EXPECT_EQ(service.shown(), (std::vector<Shown>{{"Nolari Zuvavez", "", "Meeting", "Transcript saved"}}));
}

}  // namespace
}  // namespace trovik::platform
