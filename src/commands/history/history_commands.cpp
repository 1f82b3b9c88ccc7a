/*
 * Serves the stored conversations by passing each command on to the backend client held in
 * AppState. The reads return what the backend call gives and send their optional arguments along
 * unchanged. Deleting also touches local state, because the chat and ask commands continue the
 * conversation whose id is stored there.
 */
#include "commands/history/history_commands.hpp"

#include "backend/history.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"

namespace trovik::history {

// The backend goes first: if its call throws, the stored id is still in place and the conversation
// can be continued.
void delete_conversation(AppState& state, const std::string& id) {
  backend::delete_backend_conversation(*state.backend, id);
  state.conversation_id.update([&](std::optional<std::string>& current) {
    // Only a matching id is cleared. Deleting "a" while "b" is current leaves "b"; deleting "b"
    // makes the next question start without a conversation. The test and the reset share one
    // update, so they act on the same value.
    if (current && *current == id) current.reset();
  });
}

namespace {

struct GetConversationsArgs {
  // An absent limit is passed on as absent; no default is chosen here.
  std::optional<std::uint32_t> limit;
};
// The argument serves only to pick the overload by type. The table is a local static, built at the
// first call and shared by later ones, so the returned reference stays valid.
const dispatch::Fields<GetConversationsArgs>& record_fields(const GetConversationsArgs*) {
  static const dispatch::Fields<GetConversationsArgs> fields{"GetConversationsArgs",
                                                             {{"limit", &GetConversationsArgs::limit}}};
  return fields;
}

struct GetConversationMessagesArgs {
  // A plain string, unlike the optional limit: there is no meaning for a missing id.
  std::string id;
  std::optional<std::uint32_t> limit;
};
const dispatch::Fields<GetConversationMessagesArgs>& record_fields(const GetConversationMessagesArgs*) {
  using A = GetConversationMessagesArgs;
  static const dispatch::Fields<A> fields{"GetConversationMessagesArgs", {{"id", &A::id}, {"limit", &A::limit}}};
  return fields;
}

struct GetHistoryChangesArgs {
  // Handed to the backend call as received, without a check of its form.
  std::optional<std::string> since;
};
const dispatch::Fields<GetHistoryChangesArgs>& record_fields(const GetHistoryChangesArgs*) {
  static const dispatch::Fields<GetHistoryChangesArgs> fields{"GetHistoryChangesArgs",
                                                              {{"since", &GetHistoryChangesArgs::since}}};
  return fields;
}

struct DeleteConversationArgs {
  std::string id;
};
const dispatch::Fields<DeleteConversationArgs>& record_fields(const DeleteConversationArgs*) {
  static const dispatch::Fields<DeleteConversationArgs> fields{"DeleteConversationArgs",
                                                               {{"id", &DeleteConversationArgs::id}}};
  return fields;
}

// AppState and its backend must be set up before a history command runs. The reference is borrowed
// from that state and must not be kept beyond it.
backend::BackendClient& backend_of(dispatch::Invocation& inv) { return *inv.app().state<AppState>()->backend; }

}  // namespace

void register_history_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("get_conversations", Thread::Blocking,
                        [](Invocation& inv, const GetConversationsArgs& a) {
                          return backend::fetch_conversations(backend_of(inv), a.limit);
                        }),
      dispatch::command("get_conversation_messages", Thread::Blocking,
                        [](Invocation& inv, const GetConversationMessagesArgs& a) {
                          return backend::fetch_conversation_messages(backend_of(inv), a.id, a.limit);
                        }),
      dispatch::command("get_history_changes", Thread::Blocking,
                        [](Invocation& inv, const GetHistoryChangesArgs& a) {
                          return backend::fetch_history_changes(backend_of(inv), a.since);
                        }),
      // Passed on as the backend sent it; its objects are written with sorted keys.
      dispatch::command("get_history_stats", Thread::Blocking,
                        [](Invocation& inv) { return backend::fetch_history_stats(backend_of(inv)); }),
      dispatch::command("delete_conversation", Thread::Blocking,
                        [](Invocation& inv, const DeleteConversationArgs& a) {
                          // Goes through the function above, not straight to the backend, so that
                          // a deleted current conversation is also forgotten locally.
                          delete_conversation(*inv.app().state<AppState>(), a.id);
                        }),
  });
}

}  // namespace trovik::history
