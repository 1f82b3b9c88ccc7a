/*
 * Finds which shells have something running under them from one snapshot of the process table. The
 * text of ps is cut into lines, each line into words, and the words become rows; every shell is
 * then checked against the same rows by parent pid. Nothing is kept between calls.
 */
#include "terminal/busy.hpp"

#include <algorithm>
#include <charconv>

#include "util/spawn.hpp"
#include "util/text.hpp"

namespace trovik::terminal {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole word must be a number: "12a" and 4294967296 both fail. from_chars takes no leading
// plus, so one is dropped first. On false `out` may already be changed ("12a" leaves 12), so
// callers must discard it.
bool parse_u32(std::string_view word, std::uint32_t& out) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.front() == '-') return false;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc{} && end == word.data() + word.size();
}

bool is_console_host(std::string command) {
  std::transform(command.begin(), command.end(), command.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return command == "conhost.exe" || command == "openconsole.exe";
}

}  // namespace

std::vector<ProcessRow> parse_ps_output(std::string_view text) {
  std::vector<ProcessRow> rows;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto w = words(line);
    ProcessRow row;
    if (w.size() < 2 || !parse_u32(w[0], row.pid) || !parse_u32(w[1], row.ppid)) continue;
    // The words are joined again with single spaces: "  12   1  my  prog" gives pid 12, ppid 1 and
    // the command "my prog".
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (i > 2) row.command += ' ';
      row.command += w[i];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::map<std::string, bool> busy_sessions(const std::vector<std::pair<std::string, std::uint32_t>>& shells) {
  std::vector<ProcessRow> table;
  util::SpawnRequest ps;
  ps.program = "ps";
  ps.args = {"-A", "-o", "pid=,ppid=,comm="};
  if (auto run = util::run_child(ps)) table = parse_ps_output(util::lossy_utf8(run->out));
  std::map<std::string, bool> out;
  for (const auto& [id, pid] : shells) {
    // Only direct children count, and a row that names itself as its parent is passed over. An id
    // listed twice keeps the answer for its last pid.
    out[id] = std::any_of(table.begin(), table.end(), [&](const ProcessRow& r) {
      return r.ppid == pid && r.pid != pid && !is_console_host(r.command);
    });
  }
  return out;
}

}  // namespace trovik::terminal
