/*
 * Judges one file change or one piece of inline code by building a Walk over the scene, feeding it
 * a single effect and returning what finish() yields. Beside these entry points stand the helpers
 * that merge two verdicts and word the text shown for them.
 */
#include "agent/cmdsafety/line_judge.hpp"

#include "agent/cmdsafety/walk.hpp"

namespace trovik::agent {

CommandRisk graver(CommandRisk a, CommandRisk b) {
  if (b.kind > a.kind) return b;
  // Paths are joined when both kind and text agree, so one question can name the targets of both.
  if (b.kind == a.kind && b.text == a.text) a.paths.insert(a.paths.end(), b.paths.begin(), b.paths.end());
  return a;
}

std::string working_in_reason(std::string_view folder, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  std::string shown(folder);
  // With home /home/u, the folder /home/u/reports is shown as ~/reports; the home itself is shown
  // in full.
  if (!home.empty() && home != "/" && line::within(folder, home) && folder.size() > home.size())
    shown = "~" + std::string(folder.substr(home.size()));
  return "working in " + shown + ", which is not a project folder";
}

std::string refusal(const std::string& reason) {
  return "Refused: this looks like " + reason +
         ". Nolari's command safety blocks catastrophic commands by default. Do not look for a way around it - tell "
         "the user what you wanted to do and why. They can allow it for research in Settings -> Agent safety -> "
         "Unrestricted commands.";
}

CommandRisk judge_path_change(const CommandScene& scene, const std::string& absolute_path, bool deletes) {
  line::Walk walk(scene, 0, {});
  walk.path_effect(deletes ? line::Act::Delete : line::Act::Write, absolute_path);
  return walk.finish();
}

CommandRisk judge_inline_code(CodeLanguage language, std::string_view code, const CommandScene& scene) {
  line::Walk walk(scene, 0, code);
  walk.inline_code(language, code);
  return walk.finish();
}

}  // namespace trovik::agent
