/*
 * Lists and focuses desktop windows by running wmctrl and xdotool and reading their text output,
 * with process names taken from /proc. Focus in the list is found by comparing titles, so two
 * windows with the title of the active one are both marked. Rendering cuts the list at a limit, so
 * sort_focused_first has to run before it if the focused window must not be cut off. A tool that
 * gives no output leads to empty results, not to an exception.
 */
#include "agent/exec/windows.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/app_kind.hpp"
#include "agent/process/desktop_program.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

constexpr const char* kFocusAdvice =
    "could not focus that window: it needs an X11 session with `wmctrl` or `xdotool` installed (not available on "
    "Wayland) - launch it with open_app, or ask the user to install one (sudo apt install wmctrl xdotool)";

// Without a line break find returns npos and the whole text is taken.
std::string first_line_trimmed(const std::string& text) {
  return std::string(util::trim_unicode(std::string_view(text).substr(0, text.find('\n'))));
}

// Runs of white space made single blanks, ends trimmed.
std::string collapse_blanks(std::string_view text) {
  std::string out;
  for (const auto& word : split_words(text, "")) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::optional<std::string> xdotool(const std::vector<std::string>& args) {
  return desktop_program_output("xdotool", args);
}

}  // namespace

std::string process_name_of(std::string_view pid) {
  // Digits alone are accepted because the text becomes part of a path: "self" or "../x" would read
  // some other file.
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) return {};
  std::ifstream comm("/proc/" + std::string(pid) + "/comm");
  // The process may have ended since its window was listed.
  if (!comm) return {};
  std::stringstream text;
  text << comm.rdbuf();
  // The kernel ends comm with a line break, which the trim removes. The name can hold any bytes,
  // so it is made valid UTF-8 before it reaches JSON.
  return std::string(util::trim_unicode(util::lossy_utf8(text.str())));
}

// The fields are window id, desktop, pid, host and then the title. "0x01 0 812 host My  Doc" gives
// the title "My Doc" and the process name of 812.
std::optional<WindowEntry> parse_wmctrl_line(std::string_view line, std::string_view active_title) {
  auto fields = split_words(line, "");
  if (fields.size() < 4) return std::nullopt;
  std::string title;
  for (std::size_t i = 4; i < fields.size(); ++i) title += (title.empty() ? "" : " ") + fields[i];
  // wmctrl shows desktop -1 for windows that stay on every desktop.
  if (title.empty() || fields[1] == "-1") return std::nullopt;
  WindowEntry entry;
  entry.process = process_name_of(fields[2]);
  // The list collapses blanks inside titles, so the active title is compared the same way.
  std::string active = collapse_blanks(active_title);
  // Without a known active title nothing is marked, rather than a chance match.
  entry.focused = !active.empty() && active == title;
  entry.title = std::move(title);
  return entry;
}

std::vector<WindowEntry> list_windows_task() {
  std::string active;
  // xdotool chains its commands: the first picks the active window and the second prints its name,
  // in one run.
  if (auto name = xdotool({"getactivewindow", "getwindowname"})) active = first_line_trimmed(*name);
  std::vector<WindowEntry> out;
  auto listing = desktop_program_output("wmctrl", {"-lp"});
  // The list itself comes from wmctrl, so without it the result is empty even if xdotool answered.
  if (!listing) return out;
  std::string_view rest = *listing;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    if (auto entry = parse_wmctrl_line(rest.substr(0, nl), active)) out.push_back(std::move(*entry));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

void sort_focused_first(std::vector<WindowEntry>& windows) {
  // The stable sort keeps the window manager's order within the focused group and within the rest.
  std::stable_sort(windows.begin(), windows.end(),
                   [](const WindowEntry& a, const WindowEntry& b) { return a.focused && !b.focused; });
}

nlohmann::json render_window_list(const std::vector<WindowEntry>& windows, std::size_t limit) {
  auto out = nlohmann::json::array();
  for (std::size_t i = 0; i < windows.size() && i < limit; ++i) {
    const auto& w = windows[i];
    out.push_back({{"title", w.title},
                   {"process", w.process},
                   {"category", classify_app_kind(w.process)},
                   {"focused", w.focused}});
  }
  return out;
}

// "-v (1.0)" becomes "[-]v \(1\.0\)". A hyphen further in has no special meaning outside brackets
// and is left as it is.
std::string literal_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      out += '\\';
      out += c;
    } else if (c == '-' && out.empty()) {
      out += "[-]";  // so the program cannot read the pattern as an option
    } else {
      out += c;
    }
  }
  return out;
}

util::Result<> focus_window_task(const std::string& title) {
  // wmctrl takes the title as plain text, while the xdotool search below takes a regular
  // expression and so needs literal_pattern.
  if (desktop_program_output("wmctrl", {"-a", title})) return {};
  if (auto found = xdotool({"search", "--onlyvisible", "--name", literal_pattern(title)})) {
    // The search prints one window id per line and the first is used. An empty answer falls
    // through to the advice.
    std::string id = first_line_trimmed(*found);
    if (!id.empty() && xdotool({"windowactivate", id})) return {};
  }
  return util::fail(kFocusAdvice);
}

FocusedWindow focused_window() {
  FocusedWindow out;
  auto title = xdotool({"getactivewindow", "getwindowname"});
  if (!title) return out;
  out.title = first_line_trimmed(*title);
  // A window need not name its pid; then the title is returned with an empty process.
  if (auto pid = xdotool({"getactivewindow", "getwindowpid"})) out.process = process_name_of(first_line_trimmed(*pid));
  return out;
}

}  // namespace trovik::agent
