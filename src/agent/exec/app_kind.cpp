#include "agent/exec/app_kind.hpp"

#include <array>
#include <initializer_list>

#include "agent/cmdsafety/classify.hpp"

namespace trovik::agent {
namespace {

struct KindNames {
  const char* kind;
  std::initializer_list<std::string_view> names;
};

// Windows executables and their counterparts on this desktop, in lookup order.
const std::array<KindNames, 4> kKinds = {{
    {"browser",
     {"chrome.exe", "msedge.exe", "firefox.exe", "comet.exe", "brave.exe", "opera.exe", "opera_gx.exe", "vivaldi.exe",
      "iexplore.exe", "firefox", "firefox-esr", "chromium", "chrome"}},
    {"office",
     {"excel.exe", "winword.exe", "powerpnt.exe", "outlook.exe", "onenote.exe", "access.exe", "msaccess.exe",
      "soffice.bin"}},
    {"editor",
     {"code.exe", "cursor.exe", "notepad.exe", "notepad++.exe", "sublime_text.exe", "vim.exe", "gvim.exe", "devenv.exe",
      "idea64.exe", "pycharm64.exe", "code", "codium", "gedit", "kate", "gvim", "emacs"}},
    {"terminal",
     {"powershell.exe", "pwsh.exe", "cmd.exe", "windowsterminal.exe", "conhost.exe", "gnome-terminal-server", "konsole",
      "xterm", "alacritty", "kitty", "tilix", "xfce4-terminal", "foot", "urxvt", "rxvt-unicode", "terminator",
      "lxterminal", "mate-terminal", "qterminal", "st"}},
}};

// Linux keeps the first 15 bytes of a process name in /proc/<pid>/comm, so
// gnome-terminal-server reads as gnome-terminal-.
constexpr std::size_t kCommLength = 15;

}  // namespace

std::string classify_app_kind(std::string_view process) {
  std::string name = lower_text(process);
  for (const auto& kind : kKinds)
    for (auto candidate : kind.names)
      if (name == candidate || (name.size() == kCommLength && candidate.substr(0, kCommLength) == name))
        return kind.kind;
  return "other";
}

}  // namespace trovik::agent
