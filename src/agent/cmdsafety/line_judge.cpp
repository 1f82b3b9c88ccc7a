#include "agent/cmdsafety/line_judge.hpp"

#include "agent/cmdsafety/walk.hpp"

namespace trovik::agent {

CommandRisk graver(CommandRisk a, CommandRisk b) { return b.kind > a.kind ? b : a; }

std::string refusal(const std::string& reason) {
  return "Refused: this looks like " + reason +
         ". Nolari's command safety blocks catastrophic commands by default. Do not look for a way around it - tell "
         "the user what you wanted to do and why. They can allow it for research in Settings -> Agent safety -> "
         "Unrestricted commands.";
}

CommandRisk judge_inline_code(CodeLanguage language, std::string_view code, const CommandScene& scene) {
  line::Walk walk(scene, 0, code);
  walk.inline_code(language, code);
  return walk.finish();
}

}  // namespace trovik::agent
