#include "commands/history/history_commands.hpp"

#include "backend/history.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"

namespace trovik::history {

void delete_conversation(AppState& state, const std::string& id) {
  backend::delete_backend_conversation(*state.backend, id);
  state.conversation_id.update([&](std::optional<std::string>& current) {
    if (current && *current == id) current.reset();
  });
}

void register_history_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  auto backend_of = [](Invocation& inv) -> backend::BackendClient& { return *inv.app().state<AppState>()->backend; };
  dispatch::register_records({dispatch::shape_of<backend::HistoryConversation>(), dispatch::shape_of<backend::HistoryMessage>(),
                              dispatch::shape_of<backend::HistoryChanges>()});
  dispatch::register_commands({
      {"get_conversations", Thread::Blocking, dispatch::keys("limit?: u32"), "HistoryConversation[]",
       [backend_of](Invocation& inv) -> Json {
         auto limit = inv.opt<std::uint32_t>("limit");
         return dispatch::records_json(backend::fetch_conversations(backend_of(inv), limit));
       }},
      {"get_conversation_messages", Thread::Blocking, dispatch::keys("id: text, limit?: u32"), "HistoryMessage[]",
       [backend_of](Invocation& inv) -> Json {
         auto id = inv.arg<std::string>("id");
         auto limit = inv.opt<std::uint32_t>("limit");
         return dispatch::records_json(backend::fetch_conversation_messages(backend_of(inv), id, limit));
       }},
      {"get_history_changes", Thread::Blocking, dispatch::keys("since?: text"), "HistoryChanges",
       [backend_of](Invocation& inv) -> Json {
         auto since = inv.opt<std::string>("since");
         return dispatch::record_json(backend::fetch_history_changes(backend_of(inv), since));
       }},
      {"get_history_stats", Thread::Blocking, {}, "unknown",
       [backend_of](Invocation& inv) -> Json {
         // Objects of the stats value are written with sorted keys.
         return Json::parse(backend::fetch_history_stats(backend_of(inv)).dump());
       }},
      {"delete_conversation", Thread::Blocking, dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> Json {
         auto id = inv.arg<std::string>("id");
         delete_conversation(*inv.app().state<AppState>(), id);
         return nullptr;
       }},
  });
}

}  // namespace trovik::history
