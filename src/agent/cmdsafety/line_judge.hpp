#pragma once
// The line judged as the shell will run it: which program runs which text,
// and which paths each command deletes, overwrites, reads or sends, resolved
// against the working folders. It stands behind the word rules.
#include <string>
#include <string_view>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/inline_code.hpp"

namespace trovik::agent {

// Inline code of one interpreter, its writes judged as targets.
CommandRisk judge_inline_code(CodeLanguage language, std::string_view code, const CommandScene& scene);

// Every rule on one text at a nesting depth: the word rules, then the parsed line.
CommandRisk classify_at(std::string_view command, const CommandScene& scene, int depth);

// A file tool's delete (or overwrite of an existing file) of an absolute
// path, judged as a command's delete or overwrite of it.
CommandRisk judge_path_change(const CommandScene& scene, const std::string& absolute_path, bool deletes);

// The graver of the two, the first among equals; the same reason twice
// names the paths of both.
CommandRisk graver(CommandRisk a, CommandRisk b);
// The question for an ordinary folder of the home: "working in ~/reports, which is not a project folder".
std::string working_in_reason(std::string_view folder, std::string_view home);
std::string refusal(const std::string& reason);

}  // namespace trovik::agent
