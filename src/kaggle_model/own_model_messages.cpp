/*
 * Builds the message list for one answer, holds the shared runner slot and strips think blocks.
 * Turns are picked from newest to oldest under a byte budget, then put back in time order. The
 * list can come out empty, which the caller has to handle.
 */
#include "kaggle_model/own_model_messages.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace trovik::kaggle_model {
namespace {

constexpr std::size_t kBudgetBytes = 40'000;

nlohmann::ordered_json message(const std::string& role, const std::string& content) {
  nlohmann::ordered_json m = nlohmann::ordered_json::object();
  m["role"] = role;
  m["content"] = content;
  return m;
}

}  // namespace

std::vector<nlohmann::ordered_json> build_own_model_messages(const std::vector<Turn>& turns,
                                                             const std::optional<std::string>& system_text) {
  std::vector<nlohmann::ordered_json> out;
  std::size_t total = 0;
  if (system_text && util::has_non_space(*system_text)) {
    out.push_back(message("system", *system_text));
    total = system_text->size();
  }
  std::vector<const Turn*> chosen;
  for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
    if (it->first != "user" && it->first != "assistant") continue;
    total += it->second.size();
    // Stops at the first turn over budget instead of skipping it, so no gap opens in the
    // conversation: turns of 30,000 and 15,000 bytes reach 45,000, and only the newer is kept.
    if (total > kBudgetBytes && !chosen.empty()) break;
    chosen.push_back(&*it);
  }
  std::reverse(chosen.begin(), chosen.end());
  // With assistant turns alone this is end(), and no turn is added.
  auto first = std::find_if(chosen.begin(), chosen.end(), [](const Turn* t) { return t->first != "assistant"; });
  for (auto it = first; it != chosen.end(); ++it) out.push_back(message((*it)->first, (*it)->second));
  return out;
}

}  // namespace trovik::kaggle_model

#include "kaggle_model/own_model_runner.hpp"
#include "runtime/locked.hpp"

namespace trovik::kaggle_model {
namespace {
runtime::Locked<OwnModelRunner> runner_slot;
}  // namespace

void set_own_model_runner(OwnModelRunner runner) { runner_slot.set(std::move(runner)); }

OwnModelRunner own_model_runner() { return runner_slot.get(); }

}  // namespace trovik::kaggle_model

namespace trovik::kaggle_model {

std::string strip_think_tags(std::string text) {
  for (;;) {
    auto open = text.find("<think>");
    auto close = text.find("</think>");
    // An unclosed block, or a closing tag that comes first, stays in the text.
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    // 8 is the length of "</think>".
    text.erase(open, close + 8 - open);
  }
  if (!util::is_valid_utf8(text)) return text;
  return std::string(util::trim_unicode(text));
}

}  // namespace trovik::kaggle_model
