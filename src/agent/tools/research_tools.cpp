// The research-model tool: one self-contained question to the user's own model.
#include <cmath>

#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "kaggle_model/chat_stream.hpp"
#include "kaggle_model/gate.hpp"
#include "kaggle_model/own_model_messages.hpp"
#include "util/text.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// The answer cap: a non-negative integer clamped to 64..16384, else 4096.
std::uint32_t answer_cap(const json& args) {
  auto it = args.find("max_tokens");
  // An unsigned value too large for int64 reads as negative here and so also gets the default. A
  // fraction such as 512.0 is not an integer and gets 4096 as well.
  if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return 4096;
  // Values in range pass unchanged, while 10 becomes 64 and 50000 becomes 16384.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 64, 16384));
}

// Checks the arguments, gets the user's model ready, fills gaps from its configuration, streams
// one chat and reports the answer with its cost. Each step can end the call with an error outcome,
// and the later ones rely on the config obtained in the middle.
ToolOutcome tool_ask_research_model(ToolContext& ctx, const json& args) {
  std::string prompt(util::trim_unicode(string_arg(args, "prompt").value_or("")));
  if (prompt.empty())
    return outcome_error(
        "prompt is required: the full, self-contained question (the model sees nothing else from this conversation).");
  auto system = args.contains("system") && args["system"].is_string()
                    ? std::optional<std::string>(args["system"].get<std::string>())
                    : std::nullopt;
  // Left empty when the argument is missing or not a boolean, so that an explicit false can still
  // override a configuration that has thinking on.
  std::optional<bool> thinking;
  if (args.contains("thinking") && args["thinking"].is_boolean()) thinking = args["thinking"].get<bool>();

  std::string source = ctx.source;
  // The lambda holds its own copy of the source, so it does not depend on this function's
  // variables. The same check serves both the start-up and the answer stream, so cancelling the
  // run can be noticed in either.
  auto cancelled = [source] { return is_cancelled(source); };
  auto config = kaggle_model::ensure_own_model_ready(
      ctx.app, cancelled, [&](const std::string& text) { emit_progress(ctx.app, source, "thinking", text); });
  if (!config) return outcome_error(config.error().message);
  if (!config->agent_tool)
    return outcome_error(
        "The user has not allowed the agent to use My AI model (Settings -> My AI model -> Let Nolari's agent use "
        "it).");
  // The configured prompt fills in only when the call gave no string. An explicit empty string
  // counts as given and keeps the configured one out.
  if (!system && !config->system_prompt.empty()) system = config->system_prompt;

  kaggle_model::OwnModelChat chat;
  chat.messages = nlohmann::ordered_json(kaggle_model::build_own_model_messages({{"user", prompt}}, system));
  chat.max_tokens = answer_cap(args);
  chat.thinking = thinking.value_or(config->thinking);
  chat.cancelled = cancelled;
  auto answer = kaggle_model::stream_own_model_chat(*config, chat);
  if (!answer) return outcome_error(answer.error().message);
  // Trimming is for the test alone: an answer of nothing but blanks counts as empty, while a real
  // answer is passed on with its spacing.
  if (util::trim_unicode(answer->content).empty())
    return outcome_error(
        "The model returned an empty answer (it may have spent its whole token budget thinking). Retry with "
        "thinking=false or a larger max_tokens.");

  double secs = answer->elapsed_secs;
  ToolOutcome out;
  out.text = "answered in " + std::to_string(static_cast<long long>(std::llround(secs))) + "s" +
             (answer->completion_tokens ? " (" + std::to_string(*answer->completion_tokens) + " tokens)" : "");
  // JSON has no infinity or NaN, so a time that is not finite becomes null; otherwise it keeps one
  // decimal, 12.34 giving 12.3. A missing token count is also null rather than 0, which would read
  // as a real count.
  out.value = {{"answer", spill_long_output("mymodel", answer->content, 12'000)},
               {"model", kaggle_model::own_model_label(*config)},
               {"seconds", std::isfinite(secs) ? json(std::round(secs * 10) / 10) : json(nullptr)},
               {"tokens", answer->completion_tokens ? json(*answer->completion_tokens) : json(nullptr)},
               {"reasoning_chars", answer->reasoning_chars},
               {"note", "This is the user's own self-hosted model. Treat its answer as input to check against real "
                        "sources and tools, not as ground truth."}};
  return out;
}

}  // namespace

// Only prompt is required. A call without the others uses the configured system prompt and
// thinking setting, and a cap of 4096 tokens.
std::vector<ToolEntry> research_tools() {
  return {{tool_declaration(
               "ask_research_model",
               "Ask the user's OWN model - an uncensored 27B-35B they run on a free Kaggle GPU - one self-contained "
               "question and get its full answer. Use it for a second opinion, a question the hosted model hedges on "
               "or declines, or a long reasoning job. It sees NOTHING of this conversation: put every fact it needs "
               "in `prompt`. If the model is asleep it is started automatically (first start about 8-10 minutes; you "
               "will see progress) - so prefer one well-formed question over several small ones. Its answer is input "
               "to verify against real sources, not ground truth. thinking=false (default) is fast; thinking=true "
               "lets it reason first for hard problems.",
               {{"prompt", tool_prop("string", "The complete question with all needed context.")},
                {"system", tool_prop("string", "Optional role/instructions for this question.")},
                {"thinking", tool_prop("boolean", "Let it reason before answering (slower, better on hard problems).")},
                {"max_tokens", tool_prop("integer", "Cap on the answer length, 64-16384 (default 4096).")}},
               json::array({"prompt"})),
           tool_ask_research_model}};
}

}  // namespace trovik::agent
