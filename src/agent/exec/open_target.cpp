/*
 * Turns one argument of a tool call into a launch, trying the readings from strictest to loosest:
 * URL, existing path, then application name with an optional argument. URLs and paths go to the
 * platform's default opener, while a named application is looked up among the installed desktop
 * entries and started through GIO with at most one URI. Each reading either returns an outcome or
 * falls through to the next, so the order of the tests in exec_open_target decides what an
 * ambiguous text means.
 */
#include "agent/exec/open_target.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/file_exec.hpp"
#include "agent/paths.hpp"
#include "platform/opener.hpp"
#include "util/error.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

using nlohmann::json;

namespace trovik::agent {
namespace {

// Works on decoded characters because U+0080 to U+009F are controls too, while the same values as
// single bytes are ordinary continuation bytes in UTF-8, as in "À" (C3 80).
bool has_control_chars(std::string_view t) {
  for (std::size_t pos = 0; pos < t.size();) {
    char32_t c = util::decode_utf8(t, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

std::string path_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string out = uri ? uri : path;
  g_free(uri);
  g_object_unref(file);
  return out;
}

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The installed application (a desktop entry in the XDG data folders) whose
// id or program is `name`.
GAppInfo* find_desktop_app(const std::string& name) {
  std::string want = ascii_lower(name);
  GList* all = g_app_info_get_all();
  GAppInfo* found = nullptr;
  for (GList* l = all; l && !found; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
    // "firefox.desktop" is compared as "firefox"; an id that is nothing but the suffix stays
    // whole.
    if (id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0) id.resize(id.size() - 8);
    const char* exe = g_app_info_get_executable(info);
    std::string program = exe ? exe : "";
    if (auto slash = program.rfind('/'); slash != std::string::npos) program = program.substr(slash + 1);
    // Takes a reference of its own, because freeing the list below drops the one the list holds.
    // The caller must unref a non-null result.
    if (ascii_lower(id) == want || (!program.empty() && ascii_lower(program) == want)) found = G_APP_INFO(g_object_ref(info));
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

// Launches the entry, with one URI when given.
util::Result<> launch_app(GAppInfo* app, const std::optional<std::string>& uri) {
  GList* uris = nullptr;
  // The list merely borrows the string's buffer, hence g_list_free, which frees the nodes and not
  // their data.
  if (uri) uris = g_list_append(uris, const_cast<char*>(uri->c_str()));
  GError* error = nullptr;
  bool ok = g_app_info_launch_uris(app, uris, nullptr, &error);
  g_list_free(uris);
  if (ok) return {};
  std::string text = error ? error->message : "the application did not start";
  if (error) g_error_free(error);
  return util::fail(std::move(text));
}

util::Result<> open_with_default_app(const std::string& uri) {
  std::string error = platform::open_with_default_app(uri);
  if (error.empty()) return {};
  return util::fail(std::move(error));
}

ToolOutcome opened(const std::string& shown, const util::Result<>& launched) {
  if (!launched) return outcome_error("could not open " + shown + ": " + launched.error().message);
  return outcome_result("Opened " + shown + ".");
}

bool is_web_address(std::string_view t) { return t.rfind("http://", 0) == 0 || t.rfind("https://", 0) == 0; }

}  // namespace

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The white space character itself lands in neither half, however many bytes it takes: "a  b"
// gives "a" and " b", which is why the caller trims.
std::optional<std::pair<std::string_view, std::string_view>> next_whitespace_split(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    if (util::is_unicode_space(util::decode_utf8(text, pos))) return std::pair{text.substr(0, start), text.substr(pos)};
  }
  return std::nullopt;
}

// An empty text passes, so callers test for that themselves. A slash or a quote does not pass,
// which keeps paths and shell syntax out of application names.
bool is_scheme_chars(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

ToolOutcome exec_open_target(const json& args, const char* key) {
  std::string t(util::trim_unicode(text_arg(args, key)));
  if (t.empty()) return outcome_error("nothing to open");
  if (has_control_chars(t) || t.size() > 2048)
    return outcome_error("the target contains control characters or is too long - pass an exact URL, path or app name");
  std::string lower = lower_text(t);
  bool as_url = lower.find("://") != std::string::npos || lower.rfind("mailto:", 0) == 0 || std::string_view(key) == "url";
  if (as_url) {
    // Without a colon the whole text is taken as the scheme, so under the key "url" a bare
    // "notes.txt" is refused here and not tried as a path. The lowercase copy serves the tests;
    // the opener gets the text as it was written.
    std::string scheme = lower.substr(0, lower.find(':'));
    if (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "mailto")
      return outcome_error("only http(s), file and mailto URLs can be opened (got \"" + scheme +
                           ":\"). Pass an exact https:// URL.");
    return opened(t, open_with_default_app(t));
  }
  if (t.rfind("\\\\", 0) == 0)
    return outcome_error(
        "network (UNC) paths are not opened automatically - open the folder yourself or use a local path");
  std::string resolved = resolve_agent_path(t).string();
  // The whole text is tried as a path before it is split, so "/tmp/my file" opens although it
  // holds a space. An existing file also wins over an application of the same name.
  if (path_exists(resolved)) return opened(resolved, open_with_default_app(path_uri(resolved)));

  std::string_view name_part = t, rest_part;
  if (auto split = next_whitespace_split(t)) {
    name_part = util::trim_unicode(split->first);
    rest_part = util::trim_unicode(split->second);
  }
  std::string name(name_part), rest(rest_part);
  if (name.empty() || !is_scheme_chars(name))
    return outcome_error("\"" + t +
                         "\" is neither an existing path nor a plain app name. Pass an app name (notepad, code, "
                         "chrome), an absolute path, or an https:// URL - never a shell command.");

  std::optional<std::string> target;
  if (!rest.empty()) {
    std::string as_path = resolve_agent_path(rest).string();
    if (path_exists(as_path))
      target = path_uri(as_path);
    else if (is_web_address(rest))
      target = rest;
    else
      return outcome_error("open_app opens installed applications only: " + t);
    // Matched with its exact case and before the desktop lookup, so this name needs no installed
    // entry.
    if (name == "inAppBrowser") return opened(t, open_with_default_app(*target));
  }
  GAppInfo* app = find_desktop_app(name);
  if (!app) {
    if (target) return outcome_error("open_app opens installed applications only: " + t);
    return opened(t, open_with_default_app(name));
  }
  auto launched = launch_app(app, target);
  g_object_unref(app);
  return opened(t, launched);
}

}  // namespace trovik::agent
