#include "agent/cmdsafety/line_judge.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "agent/cmdsafety/reasons.hpp"
#include "agent/cmdsafety/targets.hpp"
#include "agent/cmdsafety/walk.hpp"

namespace trovik::agent {

using namespace line;
using namespace reasons;

CommandRisk graver(CommandRisk a, CommandRisk b) {
  if (b.kind > a.kind) return b;
  if (b.kind == a.kind && b.text == a.text) a.paths.insert(a.paths.end(), b.paths.begin(), b.paths.end());
  return a;
}

std::string working_in_reason(std::string_view folder, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  std::string shown(folder);
  if (!home.empty() && home != "/" && within(folder, home) && folder.size() > home.size())
    shown = "~" + std::string(folder.substr(home.size()));
  return "working in " + shown + ", which is not a project folder";
}

std::string refusal(const std::string& reason) {
  return "Refused: this looks like " + reason +
         ". Nolari's command safety blocks catastrophic commands by default. Do not look for a way around it - tell "
         "the user what you wanted to do and why. They can allow it for research in Settings -> Agent safety -> "
         "Unrestricted commands.";
}

namespace {

std::string scene_home(const CommandScene& scene) {
  std::string home = scene.home;
  if (home.empty())
    if (const char* h = std::getenv("HOME")) home = h;
  return home;
}

// The word's path from the home or the root; empty for any other word.
std::string rooted_word_path(std::string_view word, const std::string& home) {
  std::string path;
  for (std::string_view prefix : {"~/", "$home/", "${home}/"})
    if (word.starts_with(prefix) && !home.empty()) path = home + "/" + std::string(word.substr(prefix.size()));
  if (path.empty() && word.starts_with("/")) path = word;
  if (path.empty() || path.find_first_of("$`*?") != std::string::npos) return {};
  return normalized(path);
}

}  // namespace

std::string word_path(std::string_view word, const CommandScene& scene) {
  if (auto path = rooted_word_path(word, scene_home(scene)); !path.empty()) return path;
  const bool plain = !word.empty() && word.find_first_of("$`*?%~\\:") == std::string_view::npos && word[0] != '/';
  if (!plain || scene.cwd.empty() || scene.cwd[0] != '/') return {};
  return normalized(scene.cwd + "/" + std::string(word));
}

bool inside_working_folder(std::string_view word, const CommandScene& scene) {
  const std::string home = scene_home(scene);
  std::string path = rooted_word_path(word, home);
  if (path.empty()) return false;
  auto lower = [](std::string x) {
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x;
  };
  if (!home.empty() && within(path, lower(home)) && path.size() > home.size() &&
      protected_home_entry(below(path, lower(home))))
    return false;
  return std::any_of(scene.working_folders.begin(), scene.working_folders.end(), [&](const std::string& f) {
    return !f.empty() && f[0] == '/' && normalized(lower(f)) != "/" && within(path, normalized(lower(f)));
  });
}

CommandRisk judge_parsed_line(std::string_view command, const CommandScene& scene, int depth) {
  if (depth > kMaxDepth) return risky(kUnreadable);
  auto line = parse_shell_line(command);
  if (!line) return risky(kUnreadable);
  return Walk(scene, depth).run(*line);
}

CommandRisk judge_path_change(const CommandScene& scene, const std::string& absolute_path, bool deletes) {
  Walk walk(scene, 0);
  walk.path_effect(deletes ? Act::Delete : Act::Write, absolute_path);
  return walk.finish();
}

CommandRisk judge_inline_code(CodeLanguage language, std::string_view code, const CommandScene& scene) {
  Walk walk(scene, 0);
  walk.inline_code(language, code);
  return walk.finish();
}

}  // namespace trovik::agent
