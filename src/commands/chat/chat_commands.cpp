/*
 * Answers a chat turn through the backend or through the own model, chosen anew for each turn.
 * Both ways start from the conversation id in AppState and store the id that comes back, so the
 * next turn continues there; set_conversation_id and new_conversation write the same value. The
 * own model's way has to do more itself: fetch the history, get the model ready, build the
 * messages and file the finished run with the backend. Start-up progress flows through the
 * StatusSink, which the send_chat command turns into events.
 */
#include "commands/chat/chat_commands.hpp"

#include "backend/agent_requests.hpp"
#include "kaggle_model/kaggle_model_config.hpp"
#include "kaggle_model/own_model_messages.hpp"
#include "kaggle_model/own_model_runner.hpp"
#include "kaggle_model/research_events.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"
#include "util/log.hpp"

namespace trovik::chat {
namespace {

using backend::ChatReply;

// Applies to the stored messages fetched, before own_model_history filters them. If 4 of 20 have
// other roles, 16 remain, and the new turn makes 17.
constexpr std::uint32_t kOwnModelHistoryLimit = 20;

ChatReply backend_answer(AppState& state, const ChatInput& input, const std::optional<std::string>& current) {
  backend::ChatRequest request;
  request.user_text = input.text;
  request.model = backend::chat_model_name();
  request.image_data_url = input.image_data_url;
  request.web_search_needed = input.web_search;
  request.conversation_id = current;
  auto response = backend::chat(*state.backend, request);
  // An answer without an id leaves the stored conversation as it is.
  if (response.conversation_id) state.conversation_id.set(response.conversation_id);
  return {response.text.value_or(""), response.conversation_id};
}

ChatReply own_model_answer(AppState& state, const ChatInput& input, const std::optional<std::string>& current,
                           const StatusSink& status) {
  std::vector<backend::ChatMessage> history;
  if (current) {
    try {
      history = own_model_history(backend::fetch_conversation_messages(*state.backend, *current, kOwnModelHistoryLimit));
    } catch (const std::exception&) {
      // An unavailable history leaves the model with the new turn alone.
    }
  }
  // Added after the history, so the new question is the last turn the model reads.
  history.push_back({"user", own_model_user_turn(input)});

  auto runner = kaggle_model::own_model_runner();
  auto config = runner.ensure_ready(status);
  std::vector<kaggle_model::Turn> turns;
  for (const auto& m : history) turns.emplace_back(m.role, m.content);
  // An empty system prompt is passed as none at all, not as an empty text.
  auto messages = kaggle_model::build_own_model_messages(
      turns, config.system_prompt.empty() ? std::nullopt : std::optional<std::string>(config.system_prompt));
  if (messages.empty()) throw CommandError("Nothing to send.");
  // The tags are removed before filing, so the history and the caller get the same cleaned answer.
  std::string answer = kaggle_model::strip_think_tags(runner.answer(config, messages));

  std::optional<std::string> filed;
  // The answer already exists at this point, so a failure to file it is logged and does not cost
  // the user the reply. What is filed is the user's own text, without the notes
  // own_model_user_turn adds for the model.
  try {
    filed = backend::log_finished_run(*state.backend, input.text, answer, current);
  } catch (const std::exception& e) {
    util::log_warn("chat", std::string("could not file the answer in the history: ") + e.what());
  }
  if (filed) state.conversation_id.set(filed);
  // If filing gave no id, the reply names the conversation the turn started from: "c1" stays "c1",
  // and a new conversation stays without an id.
  return {answer, filed ? filed : current};
}

void emit_main_chat_status(platform::App& app, const std::string& text) {
  dispatch::emit(app, kaggle_model::kResearchDelta, {"main-chat", "status", text});
}

struct SendChatArgs {
  std::string text;
  std::optional<std::string> image_data_url;
  // Absent means no web search.
  std::optional<bool> web_search;
};
const dispatch::Fields<SendChatArgs>& record_fields(const SendChatArgs*) {
  using A = SendChatArgs;
  static const dispatch::Fields<A> fields{
      "SendChatArgs", {{"text", &A::text}, {"imageDataUrl", &A::image_data_url}, {"webSearch", &A::web_search}}};
  return fields;
}

struct SetConversationIdArgs {
  std::optional<std::string> id;
};
const dispatch::Fields<SetConversationIdArgs>& record_fields(const SetConversationIdArgs*) {
  static const dispatch::Fields<SetConversationIdArgs> fields{"SetConversationIdArgs",
                                                              {{"id", &SetConversationIdArgs::id}}};
  return fields;
}

}  // namespace

std::vector<backend::ChatMessage> own_model_history(const std::vector<backend::HistoryMessage>& messages) {
  std::vector<backend::ChatMessage> out;
  // Other roles are dropped and the order is kept: user, tool, assistant becomes user, assistant.
  for (const auto& m : messages)
    if (m.role == "user" || m.role == "assistant") out.push_back({m.role, m.content});
  return out;
}

std::string own_model_user_turn(const ChatInput& input) {
  std::string turn = input.text;
  if (input.image_data_url) turn += "\n\n[An image was attached, but this model is text-only and cannot see it.]";
  if (input.web_search)
    turn += "\n\n[A web search was requested, but this model has no web access in Chat mode - Agent mode can "
            "search the web.]";
  return turn;
}

ChatReply send_chat(AppState& state, const ChatInput& input, const StatusSink& status) {
  // Read once and handed down, so the history and the filing refer to the same conversation even
  // if another one is chosen during a long answer.
  auto current = state.conversation_id.get();
  if (kaggle_model::own_model_is_chat_model()) return own_model_answer(state, input, current, status);
  return backend_answer(state, input, current);
}

void register_chat_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("send_chat", Thread::Blocking,
                        [](Invocation& inv, SendChatArgs&& a) {
                          ChatInput input{std::move(a.text), std::move(a.image_data_url), a.web_search.value_or(false)};
                          // The status sink holds the app by reference and must not outlive it.
                          auto& app = inv.app();
                          return send_chat(*app.state<AppState>(), input,
                                           [&app](const std::string& text) { emit_main_chat_status(app, text); });
                        }),
      dispatch::command("set_conversation_id", Thread::Blocking,
                        [](Invocation& inv, const SetConversationIdArgs& a) {
                          // An absent id clears the stored one, which has the same effect as
                          // new_conversation.
                          inv.app().state<AppState>()->conversation_id.set(a.id);
                        }),
      dispatch::command("new_conversation", Thread::Blocking,
                        [](Invocation& inv) { inv.app().state<AppState>()->conversation_id.set(std::nullopt); }),
  });
}

}  // namespace trovik::chat
