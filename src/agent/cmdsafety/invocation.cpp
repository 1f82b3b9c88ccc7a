#include "agent/cmdsafety/invocation.hpp"

#include <algorithm>
#include <initializer_list>

#include "util/text.hpp"

namespace trovik::agent {
namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

bool option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

// A wrapper's options: which take the next word as their value (also when
// written joined, as -n5), and which end the wrapper's own words.
struct Options {
  std::initializer_list<std::string_view> with_value;  // short letters as "-n", long names as "--user"
};

bool takes_value(std::string_view w, const Options& o) {
  if (w.starts_with("--")) return w.find('=') == std::string_view::npos && one_of(w, o.with_value);
  // A short cluster takes a value when its last letter does and nothing is joined.
  for (auto v : o.with_value)
    if (v.size() == 2 && w.size() >= 2 && w.back() == v[1] && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 1) == std::string_view::npos)
      return true;
  return false;
}

// Skips the wrapper's options from k on; returns where its operands start.
std::size_t skip_options(const std::vector<std::string>& w, std::size_t k, const Options& o) {
  while (k < w.size() && option(w[k])) {
    if (w[k] == "--") return k + 1;
    k += takes_value(w[k], o) ? 2 : 1;
  }
  return k;
}

// The value of a short option anywhere among the wrapper's options (-c CODE, -cCODE).
std::optional<std::size_t> option_value_at(const std::vector<std::string>& w, std::size_t from, std::size_t to,
                                           std::string_view letter_option, std::string_view long_option) {
  for (std::size_t k = from; k < to && k < w.size(); ++k) {
    if (w[k] == letter_option || (!long_option.empty() && w[k] == long_option)) return k + 1 < w.size() ? std::optional(k + 1) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string program_name(std::string_view w) {
  auto slash = w.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < w.size()) w = w.substr(slash + 1);
  return util::lower_text(w);
}

bool shell_assignment(std::string_view w) {
  auto eq = w.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    char c = w[i];
    bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

Invocation look_through(const std::vector<std::string>& w, const std::vector<bool>& literal) {
  Invocation inv;
  auto lit = [&](std::size_t k) { return literal.empty() || (k < literal.size() && literal[k]); };
  auto take_code = [&](std::size_t k) {
    inv.code = w[k];
    inv.code_literal = lit(k);
    inv.program = w.size();
  };
  std::size_t k = 0;
  while (k < w.size()) {
    if (shell_assignment(w[k])) {
      inv.assignments.push_back(k++);
      continue;
    }
    const std::string name = program_name(w[k]);
    std::size_t at = k + 1;
    if (one_of(name, {"then", "do", "else", "elif", "if", "while", "until", "!", "{", "}", "time", "command",
                      "builtin", "nohup", "exec"})) {
      while (at < w.size() && option(w[at]) && w[at] != "--") at += (w[at] == "-a" ? 2 : 1);
      if (at < w.size() && w[at] == "--") ++at;
      if ((name == "command") && k + 1 < w.size() && (w[k + 1] == "-v" || w[k + 1] == "-V")) break;
      k = at;
    } else if (name == "env") {
      for (; at < w.size(); ++at) {
        const std::string& x = w[at];
        if (x == "-S" || x == "--split-string") {
          if (at + 1 < w.size()) take_code(at + 1);
          return inv;
        }
        if (x.starts_with("--split-string=")) {
          inv.code = x.substr(15);
          inv.code_literal = lit(at);
          inv.program = w.size();
          return inv;
        }
        if (x == "-u" || x == "-C" || x == "--unset" || x == "--chdir") {
          ++at;
          continue;
        }
        if (x == "--") {
          ++at;
          break;
        }
        if (option(x) || x == "-") continue;
        if (shell_assignment(x)) {
          inv.assignments.push_back(at);
          continue;
        }
        break;
      }
      k = at;
    } else if (name == "sudo" || name == "doas") {
      k = skip_options(w, at, {{"-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U", "-T", "--user", "--group",
                                "--chdir", "--prompt", "--role", "--type", "--other-user", "--command-timeout",
                                "--close-from", "--host"}});
    } else if (name == "su") {
      for (; at < w.size(); ++at) {
        if (w[at] == "-c" || w[at] == "--command") {
          if (at + 1 < w.size()) take_code(at + 1);
          return inv;
        }
        if (w[at].starts_with("--command=")) {
          inv.code = w[at].substr(10);
          inv.code_literal = lit(at);
          inv.program = w.size();
          return inv;
        }
        if (w[at] == "-s" || w[at] == "--shell" || w[at] == "-g" || w[at] == "-G") ++at;
      }
      inv.program = w.size();
      return inv;
    } else if (name == "nice") {
      k = skip_options(w, at, {{"-n", "--adjustment"}});
    } else if (name == "ionice") {
      if (std::any_of(w.begin() + static_cast<std::ptrdiff_t>(at), w.end(), [](const std::string& x) { return x == "-p" || x == "-P" || x == "-u"; })) {
        inv.program = w.size();
        return inv;
      }
      k = skip_options(w, at, {{"-c", "-n", "--class", "--classdata"}});
    } else if (name == "setsid" || name == "stdbuf") {
      k = skip_options(w, at, {{"-i", "-o", "-e", "--input", "--output", "--error"}});
    } else if (name == "timeout") {
      k = skip_options(w, at, {{"-s", "-k", "--signal", "--kill-after"}});
      if (k < w.size()) ++k;  // the duration
    } else if (name == "chrt" || name == "taskset") {
      std::size_t from = at;
      k = skip_options(w, at, {{"-T", "-P", "-D", "--sched-runtime", "--sched-period", "--sched-deadline"}});
      if (option_value_at(w, from, k, "-p", "--pid")) {
        inv.program = w.size();
        return inv;
      }
      if (k < w.size()) ++k;  // the priority or the mask
    } else if (name == "flock") {
      std::size_t from = at;
      k = skip_options(w, at, {{"-w", "-E", "--timeout", "--conflict-exit-code"}});
      if (auto code = option_value_at(w, from, w.size(), "-c", "--command")) {
        take_code(*code);
        return inv;
      }
      if (k < w.size()) ++k;  // the lock file
    } else if (name == "xargs") {
      for (; at < w.size() && option(w[at]); ++at) {
        const std::string& x = w[at];
        if (x == "-I" || x == "--replace") {
          if (at + 1 < w.size()) inv.replace = w[++at];
        } else if (x.starts_with("-I")) {
          inv.replace = x.substr(2);
        } else if (x == "-i" || x.starts_with("--replace=")) {
          inv.replace = x == "-i" ? "{}" : x.substr(10);
        } else if (one_of(x, {"-n", "-L", "-l", "-P", "-d", "-E", "-e", "-s", "-a", "--arg-file", "--max-args",
                              "--max-lines", "--max-procs", "--delimiter", "--eof", "--max-chars"})) {
          ++at;
        }
      }
      inv.reads_operands = true;
      k = at;
      if (k >= w.size()) break;
    } else if (name == "parallel") {
      at = skip_options(w, at, {{"-j", "-S", "--jobs", "--sshlogin", "-a", "--arg-file", "--delay", "--timeout",
                                 "--joblog", "--results", "-N", "--max-args", "--colsep", "-C"}});
      inv.reads_operands = std::find(w.begin(), w.end(), ":::") == w.end();
      inv.replace = "{}";
      std::size_t end = at;
      while (end < w.size() && !w[end].starts_with(":::") && w[end] != "::::") ++end;
      if (end == at + 1 && w[at].find(' ') != std::string::npos) {
        take_code(at);
        return inv;
      }
      k = at;
      break;
    } else if (name == "watch") {
      bool direct = false;
      for (; at < w.size() && option(w[at]); ++at) {
        if (w[at] == "-x" || w[at] == "--exec") direct = true;
        if (w[at] == "-n" || w[at] == "--interval" || w[at] == "-q" || w[at] == "--equexit") ++at;
      }
      if (direct || at >= w.size()) {
        k = at;
        continue;
      }
      std::string code;
      bool all_literal = true;
      for (std::size_t m = at; m < w.size(); ++m) {
        code += (m > at ? " " : "") + w[m];
        all_literal = all_literal && lit(m);
      }
      inv.code = code;
      inv.code_literal = all_literal;
      inv.program = w.size();
      return inv;
    } else if (name == "busybox") {
      if (at < w.size() && option(w[at])) {
        inv.program = w.size();
        return inv;
      }
      k = at;
    } else {
      break;
    }
  }
  inv.program = std::min(k, w.size());
  return inv;
}

}  // namespace trovik::agent
