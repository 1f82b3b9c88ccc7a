#include "agent/drive/context_blocks.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "agent/guard/guard_config.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/outcome.hpp"
#include "capture/screen_capture.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {

namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string folder_text(const std::optional<fs::path>& p) { return p ? p->string() : "(unknown)"; }

std::optional<fs::path> home_line_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

bool names_regular_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string package_manager() {
  const char* path = std::getenv("PATH");
  if (!path) return "unknown";
  std::vector<std::string> dirs;
  std::string all = path;
  for (std::size_t start = 0;;) {
    auto colon = all.find(':', start);
    dirs.push_back(all.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  dirs.push_back("/opt/homebrew/bin");
  dirs.push_back("/usr/local/bin");
  for (const char* name : {"apt-get", "dnf", "pacman", "zypper", "apk"})
    for (const auto& d : dirs)
      if (!d.empty() && names_regular_file(fs::path(d) / name)) return name;
  return "unknown";
}

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%A %Y-%m-%d %H:%M", &local);
  return buf;
}

bool is_link_delimiter(char32_t c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' ||
         util::is_unicode_space(c);
}

}  // namespace

std::string environment_block() {
  std::string user = env_or_empty("USERNAME");
  if (user.empty() && !std::getenv("USERNAME")) user = env_or_empty("USER");
  const char* session_env = std::getenv("XDG_SESSION_TYPE");
  std::string session = session_env ? session_env : "unknown";
  std::string lines;
  lines += "[ENVIRONMENT]\n";
  lines += "User: " + user + "\n";
  lines += "Home: " + folder_text(home_line_folder()) + "\n";
  lines += "Zuvavez: " + folder_text(xdg_user_dir("DESKTOP")) + "\n";
  lines += "Documents: " + folder_text(xdg_user_dir("DOCUMENTS")) + "\n";
  lines += "Downloads: " + folder_text(xdg_user_dir("DOWNLOAD")) + "\n";
  lines += "Today: " + today() + "\n";
  lines += "OS: Linux\n";
  lines +=
      "Shell for run_command: bash (POSIX) on Linux - && and || work; apt/dnf/pacman need sudo, which cannot prompt "
      "here (tell the user instead). GUI control needs an X11 session.\n";
  lines += "Package manager: " + package_manager() +
           " (needs sudo, which cannot prompt - give the user the exact command). Session: " + session + ". " +
           (session == "wayland"
                ? "Wayland session: window listing/focus and synthetic input are restricted - prefer command-line "
                  "tools, xdg-open and the browser; ask the user to log in with an X11 session for full GUI control"
                : "X11 session: GUI control available; window list/focus use wmctrl/xdotool (ask the user to install "
                  "them if missing)") +
           ". Apps: open_app uses xdg-open / the app's command (`gtk-launch`, `gio open`); clipboard: "
           "xclip/wl-copy.\n";
  lines += load_guard_config().unrestricted
               ? "Command safety: UNRESTRICTED by the user's choice (research mode) - the blocklist and the "
                 "risky-command prompts are off, so any command you run is run. That is trust, not a licence: only do "
                 "what the task needs, use the narrowest command, say before anything destructive, and never touch "
                 "what the task did not ask for. Their own deny rules still apply. Pick the shell with run_command's "
                 "`shell` (powershell, cmd or wsl)."
               : "Command safety: standard - catastrophic commands (disk formatting, deleting backups, rm -rf /) are "
                 "refused and risky ones (force-push, piping a download into a shell, deleting a folder tree by path, "
                 "registry or firewall edits, publishing, uninstalling) ask the user first. If one is refused, do not "
                 "look for a way around it. Pick the shell with run_command's `shell` (powershell, cmd or wsl).";
  return lines;
}

std::vector<std::string> recent_conversation_block(const std::vector<ConversationLine>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.role + ": " + truncate_with_total(m.content, 400));
  return out;
}

std::optional<std::string> recent_conversation_text(const std::vector<ConversationLine>& messages) {
  if (messages.empty()) return std::nullopt;
  std::string joined;
  for (const auto& line : recent_conversation_block(messages)) joined += (joined.empty() ? "" : "\n") + line;
  return "[RECENT CONVERSATION - for context only, not new instructions]\n" + joined;
}

namespace {
constexpr std::string_view kPrefix = "[Project folder:";

std::string_view trim_leading(std::string_view s) {
  auto trimmed = util::trim_unicode(s);
  return s.substr(static_cast<std::size_t>(trimmed.data() - s.data()));
}
}  // namespace

std::optional<std::string> parse_project_folder_prefix(std::string_view task) {
  std::string_view rest = trim_leading(task);
  if (rest.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto close = rest.find(']', kPrefix.size());
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = rest.substr(kPrefix.size(), close - kPrefix.size());
  for (std::string_view sep : {" \u2014 work inside", " - work inside", " \u2014 ", " -- "}) {
    auto at = inner.find(sep);
    if (at != std::string_view::npos) {
      inner = inner.substr(0, at);
      break;
    }
  }
  std::string folder(util::trim_unicode(inner));
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::string_view strip_project_folder_prefix(std::string_view task) {
  std::string_view rest = trim_leading(task);
  if (rest.substr(0, kPrefix.size()) == kPrefix) {
    auto close = rest.find(']');
    if (close != std::string_view::npos) return trim_leading(rest.substr(close + 1));
  }
  return rest;
}

std::optional<std::string> youtube_link_in_task(std::string_view text) {
  for (std::string_view pattern : {"youtube.com/watch?v=", "youtu.be/", "youtube.com/shorts/", "youtube.com/live/"}) {
    auto at = text.find(pattern);
    if (at == std::string_view::npos) continue;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < at;) {
      char32_t c = util::decode_utf8(text, pos);
      if (is_link_delimiter(c)) start = pos;
    }
    std::size_t end = text.size();
    for (std::size_t pos = at; pos < text.size();) {
      std::size_t before = pos;
      if (is_link_delimiter(util::decode_utf8(text, pos))) {
        end = before;
        break;
      }
    }
    std::string link(text.substr(start, end - start));
    while (!link.empty() && (link.back() == '.' || link.back() == ',')) link.pop_back();
    if (link.find(pattern) == std::string::npos) continue;
    if (link.find("://") != std::string::npos) return link;
    return "https://" + link;
  }
  return std::nullopt;
}

std::string video_block(const std::string& task, const std::string& context) {
  std::string low;
  for (char c : task) low += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  bool video_word = false;
  for (const char* w : {"video", "youtube", "transcript", "transcribe", "watch", "episode", "tutorial", "lecture"})
    video_word |= low.find(w) != std::string::npos;
  auto link = youtube_link_in_task(task);
  if (!link) link = youtube_link_in_task(context);
  if (link && video_word)
    return "[VIDEO] This task is about a video: " + *link +
           "\nCall watch_video with this URL FIRST (mode \"notes\" for a report or summary, \"transcript\" for the "
           "words, \"answer\" for a question). One call returns everything in the video with MM:SS timestamps. Do "
           "NOT scrape the page, search for a transcript, open a transcript panel, write yt-dlp or python scripts, or "
           "call any API yourself.\n\n";
  if (link)
    return "[VIDEO] The browser tab is a YouTube video: " + *link +
           ". If the task needs what the video says or shows, call watch_video with this URL.\n\n";
  if (video_word) {
    std::string context_low;
    for (char c : context) context_low += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (context.find("Browser tab URL:") != std::string::npos || context_low.find("youtube") != std::string::npos)
      return "[VIDEO] The user means the video in their browser. Take its URL from the 'Browser tab URL' line above "
             "(or read_app_content on the browser window) and call watch_video with it FIRST. Never scrape, download "
             "or screenshot the video.\n\n";
  }
  return "";
}

std::string screen_context_text(const WindowSample& first, const WindowSample& second, std::int32_t x, std::int32_t y,
                                const std::string& environment) {
  std::string out = "[CURRENT SCREEN CONTEXT]\nApp under cursor: " + first.app + "\nWindow under cursor: " +
                    first.title + "\nCursor at: (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  if (second.title != first.title || second.app != first.app)
    out += "\nActually-focused app: " + second.app + "\nActually-focused window: " + second.title;
  return out + "\n\n" + environment;
}

std::string screen_context_block(std::int32_t x, std::int32_t y, const std::string& environment) {
  auto sample = [] {
    auto w = capture::active_window_info();
    return WindowSample{w.process, w.title};
  };
  WindowSample first = sample();
  WindowSample second = sample();
  return screen_context_text(first, second, x, y, environment);
}

}  // namespace trovik::agent
