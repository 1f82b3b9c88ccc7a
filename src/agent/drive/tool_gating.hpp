#pragma once
// Which tools a step offers: a core set plus the groups the task's words ask
// for, widened once to the whole catalogue when the run needs more.
#include <span>
#include <string>
#include <string_view>

#include "agent/drive/drive_types.hpp"
#include "agent/tools/catalogue.hpp"

namespace trovik::agent {

// The offered subset of `full` for a task (its project-folder prefix
// already removed).
StepContext gate_tools(const StepContext& full, std::string_view task, bool browser_linked);
// Once per run: offer every tool of `full` from the next step on; never for
// a run on the own model, whose tools are fitted to its context instead.
void widen_tool_set(const std::string& source, const StepContext& full, StepContext& ctx, bool& widened);
bool offers_tool(const StepContext& ctx, const std::string& name);

// " word word " in lower case: the form the word lists are matched in.
std::string normalize_words(std::string_view text);
// Whether a phrase of the list stands as whole words in `words` (in the
// normalize_words form).
bool contains_any_phrase(const std::string& words, std::span<const char* const> phrases);

}  // namespace trovik::agent
