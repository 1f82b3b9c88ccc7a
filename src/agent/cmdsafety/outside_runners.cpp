/*
 * Tells from a program's name and words whether it asks another process to run something, and
 * which words of a chmod, chown, chgrp or dated touch are its targets. Both answers come from
 * matching words against fixed lists. The name has to arrive lower-cased, and the words are
 * compared case and all.
 */
#include "agent/cmdsafety/outside_runners.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace trovik::agent {
namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// The first word that is not an option.
std::string subcommand(const std::vector<std::string>& a, std::size_t from = 0) {
  for (std::size_t k = from; k < a.size(); ++k)
    if (a[k].empty() || a[k][0] != '-') return a[k];
  return {};
}

bool has(const std::vector<std::string>& a, std::string_view w) { return std::find(a.begin(), a.end(), w) != a.end(); }

}  // namespace

bool hands_command_outside(const std::string& name, const std::vector<std::string>& a) {
  if (one_of(name, {"systemd-run", "at", "batch", "dbus-send", "qdbus", "pkexec", "machinectl"})) return true;
  // With --user or --global, the reading verbs and a bare call are let through: systemctl --user
  // start x gives true, systemctl --user status x gives false.
  if (name == "systemctl" && (has(a, "--user") || has(a, "--global")))
    return !one_of(subcommand(a), {"status", "show", "cat", "list-units", "list-unit-files", "list-timers",
                                   "is-active", "is-enabled", "is-failed", "help", ""});
  if (name == "gdbus" || name == "busctl") return one_of(subcommand(a), {"call", "emit"}) || has(a, "call");
  if (name == "docker" || name == "podman") {
    std::string sub = subcommand(a);
    // The verb that counts is the next plain word after compose, so docker compose up gives true
    // and docker compose ps false.
    if (sub == "compose") {
      auto at = std::find(a.begin(), a.end(), "compose");
      sub = subcommand(a, static_cast<std::size_t>(at - a.begin()) + 1);
      return one_of(sub, {"run", "exec", "up", "start", "restart"});
    }
    return one_of(sub, {"run", "exec", "start", "restart", "create"});
  }
  if (name == "tmux")
    return std::any_of(a.begin(), a.end(), [](const std::string& w) {
      return one_of(w, {"send-keys", "send", "run-shell", "run", "new-window", "neww", "new-session", "new",
                        "split-window", "splitw", "respawn-pane", "respawnp", "respawn-window", "respawnw",
                        "pipe-pane", "pipep", "source-file", "source"});
    });
  if (name == "screen") return has(a, "-X") || has(a, "-x");
  if (name == "xdotool")
    return std::any_of(a.begin(), a.end(), [](const std::string& w) {
      return one_of(w, {"type", "key", "keydown", "keyup", "exec"});
    });
  return false;
}

// nullopt means the call is no such metadata change, while an empty list means it is one without a
// target found. The numbers are positions in a.
std::optional<std::vector<std::size_t>> metadata_operands(const std::string& name, const std::vector<std::string>& a) {
  std::vector<std::size_t> out;
  // A lone dash counts as a plain word, and so does whatever follows --. In chmod -R 755 dir the
  // plain words are 755 and dir; skipping one leaves position 2.
  auto after_options = [&](std::size_t skip_first) {
    bool ended = false;
    std::size_t plain = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!ended && a[k] == "--") {
        ended = true;
      } else if (!ended && a[k].size() > 1 && a[k][0] == '-') {
        // The date or reference file is no target, so touch -d yesterday f gives position 2.
        if (one_of(a[k], {"-d", "-t", "-r", "--date", "--reference"}) && name == "touch") ++k;
      } else if (plain++ >= skip_first) {
        out.push_back(k);
      }
    }
  };
  if (name == "chmod" || name == "chown" || name == "chgrp") {
    after_options(1);  // the mode or the owner comes first
    return out;
  }
  if (name == "touch" && std::any_of(a.begin(), a.end(), [](const std::string& w) {
        return one_of(w, {"-d", "-t", "-r", "--date", "--reference"}) || w.starts_with("--date=") ||
               w.starts_with("--reference=");
      })) {
    after_options(0);
    return out;
  }
  return std::nullopt;
}

}  // namespace trovik::agent
